// The stream library behind file objects.
//
// A fixed table of 23 stream records: 0, 1 and 2 are standard input, output
// and error, 3-22 serve every other open stream (edit texts included). A file
// object names its record by address and carries the low 16 bits of the
// record's open count; once the record is opened again the object is stale.
//
// Sources and sinks:
//  - character devices (kind 1): the job channel. Device type 0 reads the job
//    input through hooks.readJobInput; both types write to hooks.writeOutput
//    (the process's standard output) and, when hooks.console is set, to the
//    debug console in pieces of at most 80 characters;
//  - disk files (kind 3): read only, through 10 disk slots; slot 0 (the job
//    file) treats Ctrl-D as a boundary unless binaryRead is non-zero;
//  - edit texts (kind 7): made by the line and statement editors
//    (core/lineedit.h) from standard input.
//
// What other subsystems use:
//  - the host installs hooks.readJobInput / writeOutput / console;
//  - the job server calls bindStandard() at every job, fileObject(0..1) for
//    the job's %stdin / %stdout and readByte/control/flush on them;
//  - page output sets targetName, hooks.resolution, hooks.jobFileOpened and
//    hooks.finishPageWork; the font loader sets binaryRead and
//    hooks.fontFileReader; printer settings set debugOx; the platform root
//    (setRoot) resolves Windows file names.
// Everything returns a success flag or -1; failures set `error` (a stream
// error number below), which the file operators map to PostScript errors.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lineedit.h"
#include "core/object.h"

namespace core {

inline constexpr int kStreamRecords = 23;
inline constexpr int kStandardStreams = 3;  // stdin, stdout, stderr
// The filter slots follow the stream records: file objects name them the
// same way, and their leading fields are stream-record fields.
inline constexpr int kFilterSlots = 10;
inline constexpr int kFirstFilterRecord = kStreamRecords;
inline constexpr int kAllRecords = kStreamRecords + kFilterSlots;
inline constexpr int kFilterPushBack = 2;  // bytes a filter record takes back
inline constexpr uint16_t kFreeDevice = 0xFFFF;
inline constexpr uint32_t kStreamBufferSize = 130;
inline constexpr uint32_t kPushBackRoom = 2;  // in front of read data
inline constexpr int kDiskSlots = 10;
inline constexpr int kBufferedDiskSlots = 2;  // slots 0 and 1 read in blocks
inline constexpr uint32_t kDiskBufferSize = 65535;
inline constexpr size_t kFileNameBuffer = 96;

enum StreamKind : uint16_t { kCharDevice = 1, kSecondDevice = 2, kDiskFile = 3, kEditText = 7 };
enum StreamFlag : uint16_t {
  kReadable = 1,
  kWritable = 2,
  kModeBits = 0x38,
  kEndOfData = 0x40,
  kStreamError = 0x80,
  kOpenedByName = 0x100,
};
enum StreamError : int {
  kStreamNoError = 0,
  kStreamNotAllowed = 9,
  kStreamBadName = 22,
  kStreamTableFull = 24,
  kStreamNoControl = 25,
  kStreamUnsupported = 90,
};
enum StreamControl : int { kCtlAvailable = 1, kCtlReset = 2, kCtlGetMode = 8, kCtlSetMode = 9 };
enum StreamMode : int { kModeRead = 1, kModeWrite = 2 };
enum StandardMask : unsigned { kBindInput = 1, kBindOutput = 2, kBindError = 4, kBindAll = 7 };
// Binary-read flags: while any is set a Ctrl-D read from the job file is data.
enum BinaryReadFlag : uint16_t {
  kBinaryRead = 1,
  kBinaryReadString = 2,
  kBinaryReadLine = 4,
  kBinaryEexec = 8,
  kBinaryFontFile = 0xFFFF,
};

// A stream buffer, shared by records duplicated from one another.
struct StreamBuffer {
  uint32_t refs = 0;   // 0 = buffer free
  uint32_t size = 0;   // data bytes
  uint32_t count = 0;  // bytes left to read, or room left to write
  uint32_t pos = 0;    // next byte to read or write
  std::array<uint8_t, kStreamBufferSize> data{};
  EditFileState edit;  // the text of the edit file made from this (standard input's) buffer
};

struct StreamRecord {
  uint16_t kind = 0;
  uint16_t flags = 0;
  uint16_t device = kFreeDevice;  // devices: type << 8 | unit; disk files: the slot
  int16_t buffer = -1;            // index into the buffer pool
  uint32_t openCount = 0;         // kept when the record is freed
  uint16_t saveLevel = 0;         // level at which file or run opened it
  uint16_t filterKind = 0;        // 0 for every stream record
  uint16_t kindBeforeEdit = 0;    // an edit text's kind before it became 7

  bool free() const { return device == kFreeDevice; }
};

// One entry of the device table: the job channel's device names.
struct DeviceEntry {
  std::string_view name;
  uint16_t kind;
  uint16_t device;         // type << 8 | unit
  uint8_t settingsRecord;  // printer settings record read at selection
  int8_t state;            // -1 never opened, 1 open, 0 closed again
  uint8_t next;            // next entry of the channel (each is its own channel)
};
inline constexpr int kDeviceEntries = 3;

struct DiskSlot {
  int fd = -1;  // -1 = slot free
  bool end = false;
  std::vector<uint8_t> buffer;  // slots 0 and 1 only
  uint32_t count = 0, pos = 0;  // bytes left in buffer, next byte
  std::string preamble;         // served before the file's bytes
  size_t preamblePos = 0;
  bool heldCtrlD = false;   // slot 0: a Ctrl-D that ended the last request
  std::string consoleLine;  // slot 0 with debugOx: the line being echoed
};

struct Resolution {
  int x = 300, y = 300;
};

struct StreamHooks {
  // Device type 0 read: bytes read (> 0), 0 = none yet (asked again), -1 = end of the job's input.
  std::function<int(uint8_t* buf, int n)> readJobInput;
  // Device type 1 read (unset: the process's standard input, byte by byte).
  std::function<int(uint8_t* buf, int n)> readProcessInput;
  // Device output: the process's standard output; false when the write failed.
  std::function<bool(std::string_view)> writeOutput;
  // The debug console; unset while it is off. Gets pieces of at most 80 characters.
  std::function<void(std::string_view)> console;
  // Called before every disk read: page output finishes pending page work.
  std::function<void()> finishPageWork;
  // Set while a font file loads: serves disk reads instead of the slot.
  std::function<int(uint8_t* buf, int n)> fontFileReader;
  // The job's target file was opened; its length resets the job's progress counters.
  std::function<void(uint64_t length)> jobFileOpened;
  // The current resolution for the target file's preamble (unset: 300 x 300).
  std::function<Resolution()> resolution;
  // Asked before every filter read or write and every write of n bytes to
  // the device (n = 0 for a filter): false refuses it. The job limits look
  // at the clock here, so that one operator cannot run past them.
  std::function<bool(size_t n)> admit;
};

// Operation codes the file layer hands the filter layer's handler.
// kFilterPosition answers the position (-1: none); kFilterSeek moves to the
// position given as the count and answers 1 when it could.
enum FilterOp : int {
  kFilterClose = 1,
  kFilterFlush = 2,
  kFilterWrite = 3,
  kFilterRead = 4,
  kFilterReset = 5,
  kFilterPosition = 6,
  kFilterSeek = 7
};
// The filter layer's handler: (slot 0-9, operation, bytes, count). Read
// fills up to n bytes and returns how many (0: end of data or an error);
// write takes n bytes and returns 1, or 0 on failure; flush and close return
// 1 or 0; reset (resetfile) starts a reusable stream again.
using FilterHandler = std::function<int(int slot, int op, uint8_t* bytes, int n)>;

// A record read through a function instead of a device or disk slot.
struct StreamSource {
  std::function<int(uint8_t* buf, int n)> read;  // bytes read, 0 = none yet, -1 = end
  std::function<bool(std::string_view)> write;   // unused: output goes to the device
};

// "statusdict begin 0 X Y setresolution pop end\r\n": the first bytes of the
// job's target file, so that the file selects the device resolution.
std::string resolutionPreamble(Resolution r);

class StreamTable {
 public:
  static constexpr uint32_t kRecordSpan = 32;  // address stride of records
  static constexpr uint32_t kConsolePiece = 80;

  StreamHooks hooks;
  std::string targetName = "FakeFile";  // the job's target name (page output sets it)
  uint16_t binaryRead = 0;              // BinaryReadFlag bits
  bool debugOx = false;                 // echo the job file to the console
  int error = 0;                        // StreamError of the last failure
  EditState edit;                       // line and statement editors
  SegmentPool segments;                 // text of open edit files

  StreamTable() = default;
  ~StreamTable();  // closes the disk files
  StreamTable(const StreamTable&) = delete;
  StreamTable& operator=(const StreamTable&) = delete;

  // Makes the table (all free), selects the first channel and binds the
  // standard streams. base: static memory of kRecordSpan * kAllRecords bytes.
  void init(Addr base);
  // Windows file names map into this root; empty = plain host paths only.
  void setRoot(std::filesystem::path dir) { root_ = std::move(dir); }
  // Device output and job input (shortcuts for the hooks).
  void setJobInput(std::function<int(uint8_t*, int)> f) { hooks.readJobInput = std::move(f); }
  void setDeviceOutput(std::function<bool(std::string_view)> f) { hooks.writeOutput = std::move(f); }

  // Filters: the handler the filter layer installs, a free slot taken for a
  // new filter (its record index, or -1 when all 10 are in use), and every
  // open filter closed (at the end of a job).
  FilterHandler filterHandler;
  int takeFilterRecord(uint16_t filterKind, uint16_t flags, uint16_t level);
  void closeFilters();
  static bool isFilterRecord(int i) { return i >= kFirstFilterRecord && i < kAllRecords; }

  // Opens a free record of the given kind read through a function.
  int openFree(uint16_t kind, uint16_t flags, StreamSource src, uint16_t level);  // -1 when full

  // File objects.
  Addr base() const { return base_; }
  int indexOf(const Object& file) const;  // record index, or -1 (no stream)
  StreamRecord& record(int i) { return rec_[size_t(i)]; }
  const StreamRecord& record(int i) const { return rec_[size_t(i)]; }
  StreamBuffer* bufferOf(int i);
  // A file object for record i with its current open count (read-only unless writable).
  Object fileObject(int i, bool exec, unsigned level) const;
  Object noStreamFile(unsigned level) const;  // refers to no record: reads as closed
  bool isStale(const Object& file) const;     // its record was opened again since
  bool isOpen(const Object& file) const;      // open and not stale

  // Library operations.
  int openByName(std::string_view name, int mode, uint16_t level);  // record, or -1 (error 0: not found)
  bool duplicateInto(int target, int source);
  bool bindStandard(unsigned mask = kBindAll);
  int makeEditRecord(uint16_t level);  // copy of standard input as kind 7, or -1
  int readByte(int i);                 // -1 at the end
  bool unreadByte(int i, int c);
  int readBlock(int i, uint8_t* buf, int n);  // bytes read, -1 when none
  bool writeByte(int i, uint8_t b);
  bool write(int i, std::string_view s);
  bool flush(int i);
  int control(int i, int code, int value = 0);  // -1 on failure
  // fileposition and setfileposition: disk files read by name and filters
  // that keep their data (reusable streams). -1 / false when the stream
  // cannot tell or move.
  int64_t position(int i);
  // A filter that keeps its data (a reusable stream): reading to its end
  // leaves it open, to be read again after resetfile or setfileposition.
  bool reusable(int i) { return isFilterRecord(i) && position(i) >= 0; }
  bool setPosition(int i, int64_t pos);
  void close(int i);
  void closeAll();
  void closeAbove(unsigned level);  // restore: records opened at level or above
  bool selectChannel(int entry);
  int selectedChannel() const { return channel_; }
  const DeviceEntry& device(int entry) const { return devices_[size_t(entry)]; }
  const DiskSlot& slot(int s) const { return disk_[size_t(s)]; }
  void endDiskSlot(int s) { disk_[size_t(s)].end = true; }
  void releaseEditText(int i);  // an edit record's text back to the pool

  // Standard output, for the printing operators and messages.
  bool writeStdout(std::string_view s) { return write(1, s); }
  bool flushStdout() { return flush(1); }

 private:
  int findDevice(std::string_view name) const;
  int takeBuffer(bool readMode);
  void releaseBuffer(int16_t& b);
  void resetRecord(int i);
  bool refill(int i);
  int sourceRead(StreamRecord& r, uint8_t* buf, int n);
  int filterRead(int i, uint8_t* buf, int n);
  int filterCall(int i, int op, uint8_t* bytes, int n);
  bool sinkWrite(StreamRecord& r, const uint8_t* data, uint32_t n);
  bool flushBuffer(StreamRecord& r, StreamBuffer& b);
  void deviceOutput(std::string_view s);
  int diskOpen(std::string_view name);
  int diskRead(int s, uint8_t* buf, int n);
  int diskNextByte(DiskSlot& d, int s);
  void diskConsole(DiskSlot& d, int c);
  void diskClose(int s);

  Addr base_ = 0;
  std::array<StreamRecord, kAllRecords> rec_{};
  std::array<StreamBuffer, kStreamRecords> buffers_{};  // one per record at most
  std::array<DeviceEntry, kDeviceEntries> devices_{};
  int channel_ = -1;
  std::array<DiskSlot, kDiskSlots> disk_{};
  std::array<std::function<int(uint8_t*, int)>, kAllRecords> custom_{};  // openFree's sources
  struct PushedBack {
    std::array<uint8_t, kFilterPushBack> bytes{};
    int count = 0;
  };
  std::array<PushedBack, kFilterSlots> pushed_{};  // bytes put back into filter records
  std::filesystem::path root_;
};

// Sets binary-read flag bits for the life of a scope.
class BinaryReadScope {
 public:
  BinaryReadScope(StreamTable& t, uint16_t bits) : t_(t), old_(t.binaryRead) { t.binaryRead |= bits; }
  ~BinaryReadScope() { t_.binaryRead = old_; }
  BinaryReadScope(const BinaryReadScope&) = delete;
  BinaryReadScope& operator=(const BinaryReadScope&) = delete;

 private:
  StreamTable& t_;
  uint16_t old_;
};

}  // namespace core
