// The row renderer. When the device steps of an image lie on the device
// axes (upright, flipped or turned by a quarter), each of the shape
// renderer's stamps is a rectangle: image column i covers a fixed interval
// of device columns (or rows, turned) and image row j one of device rows (or
// columns), rounded exactly as the stamps are. Those intervals never overlap,
// so every device pixel belongs to at most one sample and takes that
// sample's paint: the pixels of a band are written device row by device
// row, one run of equal samples at a time, instead of one node and one
// stamp per sample. Bands, the paint of each value and the clip runs are
// the shape renderer's, taken at the same moments, so the page is the same.
// (The row renderer takes no nodes: where the shapes would end a band early
// because a data procedure keeps nearly all of them, it does not.)
#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <vector>

#include "graphics/image_render.h"

namespace graphics {

namespace {

// Device interval [lo, hi).
struct Interval {
  int32_t lo = 0, hi = 0;
};

Interval between(int64_t origin, int32_t step) {
  return {int32_t(origin + std::min(0, step)), int32_t(origin + std::max(0, step))};
}

// One image row's samples in a band (a row cut by a band end is never
// split here: bands end between rows).
struct Slice {
  int32_t end = 0;    // samples read: columns 0 .. end - 1
  size_t offset = 0;  // into the band's sample bytes
  Interval across;    // upright: the row's device rows; turned: its device columns
};

struct Band {
  std::vector<Slice> slices;
  std::vector<uint8_t> samples;
  std::array<bool, 256> used{};
  int32_t top = INT32_MAX, bottom = INT32_MIN;  // device rows of the stamps, as the shapes count them
  bool empty() const { return top > bottom; }
  void clear() {
    slices.clear();
    samples.clear();
    used.fill(false);
    top = INT32_MAX;
    bottom = INT32_MIN;
  }
};

// The paint of every value a band uses, as the shape renderer asks for it
// at the end of the band, kept while nothing it depends on changes: each
// value's tile is widened to one common size, black and white to tiles of
// all ones and all zeros.
class ValuePaints {
 public:
  // Brings the paints up to date for the values the band uses.
  void prepare(ImageJob& job, const std::array<bool, 256>& used) {
    const std::vector<uint8_t> now = keyOf(job.g);
    if (now != key_) {
      for (Source& s : sources_) s.valid = false;
      built_.fill(false);
    }
    bool added = false;
    for (int v = 0; v < 256; ++v) {
      if (!used[size_t(v)] || sources_[size_t(v)].valid) continue;
      take(v, job.paintForValue(v));
      added = true;
    }
    if (added) widen();
    // The shapes leave the gray level of the band's highest value behind,
    // which a data procedure may read.
    if (!job.p.mask)
      for (int v = 255; v >= 0; --v)
        if (used[size_t(v)]) {
          job.paintForValue(v);
          break;
        }
    key_ = keyOf(job.g);  // after the paints: the gray level is the last value's
  }

  int32_t words() const { return words_; }
  int32_t rows() const { return rows_; }
  bool skip(int v) const { return sources_[size_t(v)].skip; }
  // Row y mod rows() of the tile of value v.
  const uint32_t* tileRow(int v, int32_t yMod) const {
    return table_.data() + (size_t(v) * size_t(rows_) + size_t(yMod)) * size_t(words_);
  }
  // patfill's pattern row for device row y, or null when every pixel may be painted.
  const uint32_t* patternRow(int32_t y) const {
    if (patternMode_ == 0 || !pattern_ || patternRows_ <= 0 || patternWords_ <= 0) return nullptr;
    return pattern_ + size_t(y % patternRows_) * size_t(patternStride_);
  }
  int32_t patternWords() const { return patternWords_; }

 private:
  struct Source {
    bool valid = false, skip = false;
    int32_t words = 1, rows = 1;
    std::vector<uint32_t> bits;
  };

  // What the paints are made from: the gray level (imagemask paints the
  // current colour), the screen and its thresholds, the transfer table, the
  // halftone slot and patfill's pattern.
  static std::vector<uint8_t> keyOf(Graphics& g) {
    const GState& gs = g.gs();
    const ColourState& c = g.colour;
    const size_t table = size_t(std::clamp<int>(gs.transferIndex, 0, kTransferTables - 1));
    const size_t pool = size_t(kThresholdPoolSize);
    const size_t start = std::min(size_t(std::max<int>(gs.cell.start, 0)), pool);
    const size_t count = std::min(size_t(std::max(0, int(gs.cell.w) * int(gs.cell.h))), pool - start);
    const std::pair<const void*, size_t> parts[] = {
        {&gs.gray, sizeof gs.gray},
        {&gs.cell, sizeof gs.cell},
        {&gs.transferIndex, sizeof gs.transferIndex},
        {&gs.halftoneSlot, sizeof gs.halftoneSlot},
        {&c.paint, sizeof c.paint},
        {c.transfer[table].data(), sizeof c.transfer[table]},
        {c.thresholds.data() + start, count * sizeof(uint16_t)},
        {&c.patternMode, sizeof c.patternMode},
        {&c.patternWidth, sizeof c.patternWidth},
        {&c.patternHeight, sizeof c.patternHeight},
        {c.pattern.data(), c.patternMode != 0 ? sizeof c.pattern : 0},
    };
    size_t total = 0;
    for (const auto& part : parts) total += part.second;
    std::vector<uint8_t> k(total);
    size_t at = 0;
    for (const auto& [p, n] : parts) {
      if (n) std::memcpy(k.data() + at, p, n);
      at += n;
    }
    return k;
  }

  void take(int v, const raster::PaintSource& paint) {
    Source& s = sources_[size_t(v)];
    s.valid = true;
    // As the span writers: white through patfill's mode 2 paints nothing.
    s.skip = paint.patternMode == 2 && paint.mode == raster::PaintMode::white;
    if (paint.mode == raster::PaintMode::pattern) {
      if (paint.tile && paint.tileRows > 0 && paint.tileWords > 0) {
        s.words = paint.tileWords;
        s.rows = paint.tileRows;
        s.bits.assign(paint.tile, paint.tile + size_t(s.words) * size_t(s.rows));
      } else {
        s.words = s.rows = 1;
        s.bits.assign(1, 0u);  // a pattern without a tile clears
      }
    } else {
      s.words = s.rows = 1;
      s.bits.assign(1, paint.mode == raster::PaintMode::black ? ~0u : 0u);
    }
    patternMode_ = paint.patternMode;
    pattern_ = paint.pattern;
    patternStride_ = paint.patternStride;
    patternWords_ = paint.patternWords;
    patternRows_ = paint.patternRows;
  }

  // Lays every valid value's tile out at the common size.
  void widen() {
    int64_t words = 1, rows = 1;
    for (const Source& s : sources_)
      if (s.valid) words = std::lcm(words, int64_t(s.words)), rows = std::lcm(rows, int64_t(s.rows));
    if (words != words_ || rows != rows_) {
      words_ = int32_t(words);
      rows_ = int32_t(rows);
      built_.fill(false);
      table_.assign(size_t(256) * size_t(rows_) * size_t(words_), 0u);
    }
    for (int v = 0; v < 256; ++v) {
      const Source& s = sources_[size_t(v)];
      if (!s.valid || built_[size_t(v)]) continue;
      for (int32_t r = 0; r < rows_; ++r) {
        uint32_t* out = table_.data() + (size_t(v) * size_t(rows_) + size_t(r)) * size_t(words_);
        const uint32_t* in = s.bits.data() + size_t(r % s.rows) * size_t(s.words);
        for (int32_t w = 0; w < words_; ++w) out[w] = in[w % s.words];
      }
      built_[size_t(v)] = true;
    }
  }

  std::vector<uint8_t> key_;
  std::array<Source, 256> sources_;
  std::array<bool, 256> built_{};
  int32_t words_ = 0, rows_ = 0;
  std::vector<uint32_t> table_;
  uint8_t patternMode_ = 0;
  const uint32_t* pattern_ = nullptr;
  int32_t patternStride_ = 0, patternWords_ = 0, patternRows_ = 0;
};

// Paints device row y of a band: runs of equal neighbouring samples are
// joined, then cut to the clip and the bitmap.
class RowPainter {
 public:
  RowPainter(const raster::Bitmap& bitmap, const ValuePaints& paints, int32_t y,
             const std::vector<std::pair<int32_t, int32_t>>& clip)
      : row_(bitmap.row(y)),
        width_(bitmap.width),
        paints_(paints),
        yMod_(y % paints.rows()),
        pattern_(paints.patternRow(y)),
        clip_(clip) {}
  ~RowPainter() { flush(); }

  void add(int v, Interval x) {
    if (x.lo >= x.hi) return;
    if (v == value_ && (x.lo == run_.hi || x.hi == run_.lo)) {
      run_ = {std::min(run_.lo, x.lo), std::max(run_.hi, x.hi)};
      return;
    }
    flush();
    value_ = v;
    run_ = x;
  }
  // A sample that paints nothing ends the current run.
  void gap() { flush(); }

 private:
  void flush() {
    if (value_ < 0) return;
    const int v = value_;
    value_ = -1;
    if (paints_.skip(v)) return;
    const uint32_t* tile = paints_.tileRow(v, yMod_);
    for (const auto& [left, right] : clip_) {
      const int32_t a = std::max({run_.lo, left, 0}), b = std::min({run_.hi - 1, right, width_ - 1});
      if (a <= b) paint(tile, a, b);
    }
  }
  void paint(const uint32_t* tile, int32_t a, int32_t b) {
    const int32_t w0 = a >> 5, w1 = b >> 5, words = paints_.words();
    for (int32_t w = w0; w <= w1; ++w) {
      uint32_t m = (w == w0 ? ~0u << (a & 31) : ~0u) & (w == w1 ? ~0u >> (31 - (b & 31)) : ~0u);
      if (pattern_) m &= pattern_[w % paints_.patternWords()];
      const uint32_t t = words == 1 ? tile[0] : tile[w % words];
      row_[w] = (row_[w] & ~m) | (t & m);
    }
  }

  uint32_t* row_;
  int32_t width_;
  const ValuePaints& paints_;
  int32_t yMod_;
  const uint32_t* pattern_;
  const std::vector<std::pair<int32_t, int32_t>>& clip_;
  int value_ = -1;
  Interval run_;
};

class RowRenderer {
 public:
  RowRenderer(ImageJob& job, const ClipPlace& place, bool turned, int32_t shapeTop, int32_t shapeHeight)
      : job_(job), place_(place), turned_(turned), shapeTop_(shapeTop), shapeHeight_(shapeHeight) {
    const ImageGeometry& geo = job.geo;
    fa_ = formsOf(geo.a), fb_ = formsOf(geo.b), fc_ = formsOf(geo.c), fd_ = formsOf(geo.d);
    ox_ = (geo.tx + 0x8000) >> 16;
    oy_ = (geo.ty + 0x8000) >> 16;
    const int32_t width = job.p.width;
    columns_.resize(size_t(width));
    columnY_.resize(size_t(width));
    for (int32_t i = 0; i < width; ++i) {
      const int64_t x = offset(i, geo.a), y = offset(i, geo.b);
      const bool last = i == width - 1;
      // As the shapes: the last column always takes the large form.
      const bool aLarge = last ? geo.a != 0 : offset(i + 1, geo.a) - x == fa_.large;
      const bool bLarge = last ? geo.b != 0 : offset(i + 1, geo.b) - y == fb_.large;
      columns_[size_t(i)] =
          turned_ ? between(oy_ + y, bLarge ? fb_.large : fb_.small) : between(ox_ + x, aLarge ? fa_.large : fa_.small);
      columnY_[size_t(i)] = int32_t(y);
    }
  }

  ShapeResult run(uint32_t freeNodes, int64_t firstBandRows) {
    const ImageParams& p = job_.p;
    int64_t rowsLeft = firstBandRows;
    band_.samples.reserve(size_t(std::min<int64_t>(firstBandRows, p.height)) * size_t(p.width));
    bool ok = true;
    for (int64_t j = 0; j < p.height && ok; ++j) {
      if (rowsLeft == 0) {
        paintBand();
        rowsLeft = std::max<int64_t>(bandRows(job_, p.height - j, freeNodes), 1);
      }
      --rowsLeft;
      const ImageGeometry& geo = job_.geo;
      const bool lastRow = j == p.height - 1;
      const int64_t rowX = offset(j, geo.c), rowY = offset(j, geo.d);
      const bool cLarge = lastRow ? geo.c != 0 : offset(j + 1, geo.c) - rowX == fc_.large;
      const bool dLarge = lastRow ? geo.d != 0 : offset(j + 1, geo.d) - rowY == fd_.large;
      Slice s;
      s.offset = band_.samples.size();
      s.across = turned_ ? between(ox_ + rowX, cLarge ? fc_.large : fc_.small)
                         : between(oy_ + rowY, dLarge ? fd_.large : fd_.small);
      band_.samples.resize(s.offset + size_t(p.width));
      uint8_t* out = band_.samples.data() + s.offset;
      const int64_t stampTop = oy_ + rowY + shapeTop_;
      int32_t painted = 0;
      int32_t firstY = INT32_MAX, lastY = INT32_MIN;
      if (p.bits == 8 && !p.mask) {
        // Every sample paints; the columns' y offsets are monotone.
        while (s.end < p.width) {
          const uint32_t n = job_.reader.nextBytes(out + s.end, uint32_t(p.width - s.end));
          if (n == 0) {
            ok = false;
            break;
          }
          for (uint32_t k = 0; k < n; ++k) band_.used[out[size_t(s.end) + k]] = true;
          s.end += int32_t(n);
        }
        if (s.end > 0) {
          painted = s.end;
          firstY = std::min(columnY_[0], columnY_[size_t(s.end - 1)]);
          lastY = std::max(columnY_[0], columnY_[size_t(s.end - 1)]);
        }
      } else {
        for (int32_t i = 0; i < p.width; ++i) {
          uint8_t v;
          if (!job_.reader.next(&v)) {
            ok = false;
            break;
          }
          out[i] = v;
          s.end = i + 1;
          if (!job_.paints(v)) continue;
          band_.used[v] = true;
          ++painted;
          firstY = std::min(firstY, columnY_[size_t(i)]);
          lastY = std::max(lastY, columnY_[size_t(i)]);
        }
      }
      job_.reader.endRow();
      band_.samples.resize(s.offset + size_t(s.end));
      if (s.end > 0) band_.slices.push_back(s);
      if (painted > 0) {
        band_.top = int32_t(std::min<int64_t>(band_.top, stampTop + firstY));
        band_.bottom = int32_t(std::max<int64_t>(band_.bottom, stampTop + lastY + shapeHeight_ - 1));
      }
    }
    paintBand();
    return ok || !job_.reader.failed() ? ShapeResult::done : ShapeResult::failed;
  }

 private:
  void paintBand() {
    const raster::Bitmap bitmap = job_.bitmap();
    if (band_.empty() || !bitmap.words) return band_.clear();
    int32_t top = std::max(band_.top, 0), bottom = std::min(band_.bottom, bitmap.height - 1);
    RowRuns runs;
    if (place_.kind == ClipClass::partly && top <= bottom) clipRuns(job_.g.pool, job_.g.gs(), top, bottom, &runs);
    if (place_.kind == ClipClass::inside) {
      top = std::max(top, place_.top);
      bottom = std::min(bottom, place_.bottom);
      insideRun_.assign(1, {place_.left, place_.right});
    }
    if (top > bottom) return band_.clear();
    paints_.prepare(job_, band_.used);
    auto clipOf = [&](int32_t y) -> const std::vector<std::pair<int32_t, int32_t>>& {
      return place_.kind == ClipClass::inside ? insideRun_ : runs.rows[size_t(y - runs.top)];
    };
    auto rowsOf = [&](Interval r) { return Interval{std::max(r.lo, top), std::min(r.hi, bottom + 1)}; };
    if (!turned_) {
      // Each image row covers its own device rows, its samples lie along them.
      for (const Slice& s : band_.slices) {
        const Interval rows = rowsOf(s.across);
        const uint8_t* data = band_.samples.data() + s.offset;
        for (int32_t y = rows.lo; y < rows.hi; ++y) {
          RowPainter row(bitmap, paints_, y, clipOf(y));
          for (int32_t i = 0; i < s.end; ++i) {
            if (job_.paints(data[i]))
              row.add(data[i], columns_[size_t(i)]);
            else
              row.gap();
          }
        }
      }
    } else {
      // Each image column covers its own device rows; along them lie the
      // band's rows, one sample each.
      int32_t end = 0;
      for (const Slice& s : band_.slices) end = std::max(end, s.end);
      for (int32_t i = 0; i < end; ++i) {
        const Interval rows = rowsOf(columns_[size_t(i)]);
        for (int32_t y = rows.lo; y < rows.hi; ++y) {
          RowPainter row(bitmap, paints_, y, clipOf(y));
          for (const Slice& s : band_.slices) {
            if (i >= s.end) {
              row.gap();
              continue;
            }
            const uint8_t v = band_.samples[s.offset + size_t(i)];
            if (job_.paints(v))
              row.add(v, s.across);
            else
              row.gap();
          }
        }
      }
    }
    band_.clear();
  }

  ImageJob& job_;
  const ClipPlace& place_;
  bool turned_;
  int32_t shapeTop_, shapeHeight_;
  Forms fa_{}, fb_{}, fc_{}, fd_{};
  int64_t ox_ = 0, oy_ = 0;
  std::vector<Interval> columns_;  // upright: device columns of each image column; turned: device rows
  std::vector<int32_t> columnY_;   // each column's y offset from the row's (turned images)
  std::vector<std::pair<int32_t, int32_t>> insideRun_;
  Band band_;
  ValuePaints paints_;
};

}  // namespace

ShapeResult renderRows(ImageJob& job, const ClipPlace& place) {
  const ImageGeometry& geo = job.geo;
  const bool upright = geo.b == 0 && geo.c == 0, turned = !upright && geo.a == 0 && geo.d == 0;
  int32_t shapeTop = 0, shapeHeight = 0;
  if (!(upright || turned) || !shapeBox(geo, &shapeTop, &shapeHeight)) return ShapeResult::unsuitable;
  const uint32_t freeNodes = freeNodeCount(job.g.pool);
  const int64_t firstBand = bandRows(job, job.p.height, freeNodes);
  if (firstBand < 1) return ShapeResult::unsuitable;
  RowRenderer renderer(job, place, turned, shapeTop, shapeHeight);
  return renderer.run(freeNodes, firstBand);
}

}  // namespace graphics
