// LZWDecode and LZWEncode of the Level 2 language: the codec of
// filters/lzw.h with its parameters (EarlyChange and the predictors), its
// tables on the heap instead of the two shared LZW records.
#include "codecs/lzw.h"
#include "filters/codec.h"

namespace filters {

using core::Error;
using core::Interp;

namespace {

// Byte-source callback for the decoder: ctx is the codec's own SourceReader, so every input byte
// comes through src_.
int nextByte(void* ctx) { return static_cast<SourceReader*>(ctx)->readByte(); }

// The decoder's tables live on the heap, owned by tables_. It is declared before d_, so it is
// built first and d_ is constructed on a valid pointer.
class LzwDecodeCodec : public Codec {
 public:
  LzwDecodeCodec(Interp& ip, SourceReader source, bool early)
      : Codec(ip), src_(std::move(source)), tables_(std::make_unique<LzwDecodeTables>()), d_(tables_.get()) {
    d_.setEarlyChange(early);
  }
  // The count is capped at 2^30 to fit the decoder's int. The status is checked only after a short
  // read: a bad code sets ioerror while the bytes before it are still returned, and any status but
  // running ends the codec, so later reads give 0.
  size_t read(uint8_t* out, size_t n) override {
    if (ended_) return 0;
    const int got = d_.read(out, int(std::min<size_t>(n, 1 << 30)), {nextByte, &src_});
    if (size_t(got) < n) {
      if (d_.status() == LzwStatus::badCode) error_ = Error::ioerror;
      if (d_.status() != LzwStatus::running) ended_ = true;
    }
    if (mustStop(size_t(got))) ended_ = true;
    return size_t(got);
  }

 private:
  SourceReader src_;
  std::unique_ptr<LzwDecodeTables> tables_;
  LzwDecoder d_;
  bool ended_ = false;
};

// Sink callback: passes encoded bytes to the TargetWriter, whose refusal comes back through the
// encoder as false.
bool putBytes(void* ctx, const uint8_t* bytes, int n) {
  return static_cast<TargetWriter*>(ctx)->write(bytes, size_t(n));
}

class LzwEncodeCodec : public Codec {
 public:
  LzwEncodeCodec(Interp& ip, const core::Object& target, bool early)
      : Codec(ip), out_(ip, target), tables_(std::make_unique<LzwEncodeTables>()), e_(tables_.get()) {
    e_.setEarlyChange(early);
  }
  bool write(const uint8_t* in, size_t n) override { return e_.write(in, int(n), {putBytes, &out_}); }
  bool flush() override { return e_.flush({putBytes, &out_}); }
  bool finish() override { return e_.finish({putBytes, &out_}); }

 private:
  TargetWriter out_;
  std::unique_ptr<LzwEncodeTables> tables_;
  LzwEncoder e_;
};

}  // namespace

std::unique_ptr<Codec> makeLzwDecode(Interp& ip, SourceReader source, FilterParams& p) {
  // EarlyChange defaults to 1 and must be 0 or 1. All parameters are read before p.error is
  // checked, so a bad dictionary builds no codec.
  const bool early = p.integer("EarlyChange", 1, 0, 1) != 0;
  const PredictorParams pred = readPredictorParams(p);
  if (p.error != Error::none) return nullptr;
  std::unique_ptr<Codec> d = std::make_unique<LzwDecodeCodec>(ip, std::move(source), early);
  // A predictor above 1 wraps the decoder, so prediction is undone on the LZW output.
  return pred.predictor > 1 ? withPredictorDecode(ip, std::move(d), pred) : std::move(d);
}

std::unique_ptr<Codec> makeLzwEncode(Interp& ip, const core::Object& target, FilterParams& p) {
  const bool early = p.integer("EarlyChange", 1, 0, 1) != 0;
  const PredictorParams pred = readPredictorParams(p);
  if (p.error != Error::none) return nullptr;
  std::unique_ptr<Codec> e = std::make_unique<LzwEncodeCodec>(ip, target, early);
  return pred.predictor > 1 ? withPredictorEncode(ip, std::move(e), pred) : std::move(e);
}

}  // namespace filters
