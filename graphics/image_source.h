// The samples of an image as its data procedure delivers them: the
// procedure runs whenever the previous string is used up and must leave a
// string; an empty string ends the image. The data source may also be a
// file (a filter, typically): its bytes are read in blocks, never more than
// the image still needs, so a program that goes on in the same file after
// the data is not touched. Samples are taken from each byte most
// significant bits first, and every image row starts at a new byte.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "core/interp.h"

namespace graphics {

// A source of image data that is not a procedure or a file: the rows of an
// image converted on the way (colour images become rows of 8-bit grays).
class RowProducer {
 public:
  virtual ~RowProducer() = default;
  // The next block of data; false at the end or on failure.
  virtual bool next(const uint8_t** data, uint32_t* length) = 0;
  virtual bool failed() const = 0;
  virtual int handlerResult() const = 0;
};

class SampleReader {
 public:
  SampleReader(core::Interp& ip, const core::Object& proc, int bits)
      : ip_(ip), proc_(proc), bits_(bits), mask_(uint8_t((1u << bits) - 1u)) {}

  // The next sample of the current row; false when the data ended (an
  // empty string) or failed (see failed()).
  bool next(uint8_t* v) {
    if (constant_) return *v = value_, true;
    if (bitsLeft_ == 0) {
      if (pos_ == length_ && !refill()) return false;
      byte_ = data_[pos_++];
      bitsLeft_ = 8;
    }
    bitsLeft_ -= bits_;
    *v = uint8_t((byte_ >> bitsLeft_) & mask_);
    return true;
  }
  // Up to n 8-bit samples at once (8 bits per sample only); 0 when the
  // data ended or failed.
  uint32_t nextBytes(uint8_t* out, uint32_t n) {
    if (constant_) {
      for (uint32_t k = 0; k < n; ++k) out[k] = value_;
      return n;
    }
    if (pos_ == length_ && !refill()) return 0;
    const uint32_t take = std::min(n, length_ - pos_);
    std::memcpy(out, data_ + pos_, take);
    pos_ += take;
    return take;
  }
  // Ends the current row: the unused low bits of its last byte are skipped.
  void endRow() { bitsLeft_ = 0; }
  // Reads and drops n bytes (whole rows of an image that paints nothing).
  bool skipBytes(uint64_t n);
  // From now on every sample is v and no data is read.
  void repeat(uint8_t v) {
    constant_ = true;
    value_ = v;
  }
  // The bytes the image needs in all: a file source is read no further.
  void limitFileBytes(uint64_t n) { fileLeft_ = n; }
  // Data comes from a producer instead of the procedure.
  void setProducer(RowProducer* p) { producer_ = p; }

  // The procedure failed: an error is raised, or a stop out of it is to be
  // handed on with handlerResult().
  bool failed() const { return failed_; }
  bool ended() const { return ended_; }
  int handlerResult() const { return result_; }

 private:
  bool refill();
  bool refillFromFile();

  core::Interp& ip_;
  core::Object proc_;
  RowProducer* producer_ = nullptr;
  int bits_;
  uint8_t mask_;
  const uint8_t* data_ = nullptr;  // the current string's bytes in VM
  uint32_t length_ = 0, pos_ = 0;
  uint8_t byte_ = 0;
  int bitsLeft_ = 0;  // unread bits of byte_
  bool constant_ = false;
  uint8_t value_ = 0;
  bool failed_ = false, ended_ = false;
  int result_ = 0;
  uint64_t fileLeft_ = 0;                // bytes a file source may still give
  std::array<uint8_t, 4096> fileBuf_{};  // the last block read from it
};

}  // namespace graphics
