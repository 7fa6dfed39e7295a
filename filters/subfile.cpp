// SubFileDecode, NullEncode and ReusableStreamDecode: the filters that pass
// bytes through unchanged.
//
// SubFileDecode with an end string passes the data up to the (count + 1)th
// occurrence of the string, which it takes from the source and does not
// pass; without one it passes count bytes, or with a count of 0 everything
// up to the end of the source.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/limits.h"
#include "filters/codec.h"

namespace filters {

using core::Error;
using core::Interp;

namespace {

class SubFileDecoder : public Codec {
 public:
  SubFileDecoder(Interp& ip, SourceReader source, int32_t count, std::string eod)
      : Codec(ip), src_(std::move(source)), count_(count), eod_(std::move(eod)) {
    // The longest proper prefix of eod_[0..k] that is also its suffix.
    fail_.assign(eod_.size(), 0);
    for (size_t k = 1, m = 0; k < eod_.size(); ++k) {
      while (m > 0 && eod_[k] != eod_[m]) m = fail_[m - 1];
      if (eod_[k] == eod_[m]) ++m;
      fail_[k] = m;
    }
  }

  size_t read(uint8_t* out, size_t n) override {
    size_t got = eod_.empty() ? readCounted(out, n) : readToEnd(out, n);
    if (mustStop(got)) ended_ = true;
    return got;
  }

 private:
  size_t readCounted(uint8_t* out, size_t n) {
    if (ended_) return 0;
    if (count_ > 0) n = std::min(n, size_t(count_));
    const size_t got = src_.read(out, n);
    if (count_ > 0) {
      count_ -= int32_t(got);
      if (count_ == 0) ended_ = true;
    }
    if (got == 0) ended_ = true;
    return got;
  }

  size_t readToEnd(uint8_t* out, size_t n) {
    size_t got = 0;
    auto emit = [&](const char* bytes, size_t k) { held_.insert(held_.end(), bytes, bytes + k); };
    while (got < n) {
      if (heldPos_ < held_.size()) {
        const size_t take = std::min(n - got, held_.size() - heldPos_);
        std::memcpy(out + got, held_.data() + heldPos_, take);
        heldPos_ += take;
        got += take;
        continue;
      }
      held_.clear();
      heldPos_ = 0;
      if (ended_) break;
      const uint8_t* p;
      const size_t have = src_.peek(&p);
      if (have == 0) {
        emit(eod_.data(), match_);  // a partial match at the end is data
        match_ = 0;
        ended_ = true;
        continue;
      }
      size_t used = 0;
      const size_t room = n - got;
      while (used < have && held_.size() < room) {
        const char c = char(p[used++]);
        while (match_ > 0 && eod_[match_] != c) {
          const size_t keep = fail_[match_ - 1];
          emit(eod_.data(), match_ - keep);
          match_ = keep;
        }
        if (eod_[match_] == c) {
          ++match_;
        } else {
          held_.push_back(uint8_t(c));
        }
        if (match_ == eod_.size()) {
          match_ = 0;
          if (count_ == 0) {
            ended_ = true;
            break;
          }
          --count_;
          emit(eod_.data(), eod_.size());
        }
      }
      src_.consume(used);
    }
    return got;
  }

  SourceReader src_;
  int32_t count_;
  std::string eod_;
  std::vector<size_t> fail_;
  size_t match_ = 0;           // bytes of eod_ matched and held back
  std::vector<uint8_t> held_;  // bytes ready to deliver
  size_t heldPos_ = 0;
  bool ended_ = false;
};

class FileSource : public Codec {
 public:
  FileSource(Interp& ip, SourceReader source) : Codec(ip), src_(std::move(source)) {}
  size_t read(uint8_t* out, size_t n) override { return src_.read(out, n); }

 private:
  SourceReader src_;
};

class NullEncoder : public Codec {
 public:
  NullEncoder(Interp& ip, const core::Object& target) : Codec(ip), out_(ip, target) {}
  bool write(const uint8_t* in, size_t n) override { return out_.write(in, n); }

 private:
  TargetWriter out_;
};

// The whole source, read at the open (bounded by the job's memory), then
// read again from its start after resetfile.
class ReusableStream : public Codec {
 public:
  ReusableStream(Interp& ip, std::vector<uint8_t> data) : Codec(ip), data_(std::move(data)) {}
  size_t read(uint8_t* out, size_t n) override {
    const size_t take = std::min(n, data_.size() - pos_);
    std::memcpy(out, data_.data() + pos_, take);
    pos_ += take;
    return take;
  }
  bool rewind() override {
    pos_ = 0;
    return true;
  }
  int64_t position() const override { return int64_t(pos_); }
  bool seek(size_t at) override {
    if (at > data_.size()) return false;
    pos_ = at;
    return true;
  }

 private:
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<Codec> makeSubFileDecode(Interp& ip, SourceReader source, int32_t count, std::string eod) {
  return std::make_unique<SubFileDecoder>(ip, std::move(source), count, std::move(eod));
}

std::unique_ptr<Codec> makeNullEncode(Interp& ip, const core::Object& target) {
  return std::make_unique<NullEncoder>(ip, target);
}

std::unique_ptr<Codec> makeFileSource(Interp& ip, SourceReader source) {
  return std::make_unique<FileSource>(ip, std::move(source));
}

std::unique_ptr<Codec> makeReusableStreamDecode(Interp& ip, std::unique_ptr<Codec> source, Error& error) {
  const size_t allowance = memoryAllowance(ip);
  std::vector<uint8_t> data;
  uint8_t chunk[16384];
  size_t since = 0;
  for (;;) {
    const size_t got = source->read(chunk, sizeof chunk);
    if (got == 0) break;
    if (data.size() + got > allowance) return error = Error::VMerror, nullptr;
    data.insert(data.end(), chunk, chunk + got);
    since += got;
    if (since >= (1u << 20)) {
      since = 0;
      if (core::checkLimits(ip)) break;
    }
  }
  if (source->error() != Error::none) return error = source->error(), nullptr;
  return std::make_unique<ReusableStream>(ip, std::move(data));
}

}  // namespace filters
