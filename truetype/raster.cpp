/*
 * Scan-converts an outline in 26.6 coordinates into a caller's band of 1-bit pixel rows, 32 pixels
 * per word, with column 0 at the box's left edge. build flattens each contour's quadratic splines
 * into directed line edges and computes the pixel box. render then clears the band, runs a row
 * pass that fills pixels whose centres lie inside under the nonzero winding rule, and, when
 * dropout control is asked for, runs a column pass that adds pixels for strokes too thin to hold a
 * centre. Both passes bucket edge crossings per scanline or column with a counting sort into the
 * shared counts_ and crossings_ buffers, so build must come before render.
 */
#include "truetype/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fonts::tt {

namespace {

// Integer division rounded toward minus infinity, where C++ rounds toward zero: floorDiv(-7, 2)
// gets q = -3 with remainder -1, the signs differ, so it returns -4. b must not be 0.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// First scanline whose centre (k * 64 + 32) is at or after v (26.6).
int64_t firstCentreAtOrAfter(int64_t v) { return -floorDiv(-(v - 32), 64); }

// Both ends are clamped by the callers to 0..width-1, with a <= b, so only words wa..wb are
// touched.
void setBits(uint32_t* row, int32_t a, int32_t b) {  // pixels a..b inclusive
  int32_t wa = a >> 5, wb = b >> 5;
  // ma keeps bits a&31..31 of the first word and mb keeps bits 0..b&31 of the last. For a = 3 and
  // b = 40, the first word gets bits 3..31 and the second gets bits 0..8, which is pixels 32..40.
  uint32_t ma = ~0u << (a & 31), mb = ~0u >> (31 - (b & 31));
  if (wa == wb) {
    row[wa] |= ma & mb;
    return;
  }
  row[wa] |= ma;
  for (int32_t w = wa + 1; w < wb; ++w) row[w] = ~0u;
  row[wb] |= mb;
}

bool bit(const uint32_t* row, int32_t x) { return (row[x >> 5] >> (x & 31)) & 1; }

// Whether the inside of the outline along one scanline (its crossings,
// sorted) meets the open interval (lo, hi), both 16.16.
template <class Crossing>
bool insideMeets(const Crossing* c, uint32_t n, int64_t lo, int64_t hi) {
  // Scans the sorted crossings as spans of nonzero winding and stops at the first span that
  // overlaps the interval.
  int32_t winding = 0;
  int64_t start = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t before = winding;
    winding += c[i].dir;
    if (before == 0 && winding != 0)
      start = c[i].at;
    else if (before != 0 && winding == 0 && start < hi && c[i].at > lo)
      return true;
  }
  return false;
}

// A dropout pixel p of a scanline belongs to a stub unless the stroke goes
// on across both neighbouring scanlines within a pixel of it.
template <class Crossing>
bool isStub(const Crossing* before, uint32_t nBefore, const Crossing* after, uint32_t nAfter, int64_t p) {
  // The interval runs from the left edge of pixel p - 1 to the right edge of pixel p + 1, in
  // 16.16. The pixel counts as a stub when either neighbouring line has no inside there.
  const int64_t lo = (p - 1) * 65536, hi = (p + 2) * 65536;
  return !insideMeets(before, nBefore, lo, hi) || !insideMeets(after, nAfter, lo, hi);
}

}  // namespace

void Raster::addLine(Vec a, Vec b) {
  if (a.x == b.x && a.y == b.y) return;
  // Once the cap is hit, later edges are dropped and the flag makes build report failure instead
  // of drawing a partial outline.
  if (edges_.size() >= kMaxEdges) {
    tooLarge_ = true;
    return;
  }
  // dir is +1 when the edge goes toward larger y and -1 otherwise. Horizontal edges are kept here,
  // but the row pass skips them.
  edges_.push_back({a.x, a.y, b.x, b.y, int8_t(b.y > a.y ? 1 : -1)});
}

// a and b are the on-curve ends and c is the control point.
void Raster::addQuadratic(Vec a, Vec c, Vec b) {
  double dx = double(a.x) - 2.0 * c.x + b.x, dy = double(a.y) - 2.0 * c.y + b.y;
  // For a quadratic, the midpoint's distance from the chord is |a - 2c + b| / 4 on each axis.
  double dev = std::max(std::fabs(dx), std::fabs(dy)) / 4.0;      // largest distance from the chord, 26.6
  // With n chords the error falls to dev / n², so n = ceil(sqrt(dev / 4)) keeps it within 4 units
  // (1/16 pixel). For a one-pixel bulge (dev = 64), that gives 4 chords, each within 64 / 16 = 4.
  // The cap of 128 bounds the edge count for huge curves.
  int n = dev <= 4.0 ? 1 : int(std::ceil(std::sqrt(dev / 4.0)));  // within 1/16 pixel
  n = std::min(n, 128);
  Vec prev = a;
  for (int i = 1; i < n; ++i) {
    double t = double(i) / n, u = 1.0 - t;
    Vec p{int32_t(std::lround(u * u * a.x + 2 * t * u * c.x + t * t * b.x)),
          int32_t(std::lround(u * u * a.y + 2 * t * u * c.y + t * t * b.y))};
    addLine(prev, p);
    prev = p;
  }
  addLine(prev, b);
}

// Returns false when a coordinate is too large or the edge cap is hit; the box is then left empty,
// so render draws nothing. An empty outline succeeds with an empty box.
bool Raster::build(const Outline& o) {
  edges_.clear();
  tooLarge_ = false;
  box_ = {};
  if (o.points.empty()) return true;
  int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
  for (const Vec& p : o.points) {
    // Any single out-of-range point rejects the whole outline before any edges are made.
    if (std::abs(p.x) > kMaxCoordinate || std::abs(p.y) > kMaxCoordinate) return false;
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  uint32_t first = 0;
  for (uint16_t lastIndex : o.ends) {
    uint32_t last = lastIndex;
    // An end past the points, or one below the previous contour's start, stops the walk: that
    // contour and all later ones are not drawn.
    if (last >= o.points.size() || last < first) break;
    uint32_t n = last - first + 1;
    auto pt = [&](uint32_t i) { return o.points[first + (i % n)]; };
    auto on = [&](uint32_t i) { return o.onCurve[first + (i % n)] & 1; };
    // The sum is taken in 64 bits so coordinates near the 32-bit limits cannot overflow, and >> 1
    // rounds halves toward minus infinity.
    auto mid = [](Vec a, Vec b) { return Vec{int32_t((int64_t(a.x) + b.x) >> 1), int32_t((int64_t(a.y) + b.y) >> 1)}; };
    // Start at an on-curve point, or at the middle of two off-curve ones;
    // walk the other points in order and close back to the start.
    Vec start;
    uint32_t from, count;
    // If point 0 is off-curve but the last point is on-curve, the walk starts at the last point
    // and covers points 0..n-2. If every point is off-curve, it starts at the implied midpoint of
    // the last and first points and covers all n.
    if (on(0))
      start = pt(0), from = 1, count = n - 1;
    else if (on(n - 1))
      start = pt(n - 1), from = 0, count = n - 1;
    else
      start = mid(pt(n - 1), pt(0)), from = 0, count = n;
    Vec cur = start, control{};
    bool haveControl = false;
    for (uint32_t k = 0; k < count; ++k) {
      Vec p = pt(from + k);
      if (on(from + k)) {
        if (haveControl)
          addQuadratic(cur, control, p);
        else
          addLine(cur, p);
        cur = p, haveControl = false;
      } else if (haveControl) {
        // Two off-curve points in a row imply an on-curve point halfway between them, which ends
        // one curve and starts the next.
        Vec m = mid(control, p);
        addQuadratic(cur, control, m);
        cur = m, control = p;
      } else {
        control = p, haveControl = true;
      }
    }
    // Closes the contour, so every contour adds a closed loop of edges and windings balance on
    // each scanline.
    if (haveControl)
      addQuadratic(cur, control, start);
    else
      addLine(cur, start);
    first = last + 1;
  }
  if (tooLarge_) return false;
  // The minimum is floored and the maximum is ceiled to whole pixels: x from -10 to 130 gives x0 =
  // -1 and x1 = 3 (130 / 64 rounded up).
  box_ = {int32_t(floorDiv(minX, 64)), int32_t(floorDiv(minY, 64)), int32_t(-floorDiv(-int64_t(maxX), 64)),
          int32_t(-floorDiv(-int64_t(maxY), 64))};
  // An outline whose points all share x = 128 gets x0 = x1 = 2, so x1 becomes 3 and one column
  // exists for dropout pixels.
  if (box_.x1 == box_.x0 && !edges_.empty()) ++box_.x1;  // a zero-width glyph may still get dropout pixels
  if (box_.y1 == box_.y0 && !edges_.empty()) ++box_.y1;
  return true;
}

void Raster::render(int32_t row0, int32_t rows, uint32_t* words, uint32_t wordsPerRow, Dropout dropout) {
  if (rows <= 0 || wordsPerRow == 0 || !words) return;
  // The whole band is cleared first, at 4 bytes per word, so rows outside the glyph and an empty
  // glyph still come back blank.
  std::memset(words, 0, size_t(rows) * wordsPerRow * 4);
  if (box_.empty()) return;
  rowPass(row0, rows, words, wordsPerRow, dropout);
  // The column pass runs after the row pass because it reads the pixels the row pass set to avoid
  // doubling them.
  if (dropout != Dropout::none) columnPass(row0, rows, words, wordsPerRow, dropout);
}

// Row pass: spans between crossings of each row's centre line, then the
// dropout pixels of spans that hold no centre.
void Raster::rowPass(int32_t row0, int32_t rows, uint32_t* words, uint32_t wordsPerRow, Dropout dropout) {
  const int32_t width = box_.width();
  // Crossings of the band's scanlines and of the one on either side (the
  // stub test looks at the neighbours): list i is scanline row0 - 1 + i.
  const int32_t firstLine = row0 - 1, lines = rows + 2;
  // Counting sort: the first walk over the edges counts crossings per line into counts_[i + 1],
  // the prefix sum turns counts_[i] into the start of line i's slice, and the second walk fills
  // the slices.
  counts_.assign(size_t(lines) + 1, 0);
  auto forEachCrossing = [&](auto&& visit) {
    for (const Edge& e : edges_) {
      if (e.y0 == e.y1) continue;
      const bool down = e.y1 > e.y0;
      int64_t xa = down ? e.x0 : e.x1, ya = down ? e.y0 : e.y1, xb = down ? e.x1 : e.x0, yb = down ? e.y1 : e.y0;
      // An edge covers scanlines whose centres lie in [ya, yb). The end is exclusive, so a vertex
      // shared by two edges, with its centre exactly on the vertex, is counted once, by the edge
      // starting there.
      int64_t r0 = std::max<int64_t>(firstCentreAtOrAfter(ya), firstLine);
      int64_t r1 = std::min<int64_t>(firstCentreAtOrAfter(yb), int64_t(firstLine) + lines);  // exclusive
      for (int64_t r = r0; r < r1; ++r) {
        int64_t yc = r * 64 + 32;
        // Shifting a 26.6 value left by 10 gives 16.16. For the edge (0,0) to (64,128) at yc = 32,
        // x = floor(32 × 64 × 1024 / 128) = 16384, a quarter pixel.
        int64_t x = (xa << 10) + floorDiv(((yc - ya) * (xb - xa)) << 10, yb - ya);
        visit(uint32_t(r - firstLine), x, e.dir);
      }
    }
  };
  forEachCrossing([&](uint32_t r, int64_t, int32_t) { ++counts_[r + 1]; });
  for (int32_t r = 0; r < lines; ++r) counts_[r + 1] += counts_[r];
  crossings_.resize(counts_[lines]);
  {
    // fill holds a running write position per line, starting at each slice's start.
    std::vector<uint32_t> fill(counts_.begin(), counts_.end() - 1);
    forEachCrossing([&](uint32_t r, int64_t x, int32_t dir) { crossings_[fill[r]++] = {x, dir}; });
  }
  for (int32_t i = 0; i < lines; ++i)
    std::sort(crossings_.data() + counts_[i], crossings_.data() + counts_[i + 1],
              [](const Crossing& a, const Crossing& b) { return a.at < b.at; });
  auto line = [&](int32_t i) { return crossings_.data() + counts_[i]; };
  auto lineCount = [&](int32_t i) { return counts_[i + 1] - counts_[i]; };
  struct Gap {
    int32_t left, right, pick;
  };
  std::vector<Gap> gaps;
  for (int32_t r = 0; r < rows; ++r) {
    // List 0 is the scanline above the band, so row r is list r + 1, with lists r and r + 2 as its
    // neighbours.
    const int32_t li = r + 1;  // this row's list
    Crossing* c = line(li);
    uint32_t n = lineCount(li);
    uint32_t* row = words + size_t(r) * wordsPerRow;
    gaps.clear();
    int32_t winding = 0;
    int64_t left = 0;
    for (uint32_t i = 0; i < n; ++i) {
      int32_t before = winding;
      winding += c[i].dir;
      if (before == 0 && winding != 0) left = c[i].at;
      if (before != 0 && winding == 0) {
        int64_t right = c[i].at;
        // Pixel centres x + 0.5 within [left, right], in 16.16.
        int64_t first = -floorDiv(-(left - 32768), 65536), last = floorDiv(right - 32768, 65536);
        // A span from 1.3 to 3.6 pixels gives first = 1 and last = 3, so pixels 1..3 are set
        // because their centres lie inside. A span from 2.1 to 2.4 gives first = 2 and last = 1,
        // which is empty and so becomes a dropout candidate.
        if (first <= last) {
          int64_t a = std::max<int64_t>(first - box_.x0, 0), b = std::min<int64_t>(last - box_.x0, width - 1);
          if (a <= b) setBits(row, int32_t(a), int32_t(b));
        } else if (dropout != Dropout::none) {
          // The dropout pixel is the one holding the span's midpoint: for 2.1..2.4 that is pixel
          // 2.
          int64_t pick = floorDiv((left + right) / 2, 65536);
          if (dropout == Dropout::withoutStubs &&
              isStub(line(li - 1), lineCount(li - 1), line(li + 1), lineCount(li + 1), pick))
            continue;
          // left and right are the pixels on either side of the gap (last and first), stored
          // relative to the box.
          gaps.push_back({int32_t(last - box_.x0), int32_t(first - box_.x0), int32_t(pick - box_.x0)});
        }
      }
    }
    // Gaps are resolved only after every span of the row is set, so a span found later can still
    // make a gap's neighbour lit and suppress its dropout pixel.
    for (const Gap& g : gaps) {
      bool leftOn = g.left >= 0 && g.left < width && bit(row, g.left);
      bool rightOn = g.right >= 0 && g.right < width && bit(row, g.right);
      // The dropout pixel is set only when neither neighbouring pixel is already on, and only if
      // it lies inside the box.
      if (!leftOn && !rightOn && g.pick >= 0 && g.pick < width) row[g.pick >> 5] |= 1u << (g.pick & 31);
    }
  }
}

// Column pass: only dropout pixels, for strokes thinner than a pixel that
// run along the rows.
void Raster::columnPass(int32_t row0, int32_t rows, uint32_t* words, uint32_t wordsPerRow, Dropout dropout) {
  const int32_t cols = box_.width();
  // Edges lying wholly more than a pixel outside the band are skipped, since they can only affect
  // rows the band does not hold.
  const int64_t bandTop = int64_t(row0) * 64 - 64, bandBottom = (int64_t(row0) + rows) * 64 + 64;
  counts_.assign(size_t(cols) + 1, 0);
  auto forEachCrossing = [&](auto&& visit) {
    for (const Edge& e : edges_) {
      if (e.x0 == e.x1) continue;
      if (std::max(e.y0, e.y1) < bandTop || std::min(e.y0, e.y1) > bandBottom) continue;
      const bool right = e.x1 > e.x0;
      int64_t ya = right ? e.y0 : e.y1, xa = right ? e.x0 : e.x1, yb = right ? e.y1 : e.y0, xb = right ? e.x1 : e.x0;
      // Columns are clamped to the box, and as with rows, a centre on an edge's right end belongs
      // to the next edge.
      int64_t c0 = std::max<int64_t>(firstCentreAtOrAfter(xa), box_.x0);
      int64_t c1 = std::min<int64_t>(firstCentreAtOrAfter(xb), box_.x1);
      for (int64_t c = c0; c < c1; ++c) {
        int64_t xc = c * 64 + 32;
        int64_t y = (ya << 10) + floorDiv(((xc - xa) * (yb - ya)) << 10, xb - xa);
        // Here dir is +1 when the edge goes toward larger x, whatever the edge's own dir.
        visit(uint32_t(c - box_.x0), y, right ? 1 : -1);
      }
    }
  };
  forEachCrossing([&](uint32_t c, int64_t, int32_t) { ++counts_[c + 1]; });
  for (int32_t c = 0; c < cols; ++c) counts_[c + 1] += counts_[c];
  crossings_.resize(counts_[cols]);
  {
    std::vector<uint32_t> fill(counts_.begin(), counts_.end() - 1);
    forEachCrossing([&](uint32_t c, int64_t y, int32_t dir) { crossings_[fill[c]++] = {y, dir}; });
  }
  // Rows outside the band read as unset.
  auto isSet = [&](int32_t col, int64_t rowAbs) {
    int64_t r = rowAbs - row0;
    if (r < 0 || r >= rows) return false;
    return bit(words + size_t(r) * wordsPerRow, col);
  };
  for (int32_t col = 0; col < cols; ++col)
    std::sort(crossings_.data() + counts_[col], crossings_.data() + counts_[col + 1],
              [](const Crossing& a, const Crossing& b) { return a.at < b.at; });
  // Columns outside the box have no crossings.
  auto line = [&](int32_t col) { return col < 0 || col >= cols ? nullptr : crossings_.data() + counts_[col]; };
  auto lineCount = [&](int32_t col) { return col < 0 || col >= cols ? 0u : counts_[col + 1] - counts_[col]; };
  for (int32_t col = 0; col < cols; ++col) {
    Crossing* c = line(col);
    uint32_t n = lineCount(col);
    int32_t winding = 0;
    int64_t top = 0;
    for (uint32_t i = 0; i < n; ++i) {
      int32_t before = winding;
      winding += c[i].dir;
      if (before == 0 && winding != 0) top = c[i].at;
      // Only the end of an inside span, where winding returns to zero, is handled.
      if (before == 0 || winding != 0) continue;
      int64_t bottom = c[i].at;
      int64_t first = -floorDiv(-(top - 32768), 65536), last = floorDiv(bottom - 32768, 65536);
      if (first <= last) continue;  // the row pass covered it
      // A pixel already set just above or below the gap, whether by the row pass or by an earlier
      // column, already covers the stroke.
      if (isSet(col, last) || isSet(col, first)) continue;
      const int64_t middle = floorDiv((top + bottom) / 2, 65536);
      if (dropout == Dropout::withoutStubs &&
          isStub(line(col - 1), lineCount(col - 1), line(col + 1), lineCount(col + 1), middle))
        continue;
      // Converted from an absolute row to a band row; a pick outside the band is dropped.
      int64_t pick = middle - row0;
      if (pick >= 0 && pick < rows) words[size_t(pick) * wordsPerRow + (col >> 5)] |= 1u << (col & 31);
    }
  }
}

}  // namespace fonts::tt
