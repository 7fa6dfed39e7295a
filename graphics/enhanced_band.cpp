// Band rendering: crossing records per row, row filling with dithering, and
// the thin-feature pass.
#include "graphics/enhanced_band.h"

#include <algorithm>
#include <cstdlib>

namespace graphics::enhanced {

namespace {

constexpr int32_t kUnit = 65536;
constexpr int kMaxColumn = 16383;
constexpr int32_t kOpenEnd = 0x7FFFFFFF;  // lo of the record after a row's last

int16_t column(int64_t x) { return int16_t(std::clamp<int64_t>((x + 0x8000) >> 16, 0, kMaxColumn)); }

Table makeIdentity() {
  Table t{};
  for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(i);
  return t;
}
const Table kIdentity = makeIdentity();

// Position of a segment's line at x (16.16), as y.
int64_t yAtX(const Segment& s, int64_t x) {
  const int64_t dx = int64_t(s.x1) - s.x0;
  if (dx == 0) return s.y0;
  return s.y0 + (int64_t(s.y1) - s.y0) * (x - s.x0) / dx;
}

bool push(BandWork& w, int row, const Record& r, int first, int capacity, int& used) {
  if (used >= capacity) return false;
  Record& slot = w.records[size_t(used)];
  slot = r;
  const size_t bucket = size_t(row - first);
  slot.next = w.heads[bucket];
  w.heads[bucket] = used++;
  ++w.counts[bucket];
  return true;
}

// The records of one row being filled.
struct RowFiller {
  const BandJob& job;
  int64_t& accumulator;  // A: carried from row to row
  int64_t y;

  int top = 0, bottom = 0;  // winding counts on the top and bottom line

  static bool inside(int count) { return count != 0; }
  void update(int& count, const Record& r) const {
    if (job.rule == FillRule::evenOdd)
      count ^= 1;
    else
      count += (r.flags & kDownward) ? 1 : -1;
  }
  void updateTop(const Record& r) {
    if (!(r.flags & kMissTop)) update(top, r);
  }
  void updateBottom(const Record& r) {
    if (!(r.flags & kMissBottom)) update(bottom, r);
  }

  void paint(int64_t x0, int64_t x1) const { job.canvas.run(y, x0, x1); }

  // Density (0..65535) at a position p (0..65535 of the row) for the line
  // that is inside.
  int64_t density(const Table& t, int64_t p) const {
    const int64_t v = inside(top) ? p : 65535 - p;
    const int index = v < 1 ? 0 : v >= kUnit ? 255 : int(v >> 8);
    return int64_t(t[size_t(index)]) * 257;
  }

  // Columns from..to, the edge at position p (0..65535) moving by step per
  // column: each column gets its share of the covered part of the row.
  void dither(const Table& t, int64_t from, int64_t to, int64_t p, int64_t step) {
    const int64_t limit = inside(top) ? 65535 : kUnit;
    for (int64_t x = from; x <= to; ++x, p += step) {
      const int64_t d = density(t, p);
      if (accumulator + d >= limit) {
        job.canvas.pixel(x, y);
        accumulator += d - 65535;
      } else {
        accumulator += d;
      }
    }
  }

  void fill(const Record* recs, int n) {
    const Table& sloped = *job.density;
    const Table& flat = job.flatIdentity ? kIdentity : sloped;
    int64_t c = -16384;
    int64_t q = 0;  // position of the last flat record
    for (int i = 0; i < n; ++i) {
      const Record& r = recs[i];
      const int64_t lo = std::min(r.topX, r.bottomX), hi = std::max(r.topX, r.bottomX);
      const int64_t loNext = i + 1 < n ? std::min(recs[i + 1].topX, recs[i + 1].bottomX) : kOpenEnd;
      if (r.slope == 0) q = r.position;

      // Overlapping records: their columns are painted whatever the counts.
      if (c > std::min(lo, loNext) || loNext < hi) {
        const int64_t before = std::min(lo, loNext);
        if (loNext < hi && c < before) {
          if (inside(top)) paint(c, before - 1);
          c = before;
        }
        paint(c, hi - 1);
        c = hi;
        accumulator = 32768;
        updateTop(r);
        updateBottom(r);
        continue;
      }

      // The gap before the record.
      if (c < lo) {
        if (!job.showMode && lo - c >= 41 && q >= 1 && inside(top) != inside(bottom)) {
          accumulator = density(flat, 4 * q) * lo % 65535;
          dither(flat, c, lo - 1, 4 * q, 0);
        } else if (inside(top)) {
          paint(c, lo - 1);
        }
        c = lo;
        accumulator = inside(top) ? kUnit : 0;
      }

      // The line the edge reaches at its left end first.
      if (r.slope < 0)
        updateBottom(r);
      else
        updateTop(r);

      if (hi > lo && inside(top) && inside(bottom)) {
        // Inside on both lines (an edge within the region, as with nested
        // subpaths under the winding rule): its columns are inside too.
        paint(lo, hi - 1);
        accumulator = kUnit;
      } else if (hi > lo && inside(top) != inside(bottom)) {
        if (4 * std::abs(int32_t(r.slope)) < 16385) {
          const Table& t = r.slope == 0 ? flat : sloped;
          if (r.slope == 0 && hi - lo >= 41 && !job.showMode)
            accumulator = density(t, 4 * int64_t(r.position)) * lo % 65535;
          dither(t, lo, hi - 1, 4 * int64_t(r.position), 4 * int64_t(r.slope));
        } else {
          // A steep edge: the columns on the inside of its middle crossing.
          const int64_t m = r.middle;
          const bool leftSide = (inside(bottom) && r.slope > 0) || (inside(top) && r.slope < 0);
          bool lastPainted;
          if (leftSide) {
            paint(lo, std::min(m, hi) - 1);
            lastPainted = m >= hi;
          } else {
            paint(std::max(m, lo), hi - 1);
            lastPainted = m <= hi - 1;
          }
          accumulator = lastPainted ? kUnit : 0;
        }
      }
      c = hi;

      if (r.slope < 0)
        updateTop(r);
      else
        updateBottom(r);
    }
  }
};

bool recordKeyLess(const Record& a, const Record& b) {
  if (a.topX != b.topX) return a.topX < b.topX;
  if (a.bottomX != b.bottomX) return a.bottomX < b.bottomX;
  return a.slope < b.slope;
}

// Builds the band's records; false when they do not fit with room left to
// sort the fullest row.
bool build(BandWork& w, const std::vector<Segment>& segments, int first, int last, int32_t threshold) {
  const int64_t rows = int64_t(last) - first + 1;
  if (rows >= kWorkUnits) return false;
  const int capacity = int((kWorkUnits - rows) * 8 / 12);
  w.heads.assign(size_t(rows), -1);
  w.counts.assign(size_t(rows), 0);
  if (w.records.size() < size_t(kMaxRecords)) w.records.resize(size_t(kMaxRecords));
  w.used = 0;
  for (const Segment& s : segments)
    if (!addRecords(w, s, first, last, capacity, threshold)) return false;
  const int fullest = rows ? *std::max_element(w.counts.begin(), w.counts.end()) : 0;
  return capacity - w.used > fullest;
}

bool renderRows(BandWork& w, const BandJob& job, const std::vector<Segment>& segments, int first, int last) {
  for (;;) {
    if (!build(w, segments, first, last, job.threshold)) {
      if (int64_t(last) - first < 5) return false;  // too dense even in a few rows
      const int mid = int((int64_t(first) + last) >> 1);
      if (!renderRows(w, job, segments, first, mid)) return false;
      first = mid + 1;
      continue;
    }
    if (w.sorted.size() < size_t(kMaxRecords)) w.sorted.resize(size_t(kMaxRecords));
    for (int row = first; row <= last; ++row) {
      const size_t bucket = size_t(row - first);
      int n = 0;
      for (int32_t i = w.heads[bucket]; i >= 0 && n < w.counts[bucket]; i = w.records[size_t(i)].next)
        w.sorted[size_t(n++)] = w.records[size_t(i)];
      if (n == 0) continue;
      std::sort(w.sorted.begin(), w.sorted.begin() + n, recordKeyLess);
      RowFiller filler{job, w.accumulator, row};
      filler.fill(w.sorted.data(), n);
    }
    return true;
  }
}

}  // namespace

void Canvas::pixel(int64_t x, int64_t y) const {
  if (x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height) return;
  uint32_t& word = bitmap.row(int32_t(y))[x >> 5];
  const uint32_t bit = 1u << (x & 31);
  word = white ? word & ~bit : word | bit;
}

void Canvas::run(int64_t y, int64_t x0, int64_t x1) const {
  if (y < 0 || y >= bitmap.height) return;
  x0 = std::max<int64_t>(x0, 0);
  x1 = std::min<int64_t>(x1, int64_t(bitmap.width) - 1);
  if (x0 > x1) return;
  const raster::PaintSource paint{white ? raster::PaintMode::white : raster::PaintMode::black};
  raster::paintRun(bitmap, paint, int32_t(y), int32_t(x0), int32_t(x1));
}

bool addRecords(BandWork& w, const Segment& s, int first, int last, int capacity, int32_t threshold) {
  if (s.y0 == s.y1) {
    // A horizontal edge inside a row marks where the row is cut; on a row
    // boundary it changes nothing.
    const int32_t f = s.y0 & 0xFFFF;
    const int row = s.y0 >> 16;
    if (f == 0 || row < first || row > last) return true;
    Record r;
    r.topX = column(s.x0);
    r.bottomX = column(s.x1);
    r.flags = kMissTop | kMissBottom;
    r.position = int16_t(f < threshold ? 0 : f > kUnit - threshold ? 16383 : f >> 2);
    r.middle = r.topX;
    return push(w, row, r, first, capacity, w.used);
  }
  const bool down = s.y1 > s.y0;
  const int64_t xt = down ? s.x0 : s.x1, yt = down ? s.y0 : s.y1;
  const int64_t xb = down ? s.x1 : s.x0, yb = down ? s.y1 : s.y0;
  const int64_t dx = xb - xt, dy = yb - yt;
  int16_t slope;
  if (std::abs(dx) < kUnit / 8)
    slope = 16383;  // practically vertical
  else if (dy >= std::abs(dx))
    slope = dx > 0 ? 16383 : -16384;
  else
    slope = int16_t((dy << 14) / dx);
  const bool shallow = std::abs(dx) >= kUnit / 8 && dy < std::abs(dx);
  auto xAtY = [&](int64_t y) { return xt + dx * (std::clamp(y, yt, yb) - yt) / dy; };

  const int from = int(std::max<int64_t>(yt >> 16, first));
  const int to = int(std::min<int64_t>((yb - 1) >> 16, last));
  for (int row = from; row <= to; ++row) {
    const int64_t topLine = int64_t(row) << 16, bottomLine = topLine + kUnit;
    Record r;
    r.flags = uint8_t((down ? kDownward : 0) | (yt > topLine ? kMissTop : 0) | (yb < bottomLine ? kMissBottom : 0));
    r.topX = column((r.flags & kMissTop) ? xt : xAtY(topLine));
    r.bottomX = column((r.flags & kMissBottom) ? xb : xAtY(bottomLine));
    r.slope = slope;
    r.middle = column(xAtY(topLine + kUnit / 2));
    if (shallow) {
      const Segment line{int32_t(xt), int32_t(yt), int32_t(xb), int32_t(yb)};
      const int64_t y = yAtX(line, int64_t(std::min(r.topX, r.bottomX)) << 16);
      r.position = int16_t(std::clamp<int64_t>((y - topLine) >> 2, 0, 16383));
    } else {
      r.position = r.middle;
    }
    if (!push(w, row, r, first, capacity, w.used)) return false;
  }
  return true;
}

bool renderBand(BandWork& w, const BandJob& job, const std::vector<Segment>& segments, int first, int last) {
  w.accumulator = 0;
  return first > last || !job.density || renderRows(w, job, segments, first, last);
}

void sampleThin(BandWork& w, const Segment& s) {
  if (w.thinOverflow) return;
  const int64_t lo = std::min(s.x0, s.x1), hi = std::max(s.x0, s.x1);
  // First column whose centre c + 1/2 is at or right of lo.
  int64_t c = (lo - 0x8000 + 0xFFFF) >> 16;
  for (int64_t centre = (c << 16) + 0x8000; centre < hi; centre += kUnit) {
    if (w.thin.size() >= size_t(kMaxThinPoints)) {
      w.thinOverflow = true;
      return;
    }
    w.thin.push_back({int32_t(centre), int32_t(yAtX(s, centre))});
  }
}

void thinFeaturePass(BandWork& w, const Canvas& canvas) {
  if (w.thinOverflow || w.thin.size() >= size_t(kMaxThinPoints)) return;
  std::sort(w.thin.begin(), w.thin.end(),
            [](const ThinPoint& a, const ThinPoint& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  for (size_t k = 0; k + 1 < w.thin.size(); k += 2) {
    const ThinPoint a = w.thin[k], b = w.thin[k + 1];
    const int64_t gap = int64_t(b.y) - a.y;
    if (gap > 0 && gap < 2 * kUnit) canvas.pixel(a.x >> 16, (int64_t(a.y) + b.y + 1) >> 17);
  }
}

}  // namespace graphics::enhanced
