// Sweep-line scan conversion.
//
// Every vertex y and every crossing of two edges is an event; between two
// consecutive events no edge starts, ends or crosses another, so the edges
// that span the slab keep one left-to-right order and the inside region of
// the slab is a set of trapezoids between neighbouring edges. A trapezoid
// stays open while the same pair of edges bounds it from one slab to the
// next and is emitted only when the pair changes, so a convex shape becomes
// a handful of trapezoids. Horizontal edges bound nothing; where two of them
// overlap at one y (a path that doubles back on itself) their union is
// emitted as a trapezoid of zero height so that it still paints a row.
// After the edges are built everything is integer 16.16 arithmetic.
#include "graphics/scan.h"

#include <algorithm>
#include <cstdlib>

namespace graphics {

namespace {

constexpr int32_t kSnap = 4;  // a crossing this close to an edge's end belongs to that end

// x of an edge at y (the edge spans y), interpolated in 16.16.
int32_t interpolate(const Edge& e, int32_t y) {
  if (y <= e.yTop) return e.xTop;
  if (y >= e.yBottom) return e.xBottom;
  int64_t dy = int64_t(e.yBottom) - e.yTop;
  return int32_t(e.xTop + (int64_t(e.xBottom) - e.xTop) * (int64_t(y) - e.yTop) / dy);
}

// Crossing records at one y, found by binary search in the sorted list.
struct CrossingsAt {
  const Crossing* begin;
  const Crossing* end;
};

CrossingsAt crossingsAt(const ScanWork& w, int32_t y) {
  const Crossing* first = w.crossings.data();
  const Crossing* last = first + w.crossingCount;
  auto lo = std::lower_bound(first, last, y, [](const Crossing& c, int32_t v) { return c.y < v; });
  auto hi = lo;
  while (hi != last && hi->y == y) ++hi;
  return {lo, hi};
}

int32_t xAt(const ScanWork& w, uint16_t e, int32_t y, CrossingsAt at) {
  for (const Crossing* c = at.begin; c != at.end; ++c) {
    if (c->a == e || c->b == e) return c->x;
  }
  return interpolate(w.edges[e], y);
}

bool findCrossings(ScanWork& w) {
  for (int i = 0; i < w.edgeCount; ++i) {
    const Edge& a = w.edges[w.byTop[size_t(i)]];
    if (a.horizontal) continue;
    for (int j = i + 1; j < w.edgeCount; ++j) {
      const Edge& b = w.edges[w.byTop[size_t(j)]];
      if (b.yTop >= a.yBottom) break;  // sorted by y top: no later edge overlaps a
      if (b.horizontal) continue;
      int32_t y0 = std::max(a.yTop, b.yTop), y1 = std::min(a.yBottom, b.yBottom);
      if (int64_t(y1) - y0 <= 2 * kSnap) continue;
      int64_t d0 = int64_t(interpolate(a, y0)) - interpolate(b, y0);
      int64_t d1 = int64_t(interpolate(a, y1)) - interpolate(b, y1);
      if (!((d0 < 0 && d1 > 0) || (d0 > 0 && d1 < 0))) continue;
      int64_t span = int64_t(y1) - y0;
      int32_t y = int32_t(y0 + span * std::llabs(d0) / (std::llabs(d0) + std::llabs(d1)));
      if (y - y0 <= kSnap || y1 - y <= kSnap) continue;
      if (w.edgeCount + w.crossingCount >= kScanCapacity || w.eventCount >= kScanCapacity) return false;
      int32_t x = int32_t((int64_t(interpolate(a, y)) + interpolate(b, y)) / 2);
      w.crossings[size_t(w.crossingCount++)] = {y, x, w.byTop[size_t(i)], w.byTop[size_t(j)]};
      w.events[size_t(w.eventCount++)] = y;
    }
  }
  return true;
}

// Emits an open trapezoid down to y, where its edges are at xLeft, xRight.
bool close(const OpenTrapezoid& o, int32_t y, int32_t xLeft, int32_t xRight, TrapezoidSink sink, void* context) {
  raster::Trapezoid t{o.yTop, o.xLeft, o.xRight, y, xLeft, xRight};
  if (t.xRightTop < t.xLeftTop) {
    // Edges that met in a crossing rounded a hair apart: both take the one
    // nearer the middle of the bottom.
    int64_t mid = int64_t(xLeft) / 2 + xRight / 2;
    int32_t v = std::llabs(t.xLeftTop - mid) <= std::llabs(t.xRightTop - mid) ? t.xLeftTop : t.xRightTop;
    t.xLeftTop = t.xRightTop = v;
  }
  if (t.xRightBottom < t.xLeftBottom) t.xLeftBottom = t.xRightBottom = int32_t((int64_t(xLeft) + xRight) / 2);
  return sink(context, t);
}

}  // namespace

bool addEvent(ScanWork& w, int32_t y) {
  if (w.eventCount >= kScanCapacity) return false;
  w.events[size_t(w.eventCount++)] = y;
  return true;
}

bool addEdge(ScanWork& w, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  if (ax == bx && ay == by) return true;
  if (w.edgeCount + w.crossingCount >= kScanCapacity) return false;
  Edge e;
  if (ay == by) {
    e = {ay, std::min(ax, bx), ay, std::max(ax, bx), 0, 1};
  } else if (ay < by) {
    e = {ay, ax, by, bx, -1, 0};
  } else {
    e = {by, bx, ay, ax, +1, 0};  // the path ran upward
  }
  w.edges[size_t(w.edgeCount++)] = e;
  return true;
}

ScanStatus scanConvert(ScanWork& w, FillRule rule, TrapezoidSink sink, void* context) {
  for (int i = 0; i < w.edgeCount; ++i) {
    w.byTop[size_t(i)] = uint16_t(i);
    w.open[size_t(i)] = OpenTrapezoid{};  // a sweep that stopped early leaves some open
  }
  std::sort(w.byTop.begin(), w.byTop.begin() + w.edgeCount,
            [&](uint16_t a, uint16_t b) { return w.edges[a].yTop < w.edges[b].yTop; });
  if (!findCrossings(w)) return ScanStatus::limitcheck;
  std::sort(w.crossings.begin(), w.crossings.begin() + w.crossingCount,
            [](const Crossing& a, const Crossing& b) { return a.y < b.y; });
  std::sort(w.events.begin(), w.events.begin() + w.eventCount);
  int eventCount = int(std::unique(w.events.begin(), w.events.begin() + w.eventCount) - w.events.begin());

  int nextEdge = 0, activeCount = 0, openCount = 0;
  for (int k = 0; k < eventCount; ++k) {
    const int32_t y = w.events[size_t(k)];
    const CrossingsAt here = crossingsAt(w, y);

    // Edges starting here join; horizontal ones are only looked at here.
    int horizontalCount = 0;
    while (nextEdge < w.edgeCount && w.edges[w.byTop[size_t(nextEdge)]].yTop <= y) {
      uint16_t e = w.byTop[size_t(nextEdge++)];
      if (w.edges[e].horizontal) {
        if (w.edges[e].yTop == y) w.horizontals[size_t(horizontalCount++)] = e;
      } else {
        w.active[size_t(activeCount++)] = e;
      }
    }
    // x at this event for every edge that reaches it, then the ended edges go.
    int kept = 0;
    for (int i = 0; i < activeCount; ++i) {
      uint16_t e = w.active[size_t(i)];
      w.xAbove[e] = xAt(w, e, y, here);
      if (w.edges[e].yBottom > y) w.active[size_t(kept++)] = e;
    }
    activeCount = kept;

    // The slab below this event: its edge pairs either continue an open
    // trapezoid or close the old one and open a new one.
    for (int i = 0; i < openCount; ++i) w.open[w.openList[size_t(i)]].continued = 0;
    int newOpenCount = 0;
    if (k + 1 < eventCount && activeCount > 0) {
      const int32_t below = w.events[size_t(k + 1)];
      const CrossingsAt there = crossingsAt(w, below);
      for (int i = 0; i < activeCount; ++i) {
        uint16_t e = w.active[size_t(i)];
        w.xBelow[e] = xAt(w, e, below, there);
      }
      std::sort(w.active.begin(), w.active.begin() + activeCount, [&](uint16_t a, uint16_t b) {
        if (w.xAbove[a] != w.xAbove[b]) return w.xAbove[a] < w.xAbove[b];
        if (w.xBelow[a] != w.xBelow[b]) return w.xBelow[a] < w.xBelow[b];
        return a < b;
      });
      int count = 0;
      for (int i = 0; i + 1 < activeCount; ++i) {
        uint16_t left = w.active[size_t(i)], right = w.active[size_t(i + 1)];
        count += w.edges[left].winding;
        bool inside = rule == FillRule::nonzero ? count != 0 : (count & 1) != 0;
        if (!inside) continue;
        OpenTrapezoid& o = w.open[left];
        if (!(o.open && o.right == right)) {
          if (o.open && !close(o, y, w.xAbove[left], w.xAbove[o.right], sink, context)) return ScanStatus::stopped;
          o = {right, 1, 0, y, w.xAbove[left], w.xAbove[right]};
        }
        o.continued = 1;
        w.openNext[size_t(newOpenCount++)] = left;
      }
    }
    // Old trapezoids whose pair did not continue end here.
    for (int i = 0; i < openCount; ++i) {
      uint16_t left = w.openList[size_t(i)];
      OpenTrapezoid& o = w.open[left];
      if (o.open && !o.continued) {
        if (!close(o, y, w.xAbove[left], w.xAbove[o.right], sink, context)) return ScanStatus::stopped;
        o.open = 0;
      }
    }
    std::copy(w.openNext.begin(), w.openNext.begin() + newOpenCount, w.openList.begin());
    openCount = newOpenCount;

    // Overlapping horizontal edges at this y paint their union as one row.
    std::sort(w.horizontals.begin(), w.horizontals.begin() + horizontalCount,
              [&](uint16_t a, uint16_t b) { return w.edges[a].xTop < w.edges[b].xTop; });
    for (int i = 0; i < horizontalCount;) {
      int32_t left = w.edges[w.horizontals[size_t(i)]].xTop, right = w.edges[w.horizontals[size_t(i)]].xBottom;
      int j = i + 1;
      for (; j < horizontalCount && w.edges[w.horizontals[size_t(j)]].xTop <= right; ++j) {
        right = std::max(right, w.edges[w.horizontals[size_t(j)]].xBottom);
      }
      if (j - i >= 2 && !sink(context, raster::Trapezoid{y, left, right, y, left, right})) return ScanStatus::stopped;
      i = j;
    }
  }
  return ScanStatus::ok;
}

}  // namespace graphics
