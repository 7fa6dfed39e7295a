// The stream table behind file objects. Records 0-2 are standard input,
// output and error; records 3-22 serve every other open stream. A file object
// names its record by address and carries the record's open count, so an
// object made before the record was reopened is stale.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "include/object.h"

namespace core {

inline constexpr int kStreamRecords = 23;
inline constexpr uint16_t kFreeDevice = 0xFFFF;

enum StreamKind : uint16_t { kCharDevice = 1, kSecondDevice = 2, kDiskFile = 3, kEditText = 7 };
enum StreamFlag : uint16_t {
  kReadable = 1, kWritable = 2, kEndOfData = 0x40, kStreamError = 0x80, kOpenedByName = 0x100,
};

// Where the bytes of a stream come from or go to.
struct StreamSource {
  std::function<int(uint8_t* buf, int n)> read;    // bytes read, 0 = none yet, -1 = end
  std::function<bool(std::string_view)> write;     // false on failure
};

struct StreamRecord {
  uint16_t kind = 0;
  uint16_t flags = 0;
  uint16_t device = kFreeDevice;     // 65535 = record free
  uint32_t openCount = 0;            // file objects carry its low 16 bits
  uint16_t saveLevel = 0;            // level at which the file was opened
  StreamSource source;
  std::string pending;               // buffered input (front = next byte)
  size_t pos = 0;                    // read position in pending
  std::string outBuffer;             // buffered output
};

class StreamTable {
 public:
  static constexpr uint32_t kRecordSpan = 32;  // address stride of records

  void init(Addr base);
  Addr base() const { return base_; }

  // Record index of a file object's address, or -1.
  int indexOf(const Object& file) const {
    if (file.value < base_ || (file.value - base_) % kRecordSpan) return -1;
    uint32_t i = (file.value - base_) / kRecordSpan;
    return i < kStreamRecords ? int(i) : -1;
  }
  StreamRecord& record(int i) { return rec_[i]; }
  // A file object for record i with its current open count.
  Object fileObject(int i, bool exec, unsigned level) const;
  // Open and not stale.
  bool isOpen(const Object& file) const;
  bool isStale(const Object& file) const;

  int open(int index, uint16_t kind, uint16_t flags, StreamSource src, uint16_t level);
  int openFree(uint16_t kind, uint16_t flags, StreamSource src, uint16_t level);  // -1 when full
  void close(int i);
  void closeAbove(unsigned level);   // restore: files opened at level or above

  int readByte(int i);               // -1 at the end
  bool unreadByte(int i, int c);
  bool write(int i, std::string_view s);
  void flush(int i);

  void bindStdin(StreamSource src);
  void bindStdout(std::function<bool(std::string_view)> out);
  void writeStdout(std::string_view s) { write(1, s); }
  void flushStdout() { flush(1); }

 private:
  bool refill(StreamRecord& r);
  Addr base_ = 0;
  std::array<StreamRecord, kStreamRecords> rec_{};
};

}  // namespace core
