// FlateDecode and FlateEncode through zlib (zlib-wrapped deflate data).
//
// The decoder hands zlib the source's buffered bytes and consumes only what
// zlib used, so the program text after the compressed data stays unread.
// Its memory is zlib's window; what it makes goes out as it is made, so
// data that inflates without bound only takes time, which the job's limits
// bound.
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "filters/codec.h"

namespace filters {

using core::Error;
using core::Interp;

namespace {

class FlateDecoder : public Codec {
 public:
  FlateDecoder(Interp& ip, SourceReader source) : Codec(ip), src_(std::move(source)) {}
  ~FlateDecoder() override {
    if (ready_) inflateEnd(&z_);
  }
  bool start() { return ready_ = inflateInit(&z_) == Z_OK; }

  size_t read(uint8_t* out, size_t n) override {
    if (ended_) return 0;
    z_.next_out = out;
    z_.avail_out = uInt(std::min<size_t>(n, 1u << 30));
    while (z_.avail_out > 0) {
      const uint8_t* p;
      const size_t have = src_.peek(&p);
      z_.next_in = const_cast<Bytef*>(p);
      z_.avail_in = uInt(std::min<size_t>(have, 1u << 30));
      const int r = inflate(&z_, Z_NO_FLUSH);
      src_.consume(have - z_.avail_in);
      z_.next_in = nullptr;
      z_.avail_in = 0;
      if (r == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      if (r == Z_BUF_ERROR && have == 0) {  // the data stops early: it ends there
        ended_ = true;
        break;
      }
      if (r != Z_OK && r != Z_BUF_ERROR) {
        ended_ = true;
        error_ = Error::ioerror;
        break;
      }
    }
    const size_t got = size_t(z_.next_out - out);
    if (mustStop(got)) ended_ = true;
    if (error_ != Error::none && got > 0) {
      // The bytes before the fault are delivered; the error comes next.
      ended_ = true;
    }
    return error_ != Error::none && got == 0 ? 0 : got;
  }

 private:
  SourceReader src_;
  z_stream z_{};
  bool ready_ = false;
  bool ended_ = false;
};

class FlateEncoder : public Codec {
 public:
  FlateEncoder(Interp& ip, const core::Object& target) : Codec(ip), out_(ip, target) {}
  ~FlateEncoder() override {
    if (ready_) deflateEnd(&z_);
  }
  bool start(int level) { return ready_ = deflateInit(&z_, level) == Z_OK; }

  bool write(const uint8_t* in, size_t n) override { return run(in, n, Z_NO_FLUSH); }
  bool flush() override { return run(nullptr, 0, Z_SYNC_FLUSH); }
  bool finish() override { return run(nullptr, 0, Z_FINISH); }

 private:
  bool run(const uint8_t* in, size_t n, int mode) {
    uint8_t buf[16384];
    z_.next_in = const_cast<Bytef*>(in);
    z_.avail_in = uInt(n);
    for (;;) {
      z_.next_out = buf;
      z_.avail_out = sizeof buf;
      const int r = deflate(&z_, mode);
      if (r == Z_STREAM_ERROR) return false;
      const size_t made = sizeof buf - z_.avail_out;
      if (!out_.write(buf, made)) return false;
      if (mode == Z_FINISH ? r == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out > 0)) break;
    }
    return true;
  }

  TargetWriter out_;
  z_stream z_{};
  bool ready_ = false;
};

}  // namespace

std::unique_ptr<Codec> makeFlateDecode(Interp& ip, SourceReader source, FilterParams& p) {
  const PredictorParams pred = readPredictorParams(p);
  if (p.error != Error::none) return nullptr;
  auto d = std::make_unique<FlateDecoder>(ip, std::move(source));
  if (!d->start()) return nullptr;
  return pred.predictor > 1 ? withPredictorDecode(ip, std::move(d), pred) : std::move(d);
}

std::unique_ptr<Codec> makeFlateEncode(Interp& ip, const core::Object& target, FilterParams& p) {
  const PredictorParams pred = readPredictorParams(p);
  const int level = p.integer("Effort", -1, -1, 9);
  if (p.error != Error::none) return nullptr;
  auto e = std::make_unique<FlateEncoder>(ip, target);
  if (!e->start(level)) return nullptr;
  return pred.predictor > 1 ? withPredictorEncode(ip, std::move(e), pred) : std::move(e);
}

}  // namespace filters
