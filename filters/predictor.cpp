// The predictors of FlateDecode/Encode and LZWDecode/Encode: TIFF
// predictor 2 (each sample less the sample of the pixel before) and the PNG
// predictors 10-15 (a tag byte before each row names its own predictor:
// none, sub, up, average, Paeth). A row left unfinished at the end of the
// data is delivered as far as it goes.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "filters/codec.h"

namespace filters {

using core::Error;
using core::Interp;

namespace {

// Returns whichever of left a, above b and upper-left c is closest to a + b - c, preferring a and
// then b on ties. For example, a=10, b=20, c=15 gives p=15, pa=5, pb=5 and pc=0, so the result is
// c.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Sample k of a row of bpc-bit samples (bpc 1, 2, 4, 8 or 16).
unsigned sample(const uint8_t* row, size_t k, int bpc) {
  if (bpc == 8) return row[k];
  // 16-bit samples are big-endian, so the high byte comes first.
  if (bpc == 16) return unsigned(row[2 * k]) << 8 | row[2 * k + 1];
  // Narrower samples are packed from the high bit down. With bpc 4, sample 3 starts at bit 12,
  // which is byte 1 shifted right by 8-4-4=0, so it is the low nibble of row[1].
  const size_t bit = k * size_t(bpc);
  return (row[bit / 8] >> (8 - bpc - bit % 8)) & ((1u << bpc) - 1);
}
// Writes v into sample k using the layout that sample reads; v is cut to bpc bits, and the other
// samples sharing the byte keep their bits.
void setSample(uint8_t* row, size_t k, int bpc, unsigned v) {
  if (bpc == 8) {
    row[k] = uint8_t(v);
  } else if (bpc == 16) {
    row[2 * k] = uint8_t(v >> 8);
    row[2 * k + 1] = uint8_t(v);
  } else {
    const size_t bit = k * size_t(bpc);
    const int shift = int(8 - bpc - bit % 8);
    const unsigned mask = ((1u << bpc) - 1) << shift;
    row[bit / 8] = uint8_t((row[bit / 8] & ~mask) | ((v << shift) & mask));
  }
}

// TIFF predictor 2 over one row, undone (decode) or applied (encode).
void tiffRow(uint8_t* row, size_t rowBytes, const PredictorParams& p, bool decode) {
  const size_t samples = size_t(p.columns) * size_t(p.colors);
  // n limits the work to the samples the row holds, so a short last row is handled as far as it
  // goes. For example, 5 columns of 3 colors at 8 bits in a 9-byte row give n = 9, not 15.
  const size_t fit = rowBytes * 8 / size_t(p.bitsPerComponent);
  const size_t n = std::min(samples, fit);
  // Every sum and difference wraps modulo 2^bpc through this mask.
  const unsigned mask = p.bitsPerComponent == 16 ? 0xFFFFu : (1u << p.bitsPerComponent) - 1;
  const size_t colors = size_t(p.colors);
  if (decode) {
    // Decoding runs left to right, because each sample adds the already decoded sample one pixel
    // (colors samples) before it.
    for (size_t k = colors; k < n; ++k)
      setSample(row, k, p.bitsPerComponent,
                (sample(row, k, p.bitsPerComponent) + sample(row, k - colors, p.bitsPerComponent)) & mask);
  } else {
    // Encoding runs right to left, so each difference is taken against the original value of the
    // sample before it, not one that was already replaced.
    for (size_t k = n; k-- > colors;)
      setSample(row, k, p.bitsPerComponent,
                (sample(row, k, p.bitsPerComponent) - sample(row, k - colors, p.bitsPerComponent)) & mask);
  }
}

// Pulls whole rows from inner_, undoes the predictor in place in row_, and hands out the row's
// bytes across read calls.
class PredictorDecoder : public Codec {
 public:
  PredictorDecoder(Interp& ip, std::unique_ptr<Codec> inner, const PredictorParams& p)
      : Codec(ip),
        inner_(std::move(inner)),
        p_(p),
        png_(p.predictor >= 10),
        row_(p.rowBytes() + (png_ ? 1 : 0)),
        prior_(p.rowBytes(), 0) {}

  size_t read(uint8_t* out, size_t n) override {
    size_t got = 0;
    while (got < n) {
      if (pos_ < len_) {
        const size_t take = std::min(n - got, len_ - pos_);
        // The offset skips the PNG tag byte, which is never delivered.
        std::copy_n(row_.data() + (png_ ? 1 : 0) + pos_, take, out + got);
        pos_ += take;
        got += take;
        continue;
      }
      if (!nextRow()) break;
    }
    return got;
  }

 private:
  // Keeps reading until row_ is full, because inner_ may return part of a row on each call.
  bool nextRow() {
    if (ended_) return false;
    size_t have = 0;
    while (have < row_.size()) {
      const size_t k = inner_->read(row_.data() + have, row_.size() - have);
      if (k == 0) break;
      have += k;
    }
    // A short fill means inner_ has no more data. ended_ stops later calls, and any error from
    // inner_ is kept.
    if (have < row_.size()) {
      ended_ = true;
      if (inner_->error() != Error::none) error_ = inner_->error();
    }
    // data excludes the tag, so a lone PNG tag byte at the end gives no row.
    const size_t data = have - std::min<size_t>(have, png_ ? 1 : 0);
    if (data == 0) return false;
    uint8_t* r = row_.data() + (png_ ? 1 : 0);
    if (png_) {
      const int tag = row_[0];
      if (tag > 4) {
        error_ = Error::ioerror;
        ended_ = true;
        return false;
      }
      // a is the byte one pixel earlier in this row, which is already decoded because k increases;
      // c is the byte at the same place in prior_.
      const size_t bpp = p_.pixelBytes();
      for (size_t k = 0; k < data; ++k) {
        const int a = k >= bpp ? r[k - bpp] : 0, b = prior_[k], c = k >= bpp ? prior_[k - bpp] : 0;
        int v = r[k];
        switch (tag) {
          case 1: v += a; break;
          case 2: v += b; break;
          case 3: v += (a + b) / 2; break;
          case 4: v += paeth(a, b, c); break;
          default: break;
        }
        // The cast wraps modulo 256, matching the encoder's wrapped differences.
        r[k] = uint8_t(v);
      }
      // Only data bytes are copied; after a short row the tail of prior_ is stale, but no further
      // row follows.
      std::copy_n(r, data, prior_.begin());
    } else {
      tiffRow(r, data, p_, true);
    }
    pos_ = 0;
    len_ = data;
    return true;
  }

  std::unique_ptr<Codec> inner_;
  PredictorParams p_;
  bool png_;
  std::vector<uint8_t> row_;    // tag byte (PNG) and the row
  std::vector<uint8_t> prior_;  // the row before, decoded (PNG)
  size_t pos_ = 0, len_ = 0;
  bool ended_ = false;
};

// Collects written bytes into full rows, encodes each row and writes it to inner_. A partial row
// waits in row_ until finish.
class PredictorEncoder : public Codec {
 public:
  PredictorEncoder(Interp& ip, std::unique_ptr<Codec> inner, const PredictorParams& p)
      : Codec(ip),
        inner_(std::move(inner)),
        p_(p),
        png_(p.predictor >= 10),
        prior_(p.rowBytes(), 0),
        out_(p.rowBytes() + 1) {
    row_.reserve(p.rowBytes());
  }

  bool write(const uint8_t* in, size_t n) override {
    const size_t full = p_.rowBytes();
    while (n > 0) {
      const size_t take = std::min(n, full - row_.size());
      row_.insert(row_.end(), in, in + take);
      in += take;
      n -= take;
      if (row_.size() == full && !encodeRow()) return false;
    }
    return true;
  }
  // Bytes still in a partial row_ are not passed on by flush.
  bool flush() override { return inner_->flush(); }
  bool finish() override {
    // A partial last row is encoded before inner_ is finished. inner_ is finished even if that
    // encoding failed, and the result is false if either step fails.
    const bool ok = row_.empty() || encodeRow();
    return inner_->finish() && ok;
  }

 private:
  bool encodeRow() {
    const size_t n = row_.size();
    if (!png_) {
      tiffRow(row_.data(), n, p_, false);
      const bool ok = inner_->write(row_.data(), n);
      row_.clear();
      return ok;
    }
    // Predictor 15 picks a tag for each row; 10 to 14 use tag predictor - 10, so 12 always uses up
    // (2).
    const int tag = p_.predictor == 15 ? bestTag() : p_.predictor - 10;
    // pngRow has to read prior_ before the next line replaces it with this row.
    pngRow(tag, out_.data() + 1);
    out_[0] = uint8_t(tag);
    std::copy_n(row_.data(), n, prior_.begin());
    row_.clear();
    return inner_->write(out_.data(), n + 1);
  }
  // Reads row_ and prior_ without changing them, so bestTag can try every tag; the differences
  // wrap modulo 256.
  void pngRow(int tag, uint8_t* dst) const {
    const size_t bpp = p_.pixelBytes();
    const uint8_t* r = row_.data();
    for (size_t k = 0; k < row_.size(); ++k) {
      const int a = k >= bpp ? r[k - bpp] : 0, b = prior_[k], c = k >= bpp ? prior_[k - bpp] : 0;
      int pred = 0;
      switch (tag) {
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) / 2; break;
        case 4: pred = paeth(a, b, c); break;
        default: break;
      }
      dst[k] = uint8_t(r[k] - pred);
    }
  }
  // Predictor 15: per row the tag whose differences are smallest.
  int bestTag() {
    std::vector<uint8_t> trial(row_.size());
    int best = 0;
    long bestSum = -1;
    for (int tag = 0; tag <= 4; ++tag) {
      pngRow(tag, trial.data());
      long sum = 0;
      // Each byte counts as its distance from zero as a signed value, so 250 counts as 6. The
      // strict < keeps the lowest tag on ties.
      for (uint8_t v : trial) sum += v < 128 ? v : 256 - v;
      if (bestSum < 0 || sum < bestSum) {
        bestSum = sum;
        best = tag;
      }
    }
    return best;
  }

  std::unique_ptr<Codec> inner_;
  PredictorParams p_;
  bool png_;
  std::vector<uint8_t> row_;    // the row being filled
  std::vector<uint8_t> prior_;  // the row before (PNG)
  std::vector<uint8_t> out_;    // tag and encoded row
};

}  // namespace

std::unique_ptr<Codec> withPredictorDecode(Interp& ip, std::unique_ptr<Codec> inner, const PredictorParams& p) {
  return std::make_unique<PredictorDecoder>(ip, std::move(inner), p);
}
std::unique_ptr<Codec> withPredictorEncode(Interp& ip, std::unique_ptr<Codec> inner, const PredictorParams& p) {
  return std::make_unique<PredictorEncoder>(ip, std::move(inner), p);
}

}  // namespace filters
