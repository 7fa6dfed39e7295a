// The filters of the Level 2 language: each open filter of these kinds holds
// a codec object that does its work, driven by one handler (codecHandler).
//
// A decoder reads its source through a SourceReader: from a plain stream it
// takes bytes straight out of the stream's buffer and consumes only what the
// codec used, so that data ending at its own end mark (ASCII85 "~>", a Flate
// stream's end, a JPEG's end of image) leaves the program text after it
// unread; from another filter it reads blocks. An encoder writes its bytes to
// the target through writeTarget.
//
// Every size taken from job data is bounded (by the memory the job may
// still use), and long work looks at the job's limits, so that a time limit
// or a stop ends it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/interp.h"

namespace filters {

struct FilterSlot;

// Where a codec's bytes come from.
class Codec;
class SourceReader {
 public:
  SourceReader(core::Interp& ip, const core::Object& file) : ip_(&ip), file_(file) {}
  // The bytes of a string (a string as a decoder's source).
  SourceReader(core::Interp& ip, std::string bytes);
  // The output of another codec (a chain a filter builds itself).
  SourceReader(core::Interp& ip, std::unique_ptr<Codec> upstream);
  // A procedure as the source: each call gives the next string, an empty
  // one ends the data.
  static SourceReader procedure(core::Interp& ip, const core::Object& proc);
  SourceReader(SourceReader&&) noexcept;
  ~SourceReader();
  // Bytes available without consuming them (at least 1), or 0 at the end.
  // While it reads, a Ctrl-D in the job file is data.
  size_t peek(const uint8_t** bytes);
  void consume(size_t n);
  // Up to n bytes, consumed; 0 at the end.
  size_t read(uint8_t* out, size_t n);
  int readByte();

 private:
  core::Interp* ip_;
  core::Object file_{};
  std::unique_ptr<Codec> upstream_;
  std::vector<uint8_t> chunk_;  // read ahead from a filter, edit source or codec
  size_t chunkPos_ = 0;
  int direct_ = -1;          // the record whose own buffer the last peek lent, -1 none
  bool fromString_ = false;  // chunk_ holds the whole source
  bool fromProc_ = false;    // file_ is a procedure
  bool procEnded_ = false;
};

// A codec: decoders implement read, encoders write and finish.
class Codec {
 public:
  virtual ~Codec() = default;
  // Up to n decoded bytes; 0 at the end of the data. An error in the data
  // sets error() (and the read delivers what came before it).
  virtual size_t read(uint8_t*, size_t) { return 0; }
  // Encodes n bytes (false: the target refused them).
  virtual bool write(const uint8_t*, size_t) { return false; }
  // flushfile: hands what can be handed to the target.
  virtual bool flush() { return true; }
  // closefile: writes the end of the data.
  virtual bool finish() { return true; }
  // resetfile: a reusable stream starts again (false: nothing to do).
  virtual bool rewind() { return false; }
  // fileposition and setfileposition: a reusable stream knows its place
  // (-1 / false: the codec cannot tell or move).
  virtual int64_t position() const { return -1; }
  virtual bool seek(size_t) { return false; }
  // Reads the data to its end (flushfile on a decoder).
  void drain();

  core::Error error() const { return error_; }

 protected:
  explicit Codec(core::Interp& ip) : ip_(ip) {}
  // Long work, called with the bytes made since the last call: true when
  // the job must stop (its limits are passed).
  bool mustStop(size_t work);
  core::Interp& ip_;
  core::Error error_ = core::Error::none;
  size_t sinceCheck_ = 0;
};

// The target of an encoder.
class TargetWriter {
 public:
  TargetWriter(core::Interp& ip, const core::Object& file) : ip_(&ip), file_(file) {}
  bool write(const uint8_t* bytes, size_t n);
  bool flush();

 private:
  core::Interp* ip_;
  core::Object file_;
};

// The memory a filter may take for buffers sized by job data: what the job's
// VM has left.
size_t memoryAllowance(const core::Interp& ip);

// A parameter dictionary (absent: every key takes its default). A key of the
// wrong type is a typecheck, a value out of range a rangecheck; the first
// problem is kept in error.
class FilterParams {
 public:
  FilterParams(core::Interp& ip, std::optional<core::Object> dict) : ip_(ip), dict_(dict) {}
  int32_t integer(std::string_view key, int32_t fallback, int32_t low, int32_t high);
  bool boolean(std::string_view key, bool fallback);
  // A string value's bytes (a name's text too when names is set).
  std::optional<std::string> text(std::string_view key, bool names = false);
  std::optional<core::Object> value(std::string_view key);
  void fail(core::Error e) {
    if (error == core::Error::none) error = e;
  }
  core::Interp& interp() { return ip_; }
  core::Error error = core::Error::none;

 private:
  core::Interp& ip_;
  std::optional<core::Object> dict_;
};

// The predictor parameters shared by FlateDecode/Encode and LZWDecode/Encode.
struct PredictorParams {
  int predictor = 1;  // 1 none, 2 TIFF, 10-15 PNG
  int colors = 1;
  int bitsPerComponent = 8;
  int columns = 1;
  size_t rowBytes() const { return (size_t(colors) * size_t(bitsPerComponent) * size_t(columns) + 7) / 8; }
  size_t pixelBytes() const { return std::max<size_t>(1, (size_t(colors) * size_t(bitsPerComponent) + 7) / 8); }
};
PredictorParams readPredictorParams(FilterParams& p);

// The codecs, made by `filter` once its operands are checked. source and
// target are the underlying file objects. A null result with p.error set
// refuses the parameters; a null result without it is a VMerror.
std::unique_ptr<Codec> makeAsciiHexDecode(core::Interp& ip, SourceReader source);
std::unique_ptr<Codec> makeAscii85Decode(core::Interp& ip, SourceReader source);
std::unique_ptr<Codec> makeAscii85Encode(core::Interp& ip, const core::Object& target);
std::unique_ptr<Codec> makeRunLengthDecode(core::Interp& ip, SourceReader source);
std::unique_ptr<Codec> makeRunLengthEncode(core::Interp& ip, const core::Object& target, int32_t recordSize);
std::unique_ptr<Codec> makeSubFileDecode(core::Interp& ip, SourceReader source, int32_t count, std::string eod);
std::unique_ptr<Codec> makeNullEncode(core::Interp& ip, const core::Object& target);
// The bytes of a file, unchanged: the start of a chain a filter builds itself.
std::unique_ptr<Codec> makeFileSource(core::Interp& ip, SourceReader source);
// Reads the whole chain at once; null with error set when that fails
// (VMerror past the job's memory, or the error of the data).
std::unique_ptr<Codec> makeReusableStreamDecode(core::Interp& ip, std::unique_ptr<Codec> source, core::Error& error);
std::unique_ptr<Codec> makeFlateDecode(core::Interp& ip, SourceReader source, FilterParams& p);
std::unique_ptr<Codec> makeFlateEncode(core::Interp& ip, const core::Object& target, FilterParams& p);
std::unique_ptr<Codec> makeLzwDecode(core::Interp& ip, SourceReader source, FilterParams& p);
std::unique_ptr<Codec> makeLzwEncode(core::Interp& ip, const core::Object& target, FilterParams& p);
std::unique_ptr<Codec> makeDctDecode(core::Interp& ip, SourceReader source, FilterParams& p);
// The predictor as a stage after a decoder, or before an encoder.
std::unique_ptr<Codec> withPredictorDecode(core::Interp& ip, std::unique_ptr<Codec> inner, const PredictorParams& p);
std::unique_ptr<Codec> withPredictorEncode(core::Interp& ip, std::unique_ptr<Codec> inner, const PredictorParams& p);

// The handler of every kind driven by a codec.
struct FilterTable;
int codecHandler(core::Interp& ip, FilterTable& t, int slot, uint8_t* bytes, int n);

}  // namespace filters
