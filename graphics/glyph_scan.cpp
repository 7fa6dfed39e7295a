// The glyph scan converter: edge records per scanline direction, an active
// set re-sorted by exchange passes at every scanline, the span rule at pixel
// centres and the dropout rule for strokes that cover no centre.
#include "graphics/glyph_scan.h"

#include <algorithm>
#include <cstdlib>

namespace graphics {

namespace {

// Half a pixel in 16.16. rounded() uses it to round to the nearest pixel, and the span rule uses
// it to place samples at pixel centres.
constexpr int32_t kHalf = 0x8000;
// Start value of lastPainted, far enough left that the first dropout of a scanline never counts as
// next to a painted pixel.
constexpr int32_t kNothingPainted = -32768;
// Dropout limit used when no edge lies to the right of the span, so only lastPainted can block the
// pixel.
constexpr int32_t kNoLimit = 32767;
// The next edge must lie more than this past the span's right edge before its rounded position
// limits the dropout pixel.
constexpr int32_t kLimitGap = 3277;  // 0.05 pixel
// Caps the curve recursion, so one curve gives at most 2^10 = 1024 line pieces.
constexpr int kMaxCurveDepth = 10;

// 16.16 to the nearest whole pixel, halves rounding up through the floor of the arithmetic shift:
// 0x18000 (1.5) gives 2, and -0x8000 (-0.5) gives 0.
int32_t rounded(int32_t v) { return int32_t((int64_t(v) + kHalf) >> 16); }

// The largest distance of the two control points from the chord, squared
// in pixels (a rough bound is enough for the half-pixel tolerance).
bool flatEnough(const int64_t* p) {
  // p holds start (p[0], p[1]), the two controls (p[2]..p[5]) and end (p[6], p[7]); distances are
  // measured from the chord start to end.
  const int64_t dx = p[6] - p[0], dy = p[7] - p[1];
  const double len2 = double(dx) * double(dx) + double(dy) * double(dy);
  auto dist2 = [&](int64_t x, int64_t y) {
    const double ex = double(x - p[0]), ey = double(y - p[1]);
    // A chord this short (squared length at most 2 × 65536 in 16.16 units, well under a hundredth
    // of a pixel) has no usable direction, so the plain distance from the start point is used.
    if (len2 <= 2.0 * 65536.0) return ex * ex + ey * ey;  // a chord that is a point
    const double cross = ex * double(dy) - ey * double(dx);
    return cross * cross / len2;
  };
  // Half a pixel squared in 16.16 units, compared against squared distances, so no square root is
  // needed.
  const double tol = double(kHalf) * double(kHalf);
  return dist2(p[2], p[3]) <= tol && dist2(p[4], p[5]) <= tol;
}

// Splits the cubic at t = 1/2 until each piece is flat or the depth cap is reached. It appends
// only the end point of each piece, so the caller's current point supplies the start of the first
// line.
void subdivide(const int64_t* p, int depth, std::vector<int32_t>& out) {
  if (depth >= kMaxCurveDepth || flatEnough(p)) {
    out.push_back(int32_t(p[6]));
    out.push_back(int32_t(p[7]));
    return;
  }
  int64_t l[8], r[8];
  for (int c = 0; c < 2; ++c) {
    const int64_t p0 = p[c], p1 = p[2 + c], p2 = p[4 + c], p3 = p[6 + c];
    const int64_t a = (p0 + p1) / 2, b = (p1 + p2) / 2, d = (p2 + p3) / 2;
    const int64_t e = (a + b) / 2, f = (b + d) / 2, m = (e + f) / 2;
    l[c] = p0;
    l[2 + c] = a;
    l[4 + c] = e;
    l[6 + c] = m;
    r[c] = m;
    r[2 + c] = f;
    r[4 + c] = d;
    r[6 + c] = p3;
  }
  // The left half goes before the right, so out holds the points in curve order.
  subdivide(l, depth + 1, out);
  subdivide(r, depth + 1, out);
}

}  // namespace

// a is the coordinate across the scanlines and b the one along the sweep (x and y for rows;
// buildEdges swaps them for columns). Endpoints are rounded to pixel boundaries. Scanline k
// samples at k + 0.5, so the edge covers scanlines start .. start + count - 1. Only the row pass
// grows the raw box.
bool GlyphScanner::addEdge(int32_t a0, int32_t b0, int32_t a1, int32_t b1, bool rows) {
  const int32_t A0 = rounded(a0), A1 = rounded(a1), B0 = rounded(b0), B1 = rounded(b1);
  if (rows) {
    // Scanline B samples at B + 0.5, so the last scanline reached is max - 1.
    const int32_t ylo = std::min(B0, B1), yhi = std::max(B0, B1) - 1;
    const int32_t xlo = std::min(A0, A1), xhi = std::max(A0, A1) - 1;
    if (!boxSeen_) {
      // A vertical edge gives xhi = xlo - 1; the max keeps the first box from being inverted.
      rawBox_ = {xlo, ylo, std::max(xlo, xhi), std::max(ylo, yhi)};
      boxSeen_ = true;
    }
    rawBox_.x0 = std::min(rawBox_.x0, xlo);
    rawBox_.x1 = std::max(rawBox_.x1, xhi);
    rawBox_.y0 = std::min(rawBox_.y0, ylo);
    rawBox_.y1 = std::max(rawBox_.y1, yhi);
  }
  // An edge that rounds flat crosses no sample centre. It still widens the box above, but no
  // record is made.
  if (B0 == B1) return true;
  // The false result becomes limitcheck in prepare or render.
  if (int(edges_.size()) >= kMaxEdges) return false;
  EdgeRec e;
  const int32_t start = std::min(B0, B1);
  if (start < -32768 || start > 32767 || std::abs(B1 - B0) > 32767) return true;  // out of range: no pixels
  e.start = int16_t(start);
  e.count = int16_t(std::abs(B1 - B0));
  // Step across per scanline in 16.16, clamped to int32. A line from (0, 0) to (2, 4) pixels gives
  // 131072 × 65536 / 262144 = 32768, half a pixel per row.
  e.step = int32_t(std::clamp<int64_t>((int64_t(a1) - a0) * 65536 / (int64_t(b1) - b0), INT32_MIN, INT32_MAX));
  // Distance along the sweep from b0 to the first sample centre. It is negative when the edge runs
  // upward, because b0 is then the lower end; the step's sign makes up for that.
  const int64_t across = int64_t(start) * 65536 + kHalf - b0;
  const int64_t mag = (std::llabs(across) * std::llabs(int64_t(e.step))) >> 16;
  // The magnitude is truncated toward zero and the sign applied afterwards. With a0 = b0 = 0,
  // start 0 and step 32768, across is 32768 and the position is 16384, a quarter pixel at y = 0.5.
  const int64_t product = (across < 0) != (e.step < 0) ? -mag : mag;
  e.position = int32_t(std::clamp<int64_t>(a0 + product, INT32_MIN, INT32_MAX));
  // 1 for an edge running toward larger b, 2 for the opposite; spanRule counts these as +1 and -1.
  e.direction = B1 > B0 ? 1 : 2;
  edges_.push_back(e);
  return true;
}

// Walks the outline, keeping the current point (cx, cy) and the subpath start (sx, sy). open marks
// a subpath with segments, which close() shuts with an edge back to its start. False only when
// addEdge reaches kMaxEdges.
bool GlyphScanner::buildEdges(bool rows) {
  edges_.clear();
  const std::vector<GlyphNode>& nodes = *outline_;
  int32_t cx = 0, cy = 0, sx = 0, sy = 0;
  bool open = false;
  auto edge = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return rows ? addEdge(x0, y0, x1, y1, true) : addEdge(y0, x0, y1, x1, false);
  };
  auto close = [&]() {
    // No closing edge is added when the subpath has no segments or already ends at its start.
    bool ok = !open || (cx == sx && cy == sy) || edge(cx, cy, sx, sy);
    cx = sx;
    cy = sy;
    open = false;
    return ok;
  };
  for (size_t i = 0; i < nodes.size(); ++i) {
    const GlyphNode& n = nodes[i];
    switch (n.kind) {
      case kGlyphMove:
        // A move closes the previous subpath first.
        if (!close()) return false;
        cx = sx = n.x;
        cy = sy = n.y;
        break;
      case kGlyphLine:
        if (!edge(cx, cy, n.x, n.y)) return false;
        cx = n.x;
        cy = n.y;
        open = true;
        break;
      case kGlyphCurve: {
        if (i + 2 >= nodes.size()) return true;
        const int64_t p[8] = {
            cx, cy, nodes[i].x, nodes[i].y, nodes[i + 1].x, nodes[i + 1].y, nodes[i + 2].x, nodes[i + 2].y};
        flat_.clear();
        subdivide(p, 0, flat_);
        // flat_ holds x, y pairs; each one becomes a line edge from the current point.
        for (size_t k = 0; k + 1 < flat_.size(); k += 2) {
          if (!edge(cx, cy, flat_[k], flat_[k + 1])) return false;
          cx = flat_[k];
          cy = flat_[k + 1];
        }
        // Skips the other two nodes of the curve.
        i += 2;
        open = true;
        break;
      }
      case kGlyphClose:
        if (!close()) return false;
        break;
      default: break;
    }
  }
  // Closes a final subpath that has no kGlyphClose.
  return close();
}

// Keeps only a pointer to outline, and render builds the column edges from it later, so the vector
// must outlive the render call.
GlyphScanStatus GlyphScanner::prepare(const std::vector<GlyphNode>& outline) {
  outline_ = &outline;
  boxSeen_ = false;
  rawBox_ = {};
  if (!buildEdges(true)) {
    box_ = {};
    return GlyphScanStatus::limitcheck;
  }
  // With no edge seen the box stays empty, and render then paints nothing.
  box_ = boxSeen_ ? GlyphBox{rawBox_.x0 - 1, rawBox_.y0 - 1, rawBox_.x1 + 1, rawBox_.y1 + 1} : GlyphBox{};
  return GlyphScanStatus::ok;
}

// ORs pixels first..last of an outline row into the canvas, after translating by the canvas origin
// and cutting to its width. Bits go LSB first: for columns 30..33, bits 30 and 31 of word 0 are
// set, then bits 0 and 1 of word 1.
void GlyphScanner::paint(const GlyphCanvas& canvas, int32_t row, int32_t first, int32_t last) {
  const int32_t r = row - canvas.top;
  if (r < 0 || r >= canvas.height) return;
  int32_t c0 = std::max(first - canvas.left, 0), c1 = std::min(last - canvas.left, canvas.width - 1);
  uint32_t* line = canvas.words + size_t(r) * size_t(canvas.strideWords);
  for (int32_t c = c0; c <= c1;) {
    const int32_t w = c >> 5, bit = c & 31;
    const int32_t n = std::min(32 - bit, c1 - c + 1);
    // A full word is handled on its own, because 1u << 32 is undefined.
    const uint32_t mask = (n == 32 ? 0xFFFFFFFFu : ((1u << n) - 1u)) << bit;
    line[w] |= mask;
    c += n;
  }
}

// Paints one pixel for a span between left and right that covers no pixel centre: the pixel
// holding the span's midpoint. It is painted only when neither neighbour is lastPainted or at or
// past the next edge. With lastPainted 5, p = 6 is skipped and p = 7 is painted.
void GlyphScanner::dropout(bool rows, int32_t k, int32_t left, int32_t right, size_t next, int32_t& lastPainted,
                           const GlyphCanvas& canvas) {
  int32_t limit = kNoLimit;
  if (next < active_.size()) {
    const int32_t pos = edges_[active_[next]].position;
    if (int64_t(pos) - right > kLimitGap) limit = rounded(pos);
  }
  // The sum is taken in 64 bits so two large positions cannot overflow; the shift floors the
  // midpoint to its pixel.
  const int32_t m = int32_t((int64_t(left) + right) / 2);
  const int32_t p = m >> 16;
  if (!(p - 1 > lastPainted && p + 1 < limit)) return;
  // In the row pass p is a column of row k. In the column pass p is a row of column k.
  if (rows) {
    if (p >= box_.x0 && p <= box_.x1) paint(canvas, k, p, p);
  } else if (p >= box_.y0 && p <= box_.y1) {
    paint(canvas, p, k, k);
  }
  // Updated even when the pixel fell outside the box, so the neighbour test still sees it.
  lastPainted = p;
}

// Applies the non-zero rule along scanline k: a running winding sum over the sorted edges marks
// each gap between edge i and edge i + 1 as inside when the sum is non-zero.
void GlyphScanner::spanRule(bool rows, int32_t k, const GlyphCanvas& canvas) {
  int32_t lastPainted = kNothingPainted;
  int winding = 0;
  for (size_t i = 0; i + 1 < active_.size(); ++i) {
    const EdgeRec& r = edges_[active_[i]];
    winding += r.direction == 1 ? 1 : -1;
    if (winding == 0) continue;
    const int32_t left = r.position, right = edges_[active_[i + 1]].position;
    if (rows) {
      // Pixels whose centre x + 0.5 lies in [left, right]. For left = 1.2 and right = 3.4 this
      // gives first 1 and last 2; for 1.6 and 1.9 it gives first 2 and last 1, so the dropout rule
      // runs.
      int32_t first = int32_t((int64_t(left) + kHalf) >> 16), last = int32_t((int64_t(right) - kHalf) >> 16);
      if (last >= first) {
        first = std::max(first, box_.x0);
        last = std::min(last, box_.x1);
        if (last >= first) {
          paint(canvas, k, first, last);
          lastPainted = last;
        }
      } else {
        dropout(true, k, left, right, i + 2, lastPainted, canvas);
      }
    } else if (int64_t(right) - left < 65536) {
      dropout(false, k, left, right, i + 2, lastPainted, canvas);
    }
  }
}

// Runs scanlines from the first edge start through last. It adds edges as they start, re-sorts the
// active set, paints, then steps each edge's position and drops it when its count runs out.
// Because this changes edges_ in place, each edge table serves one sweep.
void GlyphScanner::sweep(bool rows, int32_t last, const GlyphCanvas& canvas) {
  order_.resize(edges_.size());
  for (size_t i = 0; i < edges_.size(); ++i) order_[i] = uint16_t(i);
  // A stable sort keeps edges that start on the same scanline in creation order.
  std::stable_sort(order_.begin(), order_.end(),
                   [&](uint16_t a, uint16_t b) { return edges_[a].start < edges_[b].start; });
  active_.clear();
  if (order_.empty()) return;
  size_t nextEdge = 0;
  // Scanlines before the canvas cannot paint: start at the first one that can.
  const int32_t canvasFirst = rows ? canvas.top : canvas.left;
  // Scanlines before the canvas still run, because positions only advance by stepping.
  for (int32_t k = edges_[order_[0]].start; k <= last; ++k) {
    while (nextEdge < order_.size() && edges_[order_[nextEdge]].start == k) active_.push_back(order_[nextEdge++]);
    if (active_.empty()) {
      if (nextEdge >= order_.size()) break;
      // Jumps over a gap with no active edges; the -1 allows for the loop's ++k.
      k = edges_[order_[nextEdge]].start - 1;
      continue;
    }
    // Exchange passes with a strict comparison, so equal positions keep their order. Between
    // scanlines the order changes little, so few passes are needed.
    for (bool swapped = true; swapped;) {
      swapped = false;
      for (size_t i = 0; i + 1 < active_.size(); ++i) {
        if (edges_[active_[i]].position > edges_[active_[i + 1]].position) {
          std::swap(active_[i], active_[i + 1]);
          swapped = true;
        }
      }
    }
    if (k >= canvasFirst) spanRule(rows, k, canvas);
    size_t kept = 0;
    for (size_t i = 0; i < active_.size(); ++i) {
      EdgeRec& r = edges_[active_[i]];
      r.position = int32_t(std::clamp<int64_t>(int64_t(r.position) + r.step, INT32_MIN, INT32_MAX));
      // Compacts the active set in place, keeping the sorted order for the next scanline.
      if (--r.count > 0) active_[kept++] = active_[i];
    }
    active_.resize(kept);
  }
}

// Narrows box_ to the canvas for the sweeps, which clip through it, and always puts the full box
// back.
GlyphScanStatus GlyphScanner::render(const GlyphCanvas& canvas) {
  if (box_.empty() || !outline_) return GlyphScanStatus::ok;
  // The box limited to the canvas.
  GlyphBox saved = box_;
  box_.x0 = std::max(box_.x0, canvas.left);
  box_.y0 = std::max(box_.y0, canvas.top);
  box_.x1 = std::min(box_.x1, canvas.left + canvas.width - 1);
  box_.y1 = std::min(box_.y1, canvas.top + canvas.height - 1);
  if (box_.empty()) {
    box_ = saved;
    return GlyphScanStatus::ok;
  }
  sweep(true, box_.y1, canvas);
  GlyphScanStatus status = GlyphScanStatus::ok;
  // Measured on the unclipped box, which already includes the one-pixel widening: an outline on
  // rows 10..30 has box 9..31, 23 rows, and gets the column pass.
  if (saved.y1 - saved.y0 + 1 < kColumnPassRows) {
    if (buildEdges(false))
      sweep(false, box_.x1, canvas);
    else
      status = GlyphScanStatus::limitcheck;
  }
  box_ = saved;
  return status;
}

}  // namespace graphics
