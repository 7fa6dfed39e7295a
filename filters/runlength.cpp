// RunLengthDecode and RunLengthEncode: a length byte 0-127 copies the next
// 1-128 bytes, 129-255 repeats the next byte 257 - length times, 128 ends.
#include <algorithm>
#include <cstring>
#include <vector>

#include "filters/codec.h"

namespace filters {

using core::Error;
using core::Interp;

namespace {

class RunLengthDecoder : public Codec {
 public:
  RunLengthDecoder(Interp& ip, SourceReader source) : Codec(ip), src_(std::move(source)) {}

  size_t read(uint8_t* out, size_t n) override {
    size_t got = 0;
    while (got < n && !ended_) {
      if (literal_ > 0) {
        const size_t take = src_.read(out + got, std::min<size_t>(literal_, n - got));
        if (take == 0) {
          ended_ = true;  // the data stops inside a run: it ends there
          break;
        }
        literal_ -= int(take);
        got += take;
        continue;
      }
      if (repeat_ > 0) {
        const size_t take = std::min<size_t>(size_t(repeat_), n - got);
        std::memset(out + got, repeatByte_, take);
        repeat_ -= int(take);
        got += take;
        continue;
      }
      const int length = src_.readByte();
      if (length < 0 || length == 128) {
        ended_ = true;
      } else if (length < 128) {
        literal_ = length + 1;
      } else {
        const int b = src_.readByte();
        if (b < 0) {
          ended_ = true;
        } else {
          repeatByte_ = uint8_t(b);
          repeat_ = 257 - length;
        }
      }
    }
    // The end-of-data byte right after the last run is taken with it: a
    // reader that stops at the last byte it needs (image) leaves the source
    // after the filter's data, not on its end marker.
    if (got > 0 && !ended_ && literal_ == 0 && repeat_ == 0) {
      const uint8_t* next = nullptr;
      if (src_.peek(&next) > 0 && next[0] == 128) {
        src_.consume(1);
        ended_ = true;
      }
    }
    if (mustStop(got)) ended_ = true;
    return got;
  }

 private:
  SourceReader src_;
  int literal_ = 0, repeat_ = 0;
  uint8_t repeatByte_ = 0;
  bool ended_ = false;
};

class RunLengthEncoder : public Codec {
 public:
  RunLengthEncoder(Interp& ip, const core::Object& target, int32_t recordSize)
      : Codec(ip), out_(ip, target), record_(recordSize > 0 ? size_t(recordSize) : kBlock) {}

  bool write(const uint8_t* in, size_t n) override {
    while (n > 0) {
      const size_t take = std::min(n, record_ - held_.size());
      held_.insert(held_.end(), in, in + take);
      in += take;
      n -= take;
      if (held_.size() == record_ && !encodeHeld()) return false;
    }
    return true;
  }
  bool flush() override { return true; }  // runs do not cross a record: nothing can go yet
  bool finish() override {
    const bool ok = encodeHeld();
    const uint8_t end = 128;
    return out_.write(&end, 1) && ok;
  }

 private:
  bool encodeHeld() {
    std::vector<uint8_t> code;
    const uint8_t* b = held_.data();
    const size_t n = held_.size();
    size_t i = 0;
    while (i < n) {
      size_t run = 1;
      while (i + run < n && run < 128 && b[i + run] == b[i]) ++run;
      if (run >= 2) {
        code.push_back(uint8_t(257 - run));
        code.push_back(b[i]);
        i += run;
        continue;
      }
      size_t lit = 1;  // up to the next run of two or more
      while (i + lit < n && lit < 128 && !(i + lit + 1 < n && b[i + lit] == b[i + lit + 1])) ++lit;
      code.push_back(uint8_t(lit - 1));
      code.insert(code.end(), b + i, b + i + lit);
      i += lit;
    }
    held_.clear();
    return out_.write(code.data(), code.size());
  }

  static constexpr size_t kBlock = 4096;
  TargetWriter out_;
  size_t record_;
  std::vector<uint8_t> held_;
};

}  // namespace

std::unique_ptr<Codec> makeRunLengthDecode(Interp& ip, SourceReader source) {
  return std::make_unique<RunLengthDecoder>(ip, std::move(source));
}
std::unique_ptr<Codec> makeRunLengthEncode(Interp& ip, const core::Object& target, int32_t recordSize) {
  if (size_t(std::max(recordSize, 0)) > memoryAllowance(ip)) return nullptr;
  return std::make_unique<RunLengthEncoder>(ip, target, recordSize);
}

}  // namespace filters
