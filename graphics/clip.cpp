// Cutting trapezoids to the clip region.
//
// Both the piece and each clip trapezoid have horizontal tops and bottoms,
// so their intersection between the common top and bottom is bounded by the
// larger of the two left sides and the smaller of the two right sides. Those
// change only where two of the four sides cross; splitting there leaves
// pieces whose sides are single straight lines again, i.e. trapezoids.
// Clip trapezoids do not overlap, so no pixel is painted twice by one piece
// (except the shared row of vertically adjacent pieces). A rectangular clip
// region costs one bounding-box test per piece.
#include "graphics/clip.h"

#include <algorithm>
#include <cstdlib>

namespace graphics {

namespace {

using raster::Trapezoid;

struct Side {
  int64_t y0, x0, y1, x1;
  int64_t at(int64_t y) const { return y1 == y0 ? x0 : x0 + (x1 - x0) * (y - y0) / (y1 - y0); }
};

Side leftSide(const Trapezoid& t) { return {t.yTop, t.xLeftTop, t.yBottom, t.xLeftBottom}; }
Side rightSide(const Trapezoid& t) { return {t.yTop, t.xRightTop, t.yBottom, t.xRightBottom}; }

int32_t toSixtyFourth(int64_t x) {
  int64_t r = (x + 512) & ~int64_t(1023);
  return int32_t(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

struct Box {
  int32_t xmin, ymin, xmax, ymax;
};

Box bounds(const Trapezoid& t) {
  return {std::min(t.xLeftTop, t.xLeftBottom), t.yTop, std::max(t.xRightTop, t.xRightBottom), t.yBottom};
}

bool disjoint(const Box& a, const Box& b) {
  return a.xmax < b.xmin || a.xmin > b.xmax || a.ymax < b.ymin || a.ymin > b.ymax;
}

bool within(const Box& a, const Box& b) {
  return a.xmin >= b.xmin && a.xmax <= b.xmax && a.ymin >= b.ymin && a.ymax <= b.ymax;
}

// y strictly between ya and yb where sides a and b cross, or 0 entries.
int crossing(const Side& a, const Side& b, int64_t ya, int64_t yb, int64_t* out) {
  int64_t d0 = a.at(ya) - b.at(ya), d1 = a.at(yb) - b.at(yb);
  if (!((d0 < 0 && d1 > 0) || (d0 > 0 && d1 < 0))) return 0;
  int64_t y = ya + (yb - ya) * std::llabs(d0) / (std::llabs(d0) + std::llabs(d1));
  if (y <= ya || y >= yb) return 0;
  *out = y;
  return 1;
}

// The part of piece p inside clip trapezoid c.
bool cutTo(const Trapezoid& p, const Trapezoid& c, TrapezoidSink sink, void* context) {
  int64_t ya = std::max(p.yTop, c.yTop), yb = std::min(p.yBottom, c.yBottom);
  if (ya > yb) return true;
  bool pieceFlat = p.yTop == p.yBottom, clipFlat = c.yTop == c.yBottom;
  int64_t rightLimit = std::max(c.xRightTop, c.xRightBottom);
  if (ya == yb) {
    if (!pieceFlat && !clipFlat) return true;  // they only touch
    auto left = [&](const Trapezoid& t) -> int64_t {
      return t.yTop == t.yBottom ? std::min(t.xLeftTop, t.xLeftBottom) : leftSide(t).at(ya);
    };
    auto right = [&](const Trapezoid& t) -> int64_t {
      return t.yTop == t.yBottom ? std::max(t.xRightTop, t.xRightBottom) : rightSide(t).at(ya);
    };
    int32_t l = toSixtyFourth(std::max(left(p), left(c)));
    int32_t r = toSixtyFourth(std::min({right(p), right(c), rightLimit}));
    if (l > r) return true;
    return sink(context, Trapezoid{int32_t(ya), l, r, int32_t(ya), l, r});
  }
  const Side pl = leftSide(p), pr = rightSide(p), cl = leftSide(c), cr = rightSide(c);
  int64_t ys[6] = {ya, yb};
  int n = 2;
  n += crossing(pl, cl, ya, yb, ys + n);
  n += crossing(pr, cr, ya, yb, ys + n);
  n += crossing(pl, cr, ya, yb, ys + n);
  n += crossing(pr, cl, ya, yb, ys + n);
  // At most six values: an insertion sort (std::sort trips a false array
  // bounds warning on so small an array).
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && ys[j - 1] > ys[j]; --j) std::swap(ys[j - 1], ys[j]);
  n = int(std::unique(ys, ys + n) - ys);
  bool pieceHasNoWidth = p.xLeftTop == p.xRightTop && p.xLeftBottom == p.xRightBottom;
  for (int i = 0; i + 1 < n; ++i) {
    int64_t y0 = ys[i], y1 = ys[i + 1];
    int64_t l0 = std::max(pl.at(y0), cl.at(y0)), r0 = std::min({pr.at(y0), cr.at(y0), rightLimit});
    int64_t l1 = std::max(pl.at(y1), cl.at(y1)), r1 = std::min({pr.at(y1), cr.at(y1), rightLimit});
    int64_t w0 = r0 - l0, w1 = r1 - l1;
    if (w0 < 0 && w1 < 0) continue;
    if (w0 <= 0 && w1 <= 0 && !pieceHasNoWidth) continue;  // sides that only touch
    if (w0 < 0 || w1 < 0) {
      // The width changes sign inside the interval: a crossing of the sides
      // rounded to one side of its true place. Only the part up to where the
      // width is zero lies inside; it ends in a point.
      const int64_t yz = y0 + (y1 - y0) * std::llabs(w0) / (std::llabs(w0) + std::llabs(w1));
      auto along = [&](int64_t a, int64_t b) { return y1 == y0 ? a : a + (b - a) * (yz - y0) / (y1 - y0); };
      const int64_t point = (along(l0, l1) + along(r0, r1)) / 2;
      if (w0 < 0) {
        y0 = yz;
        l0 = r0 = point;
      } else {
        y1 = yz;
        l1 = r1 = point;
      }
      if (y0 == y1) continue;
    }
    Trapezoid t{int32_t(y0), toSixtyFourth(l0), toSixtyFourth(r0), int32_t(y1), toSixtyFourth(l1), toSixtyFourth(r1)};
    if (!sink(context, t)) return false;
  }
  return true;
}

}  // namespace

raster::Trapezoid clipTrapezoidAt(const NodePool& pool, uint16_t node) {
  return {pool.trapezoid(node, 0), pool.trapezoid(node, 1), pool.trapezoid(node, 2),
          pool.trapezoid(node, 3), pool.trapezoid(node, 4), pool.trapezoid(node, 5)};
}

bool clipTrapezoid(const NodePool& pool, const GState& gs, const Trapezoid& t, TrapezoidSink sink, void* context) {
  const Box piece = bounds(t);
  const Box clipBox{gs.clipBox.xmin, gs.clipBox.ymin, gs.clipBox.xmax, gs.clipBox.ymax};
  if (gs.singleRect && within(piece, clipBox)) return sink(context, t);
  if (disjoint(piece, clipBox)) return true;
  uint32_t guard = 0;
  for (uint16_t n = gs.clipFirst; n != kNoNode && guard < pool.size(); n = pool.next(n), ++guard) {
    const Trapezoid c = clipTrapezoidAt(pool, n);
    const Box cb = bounds(c);
    if (disjoint(piece, cb)) continue;
    bool rectangle = c.xLeftTop == c.xLeftBottom && c.xRightTop == c.xRightBottom;
    if (rectangle && within(piece, cb)) return sink(context, t);
    if (!cutTo(t, c, sink, context)) return false;
  }
  return true;
}

bool throughClip(void* stage, const Trapezoid& t) {
  auto* c = static_cast<ClipStage*>(stage);
  return clipTrapezoid(*c->pool, *c->gs, t, c->sink, c->context);
}

bool collectClipTrapezoid(void* collector, const Trapezoid& t) {
  auto& c = *static_cast<ClipCollector*>(collector);
  uint16_t n = c.pool->alloc();
  if (n == kNoNode) {
    c.poolExhausted = true;
    return false;
  }
  const int32_t values[6] = {t.yTop, t.xLeftTop, t.xRightTop, t.yBottom, t.xLeftBottom, t.xRightBottom};
  for (int i = 0; i < 6; ++i) c.pool->setTrapezoid(n, i, values[i]);
  if (c.first == kNoNode)
    c.first = n;
  else
    c.pool->setNext(c.last, n);
  c.last = n;
  ++c.count;
  const Box b = bounds(t);
  c.box.xmin = std::min(c.box.xmin, b.xmin);
  c.box.ymin = std::min(c.box.ymin, b.ymin);
  c.box.xmax = std::max(c.box.xmax, b.xmax);
  c.box.ymax = std::max(c.box.ymax, b.ymax);
  return true;
}

void installClip(NodePool& pool, GState& gs, const ClipCollector& c) {
  if (!gs.inherit) pool.freeChain(gs.clipFirst);
  gs.clipFirst = c.first;
  gs.clipLast = c.last;
  gs.clipBox = c.box;
  gs.inherit = 0;
  bool rectangle = false;
  if (c.count == 1) {
    const Trapezoid t = clipTrapezoidAt(pool, c.first);
    rectangle = t.xLeftTop == t.xLeftBottom && t.xRightTop == t.xRightBottom;
  }
  gs.singleRect = rectangle ? 1 : 0;
}

}  // namespace graphics
