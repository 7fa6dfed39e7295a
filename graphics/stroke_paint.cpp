// Painting the stroker's pieces: each polygon goes through the scan
// converter and the clip region into the target; round dots are rendered
// once per pen into a scratch bitmap and stamped through the clip region.
#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/clip.h"
#include "graphics/fill.h"
#include "graphics/stroke_pieces.h"

namespace graphics {

namespace {

using raster::Trapezoid;

// Largest dot kept as a bitmap, in pixels either way; a larger one is
// filled as a polygon every time.
constexpr int32_t kMaxDotSide = 256;
constexpr double kLow = -16384.0, kHigh = 16383.0;

// A thin-line trapezoid bound for the fine-resolution line entry: its end
// points are the middles of its top and bottom, or its two ends when it
// is flat.
struct LineHandoff {
  core::Interp* ip;
  BitmapTarget writer;
};

int32_t sixtyFourth(int64_t v) {
  return int32_t(std::clamp<int64_t>((v + 512) & ~int64_t(1023), INT32_MIN, INT32_MAX));
}

bool toLineEntry(void* context, const Trapezoid& t) {
  auto* h = static_cast<LineHandoff*>(context);
  int64_t x0, y0 = t.yTop, x1, y1 = t.yBottom;
  if (t.yTop == t.yBottom) {
    x0 = std::min(t.xLeftTop, t.xLeftBottom);
    x1 = std::max(t.xRightTop, t.xRightBottom);
  } else {
    x0 = (int64_t(t.xLeftTop) + t.xRightTop) / 2;
    x1 = (int64_t(t.xLeftBottom) + t.xRightBottom) / 2;
  }
  if (!offerLineToEnhanced(*h->ip, sixtyFourth(x0), sixtyFourth(y0), sixtyFourth(x1), sixtyFourth(y1))) {
    if (h->ip->failed()) return false;  // the renderer ran out of nodes
    rasteriseInto(&h->writer, t);
  }
  return true;
}

// Device coordinate to 16.16, rounded to 1/64 pixel.
int32_t toFixed(double v) {
  const double f = std::floor(std::clamp(v, -32768.0, 32767.0) * 65536.0 + 0.5);
  return sixtyFourth(int64_t(f));
}

// Scan converts a polygon (in range) with the non-zero rule into a sink.
bool scanPolygon(ScanWork& w, const Point* pts, int n, TrapezoidSink sink, void* context) {
  if (n < 2) return true;
  w.reset();
  const int32_t fx = toFixed(pts[0].x), fy = toFixed(pts[0].y);
  int32_t px = fx, py = fy;
  if (!addEvent(w, fy)) return false;
  for (int i = 1; i <= n; ++i) {
    const int32_t x = i < n ? toFixed(pts[i].x) : fx, y = i < n ? toFixed(pts[i].y) : fy;
    if (!addEdge(w, px, py, x, y)) return false;
    if (i < n && !addEvent(w, y)) return false;
    px = x;
    py = y;
  }
  return scanConvert(w, FillRule::nonzero, sink, context) != ScanStatus::limitcheck;
}

bool overflowed(const Point* pts, int n) {
  for (int i = 0; i < n; ++i) {
    if (pts[i].x == kOverflow || pts[i].y == kOverflow || pts[i].x == -kOverflow || pts[i].y == -kOverflow ||
        !std::isfinite(pts[i].x) || !std::isfinite(pts[i].y)) {
      return true;
    }
  }
  return false;
}

// Fills a polygon into the target through the clip region.
bool fillPolygon(PiecePainter& p, const Point* pts, int n) {
  if (n < 2 || overflowed(pts, n)) return true;  // an overflowed piece is left out
  std::vector<Point> poly(pts, pts + n);
  bool inRange = true;
  for (const Point& q : poly) inRange = inRange && q.x >= kLow && q.x <= kHigh && q.y >= kLow && q.y <= kHigh;
  if (!inRange) cutToFixedRange(poly);
  if (poly.size() < 2) return true;
  BitmapTarget writer{p.target.bitmap, p.target.paint};
  ClipStage clip{&p.g->pool, &p.g->gs(), rasteriseInto, &writer};
  if (!p.target.bitmap.words) return true;
  if (!scanPolygon(p.g->fill.scan, poly.data(), int(poly.size()), throughClip, &clip)) {
    p.ip->raise(core::Error::limitcheck);
    return false;
  }
  return true;
}

bool paintPolygonPiece(void* context, const Point* pts, int n, PieceKind kind) {
  auto& p = *static_cast<PiecePainter*>(context);
  if (overflowed(pts, n)) return true;
  if (p.enhanced && offerPieceToEnhanced(*p.ip, pts, n, kind, false)) return true;
  if (p.ip->failed()) return false;  // the renderer ran out of nodes
  return fillPolygon(p, pts, n);
}

// Renders the pen's dot for one quarter-pixel phase of its centre into a
// scratch bitmap; false when it does not fit there.
bool renderDot(Pen& pen, Pen::DotBitmap& b, int fx, int fy, ScanWork& w) {
  if (b.rendered) return !b.bits.empty();
  b.rendered = true;
  if (pen.dot.empty()) return false;
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (const Point& q : pen.dot) {
    minX = std::min<double>(minX, q.x);
    maxX = std::max<double>(maxX, q.x);
    minY = std::min<double>(minY, q.y);
    maxY = std::max<double>(maxY, q.y);
  }
  if (!(maxX - minX < kMaxDotSide - 4) || !(maxY - minY < kMaxDotSide - 4)) return false;
  b.originX = int32_t(std::ceil(-minX)) + 1;
  b.originY = int32_t(std::ceil(-minY)) + 1;
  b.width = b.originX + int32_t(std::ceil(maxX)) + 3;
  b.height = b.originY + int32_t(std::ceil(maxY)) + 3;
  b.stride = (b.width + 31) / 32;
  b.bits.assign(size_t(b.stride) * size_t(b.height), 0u);
  const double cx = b.originX + fx * 0.25, cy = b.originY + fy * 0.25;
  std::vector<Point> poly;
  poly.reserve(pen.dot.size());
  for (const Point& q : pen.dot) poly.push_back({float(q.x + cx), float(q.y + cy)});
  BitmapTarget writer{{b.bits.data(), b.stride * 4, b.width, b.height}, {}};
  if (!scanPolygon(w, poly.data(), int(poly.size()), rasteriseInto, &writer)) b.bits.clear();
  return !b.bits.empty();
}

bool paintDotPiece(void* context, Point centre, PieceKind kind) {
  auto& p = *static_cast<PiecePainter*>(context);
  if (overflowed(&centre, 1)) return true;
  Pen& pen = *p.pen;
  ensureDotOutline(pen, p.g->gs().ctm);
  if (pen.dot.empty()) return true;
  std::vector<Point> poly;
  poly.reserve(pen.dot.size());
  for (const Point& q : pen.dot) poly.push_back({fit(double(centre.x) + q.x), fit(double(centre.y) + q.y)});
  if (p.enhanced && offerPieceToEnhanced(*p.ip, poly.data(), int(poly.size()), kind, true)) return true;
  if (p.ip->failed()) return false;
  // Stamped from a bitmap where it can be: the page, a centre the
  // fixed-point range can take, and a dot that fits the scratch bitmap.
  if (p.target.page && inFixedRange(centre.x) && inFixedRange(centre.y)) {
    const int64_t qx = std::llround(double(centre.x) * 4.0), qy = std::llround(double(centre.y) * 4.0);
    const int64_t ix = qx >> 2, iy = qy >> 2;  // whole pixels (floor) and quarter phases
    const int fx = int(qx - ix * 4), fy = int(qy - iy * 4);
    Pen::DotBitmap& b = pen.dotPhases[size_t(fy * 4 + fx)];
    if (renderDot(pen, b, fx, fy, p.g->fill.scan)) {
      const raster::Mask mask{b.bits.data(), b.stride, b.width, b.height};
      placeMask(*p.g, mask, int32_t(ix) - b.originX, int32_t(iy) - b.originY);
      return true;
    }
  }
  return fillPolygon(p, poly.data(), int(poly.size()));
}

}  // namespace

PieceSink painterSink(PiecePainter& painter) {
  PieceSink s;
  s.context = &painter;
  s.polygon = paintPolygonPiece;
  s.dot = paintDotPiece;
  // Pieces wholly outside the clip region (with a margin for the
  // rasteriser's widening) are left out.
  const FixedBox& c = painter.g->gs().clipBox;
  s.bounded = true;
  s.xmin = c.xmin / 65536.0 - 2;
  s.ymin = c.ymin / 65536.0 - 2;
  s.xmax = c.xmax / 65536.0 + 2;
  s.ymax = c.ymax / 65536.0 + 2;
  return s;
}

// Cuts a line (16.16) to a box (Liang-Barsky); false when nothing is left.
bool cutLineToBox(const FixedBox& box, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  const double ax = *x0, ay = *y0, dx = double(*x1) - ax, dy = double(*y1) - ay;
  double t0, t1;
  if (!lineInBox(ax, ay, dx, dy, box.xmin, box.ymin, box.xmax, box.ymax, &t0, &t1)) return false;
  if (t1 < 1) {
    *x1 = int32_t(std::llround(ax + t1 * dx));
    *y1 = int32_t(std::llround(ay + t1 * dy));
  }
  if (t0 > 0) {
    *x0 = int32_t(std::llround(ax + t0 * dx));
    *y0 = int32_t(std::llround(ay + t0 * dy));
  }
  return true;
}

bool paintThinLine(PiecePainter& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!p.target.bitmap.words) return true;
  // Only the part inside the clip region's bounds goes on: a zero-width
  // piece that reaches past them is not cut exactly by the trapezoid clip.
  if (!cutLineToBox(p.g->gs().clipBox, &x0, &y0, &x1, &y1)) return true;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const Trapezoid t{y0, x0, x0, y1, x1, x1};
  LineHandoff handoff{p.ip, {p.target.bitmap, p.target.paint}};
  const bool toEnhanced = p.enhanced && p.target.page;
  ClipStage clip{&p.g->pool, &p.g->gs(), toEnhanced ? toLineEntry : rasteriseInto,
                 toEnhanced ? static_cast<void*>(&handoff) : static_cast<void*>(&handoff.writer)};
  throughClip(&clip, t);
  return !p.ip->failed();
}

}  // namespace graphics
