// The LZW codec behind LZWDecode/LZWEncode (and QVDecode/QVEncode): codes
// of 9 to 12 bits, most significant bit first, clear code 256, end of data
// 257, and the code width growing one code early (the form PostScript and
// TIFF use). The codec knows nothing of files: it reads its input through a
// byte source and writes through a byte sink, and keeps its tables in memory
// the caller hands it (the filter layer takes it from a temporary block).
#pragma once

#include <cstddef>
#include <cstdint>

namespace filters {

inline constexpr int kLzwClear = 256;
inline constexpr int kLzwEnd = 257;
inline constexpr int kLzwFirstCode = 258;
inline constexpr int kLzwCodes = 4096;
inline constexpr int kLzwMaxString = kLzwCodes;  // no string of a sound stream is longer

// Next input byte, or -1 at the end of the source.
struct ByteSource {
  int (*next)(void* ctx);
  void* ctx;
};

// Writes n bytes; false when the target refused them.
struct ByteSink {
  bool (*put)(void* ctx, const uint8_t* bytes, int n);
  void* ctx;
};

enum class LzwStatus : uint8_t {
  running,
  ended,    // end-of-data code, or the source ended
  badCode,  // a code beyond the next free one, or a string that cannot be
};

// The decoder's tables, in caller memory.
struct LzwDecodeTables {
  uint16_t prefix[kLzwCodes];      // code of the string without its last byte
  uint16_t length[kLzwCodes];      // bytes in the code's string
  uint8_t suffix[kLzwCodes];       // last byte of the code's string
  uint8_t first[kLzwCodes];        // first byte of the code's string
  uint8_t pending[kLzwMaxString];  // a string that did not fit the caller's buffer
};

class LzwDecoder {
 public:
  // tables must outlive the decoder.
  explicit LzwDecoder(LzwDecodeTables* tables) : t_(tables) { reset(); }
  void reset();
  // EarlyChange: the code width grows one code early (true, the default) or
  // when the table reaches the width's last code.
  void setEarlyChange(bool early) { early_ = early; }

  // Up to n decoded bytes into out; fewer only when the data ended or
  // failed (see status()).
  int read(uint8_t* out, int n, ByteSource src);
  LzwStatus status() const { return status_; }
  // Drops the bytes of a string not yet delivered.
  void dropPending() { pendingPos_ = pendingLen_ = 0; }

 private:
  void clearTable();
  int readCode(ByteSource src);
  // Decodes one code: its string goes to out when it fits, else to the
  // pending buffer. Returns the bytes written to out, or -1 when no string.
  int decodeCode(uint8_t* out, int room, ByteSource src);
  bool emit(int code, int length, uint8_t* dst);

  LzwDecodeTables* t_;
  bool early_ = true;
  LzwStatus status_ = LzwStatus::running;
  uint32_t bits_ = 0;  // bit buffer; the low nbits_ bits are unread
  int nbits_ = 0;
  int width_ = 9;             // current code width
  int next_ = kLzwFirstCode;  // next code to assign
  int limit_ = 511;           // next code at which the width grows
  int previous_ = -1;         // previous code, -1 right after a clear
  int pendingPos_ = 0, pendingLen_ = 0;
};

// The encoder's tables, in caller memory.
struct LzwEncodeTables {
  uint16_t seed[256];   // starting hash of each byte
  uint16_t hash[5119];  // code of the string hashed there, 0 = empty
  uint16_t prefix[kLzwCodes];
  uint8_t suffix[kLzwCodes];
};
inline constexpr int kLzwHashSize = 5119;  // prime: a probe visits every slot

class LzwEncoder {
 public:
  explicit LzwEncoder(LzwEncodeTables* tables);
  void setEarlyChange(bool early) { early_ = early; }

  // Encodes n bytes; false when the sink failed.
  bool write(const uint8_t* in, int n, ByteSink sink);
  // Hands the whole bytes made so far to the sink (a partial byte stays).
  bool flush(ByteSink sink) { return drain(sink, true); }
  // Writes the last code and the end-of-data code and pads the last byte.
  bool finish(ByteSink sink);

 private:
  void clearHash();
  void putCode(int code);
  bool drain(ByteSink sink, bool all);

  LzwEncodeTables* t_;
  bool early_ = true;
  bool started_ = false;  // the clear code that opens the stream is out
  int w_ = 0;             // code of the current string
  int width_ = 9;
  int next_ = kLzwFirstCode;
  int limit_ = 511;
  uint32_t bits_ = 0;  // bits not yet forming a byte (low nbits_)
  int nbits_ = 0;
  uint8_t out_[256];  // encoded bytes not yet handed to the sink
  int outLen_ = 0;
};

}  // namespace filters
