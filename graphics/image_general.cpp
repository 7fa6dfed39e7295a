// The general image renderer: every sample's device footprint, a
// parallelogram, is cut into trapezoids, clipped, and kept on the list of
// its value; at the end each value's trapezoids are painted with its gray.
// It draws what the shape renderer cannot: samples larger than its shapes,
// images too wide for a band, and images partly outside the device range
// (only the samples whose corners all lie within the range are painted).
#include <algorithm>

#include "graphics/clip.h"
#include "graphics/image_render.h"

namespace graphics {

namespace {

using raster::Trapezoid;

struct FixedPoint {
  int64_t x, y;
};

int32_t sixtyFourth(int64_t v) {
  return int32_t(std::clamp<int64_t>((v + 512) & ~int64_t(1023), INT32_MIN, INT32_MAX));
}

// Collects trapezoids on one value's list.
struct Collector {
  NodePool* pool;
  ValueLists* lists;
  int value;
  bool exhausted = false;
};

bool collect(void* context, const Trapezoid& t) {
  auto* c = static_cast<Collector*>(context);
  const uint16_t n = c->pool->alloc();
  if (n == kNoNode) {
    c->exhausted = true;
    return false;
  }
  const int32_t v[6] = {t.yTop, t.xLeftTop, t.xRightTop, t.yBottom, t.xLeftBottom, t.xRightBottom};
  for (int i = 0; i < 6; ++i) c->pool->setTrapezoid(n, i, v[i]);
  c->lists->push(*c->pool, c->value, n);
  return true;
}

// x of the side p→q at y (p.y != q.y).
// (Corners are 32-bit values, so the product is taken in 128 bits.)
int64_t sideAt(const FixedPoint& p, const FixedPoint& q, int64_t y) {
  return p.x + int64_t(static_cast<__int128>(q.x - p.x) * (y - p.y) / (q.y - p.y));
}

// Cuts a convex quadrilateral into trapezoids between its corners' y values
// and hands them to the sink; false when the sink stopped.
bool quadToTrapezoids(const FixedPoint (&q)[4], TrapezoidSink sink, void* context) {
  int64_t ys[4] = {q[0].y, q[1].y, q[2].y, q[3].y};
  std::sort(ys, ys + 4);
  const int n = int(std::unique(ys, ys + 4) - ys);
  if (n == 1) {
    int64_t l = q[0].x, r = q[0].x;
    for (const FixedPoint& p : q) l = std::min(l, p.x), r = std::max(r, p.x);
    const int32_t y = int32_t(ys[0]);
    return sink(context, Trapezoid{y, sixtyFourth(l), sixtyFourth(r), y, sixtyFourth(l), sixtyFourth(r)});
  }
  for (int s = 0; s + 1 < n; ++s) {
    const int64_t y0 = ys[s], y1 = ys[s + 1];
    int64_t l0 = 0, r0 = 0, l1 = 0, r1 = 0;
    bool found = false;
    for (int e = 0; e < 4; ++e) {
      const FixedPoint& a = q[e];
      const FixedPoint& b = q[(e + 1) % 4];
      if (a.y == b.y || std::min(a.y, b.y) > y0 || std::max(a.y, b.y) < y1) continue;
      const int64_t x0 = sideAt(a, b, y0), x1 = sideAt(a, b, y1);
      if (!found) {
        l0 = r0 = x0;
        l1 = r1 = x1;
        found = true;
        continue;
      }
      // Sides of a convex figure do not cross inside a slab: the one that
      // lies left on average is left all along.
      if (x0 + x1 < l0 + l1) l0 = x0, l1 = x1;
      if (x0 + x1 > r0 + r1) r0 = x0, r1 = x1;
    }
    if (!found) continue;
    const Trapezoid t{int32_t(y0), sixtyFourth(l0), sixtyFourth(r0), int32_t(y1), sixtyFourth(l1), sixtyFourth(r1)};
    if (!sink(context, t)) return false;
  }
  return true;
}

// Trapezoid sink of the page: rows above the page are not painted.
struct SpanTarget {
  raster::Bitmap bitmap;
  raster::PaintSource paint;
};

void writeChunk(void* context, const raster::SpanChunk& chunk) {
  auto* t = static_cast<SpanTarget*>(context);
  raster::writeSpans(t->bitmap, t->paint, chunk);
}

void paintLists(ImageJob& job, ValueLists& lists) {
  NodePool& pool = job.g.pool;
  for (int v = 0; v < 256; ++v) {
    if (lists.head[size_t(v)] == kNoNode) continue;
    SpanTarget target{job.bitmap(), job.paintForValue(v)};
    uint32_t guard = 0;
    for (uint16_t n = lists.head[size_t(v)]; n != kNoNode && guard < pool.size(); n = pool.next(n), ++guard) {
      Trapezoid t = clipTrapezoidAt(pool, n);
      if (t.yTop < 0 || !target.bitmap.words) continue;
      if (t.xLeftTop > t.xRightTop) t.xLeftTop = t.xRightTop;
      raster::rasterise(t, writeChunk, &target);
    }
  }
  lists.freeAll(pool);
}

// Device corner (i, j) of the image in 16.16; false when outside the
// fixed-point range.
bool corner(const ImageGeometry& geo, int64_t i, int64_t j, FixedPoint* out) {
  if (geo.inRange) {
    // Corners inside the box; the clamp only guards against the rounding
    // of the 16.16 steps adding up over an enormous number of samples.
    *out = {std::clamp<int64_t>(geo.tx + i * geo.a + j * geo.c, INT32_MIN, INT32_MAX),
            std::clamp<int64_t>(geo.ty + i * geo.b + j * geo.d, INT32_MIN, INT32_MAX)};
    return true;
  }
  const Point p = transformPoint(geo.m, double(i), double(j));
  if (!inFixedRange(p.x) || !inFixedRange(p.y)) return false;
  *out = {int64_t(double(p.x) * 65536.0), int64_t(double(p.y) * 65536.0)};
  return true;
}

}  // namespace

bool renderGeneral(ImageJob& job) {
  NodePool& pool = job.g.pool;
  ValueLists lists;
  Collector collector{&pool, &lists, 0};
  const ImageParams& p = job.p;
  for (int64_t j = 0; j < p.height && !collector.exhausted; ++j) {
    for (int64_t i = 0; i < p.width; ++i) {
      uint8_t v;
      if (!job.reader.next(&v)) {
        paintLists(job, lists);
        return false;
      }
      if (!job.paints(v)) continue;
      FixedPoint q[4];
      if (!corner(job.geo, i, j, &q[0]) || !corner(job.geo, i + 1, j, &q[1]) || !corner(job.geo, i + 1, j + 1, &q[2]) ||
          !corner(job.geo, i, j + 1, &q[3]))
        continue;
      collector.value = p.mask ? 0 : v;
      // The clip region is read afresh for every sample: the data procedure
      // may have changed it.
      ClipStage clipped{&pool, &job.g.gs(), collect, &collector};
      if (job.target.clipped)
        quadToTrapezoids(q, throughClip, &clipped);
      else
        quadToTrapezoids(q, collect, &collector);
      if (collector.exhausted) break;
    }
    job.reader.endRow();
  }
  paintLists(job, lists);
  if (collector.exhausted) return job.ip.raise(core::Error::limitcheck), false;
  return true;
}

}  // namespace graphics
