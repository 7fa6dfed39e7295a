// The shape renderer. Neighbouring samples of an image differ in device
// space by the steps (a, b) along a row and (c, d) from row to row; rounded
// to whole pixels each step takes one of two integer forms. So every sample
// is one of at most 16 parallelograms, rasterised once and then stamped at
// whole-pixel positions, and the samples tile the image without gaps or
// overlaps. Samples are collected per value in bands of rows (one pool node
// each) and stamped with their value's paint at the end of each band:
// straight into the target when the image lies inside a clip rectangle,
// else through the clip region's runs over the band's rows.
#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/clip.h"
#include "graphics/image_render.h"

namespace graphics {

namespace {

constexpr int32_t kMaxShapeWidth = 256;                  // pixels, after rounding up to whole words
constexpr size_t kShapeAreaBytes = 64 * 1024;            // all shape bitmaps together
constexpr int64_t kBandScratchBits = int64_t(64) << 20;  // a band's device box, see bandRows
constexpr uint32_t kNodeReserve = 64;                    // left for the data procedure's own paths

struct Vec {
  int32_t x, y;
};

struct ShapeSet {
  enum class Kind { rectangles, swapped, general } kind = Kind::general;
  Forms a{}, b{}, c{}, d{};
  int count = 0;
  int32_t x0 = 0, y0 = 0;  // shape space position of the bitmaps' top left pixel
  int32_t width = 0, height = 0, strideWords = 0;
  std::vector<uint32_t> bits;

  // The column step u and row step v of a shape.
  void steps(int s, Vec* u, Vec* v) const {
    switch (kind) {
      case Kind::rectangles:
        *u = {s & 1 ? a.large : a.small, 0};
        *v = {0, s & 2 ? d.large : d.small};
        return;
      case Kind::swapped:
        *u = {0, s & 1 ? b.large : b.small};
        *v = {s & 2 ? c.large : c.small, 0};
        return;
      case Kind::general:
        *u = {s & 1 ? a.large : a.small, s & 2 ? b.large : b.small};
        *v = {s & 4 ? c.large : c.small, s & 8 ? d.large : d.small};
        return;
    }
  }
  // Shape number of a sample from which forms its column and row take.
  int shapeFor(bool aLarge, bool bLarge, bool cLarge, bool dLarge) const {
    switch (kind) {
      case Kind::rectangles: return int(aLarge) | int(dLarge) << 1;
      case Kind::swapped: return int(bLarge) | int(cLarge) << 1;
      case Kind::general: break;
    }
    return int(aLarge) | int(bLarge) << 1 | int(cLarge) << 2 | int(dLarge) << 3;
  }
  raster::Mask mask(int s) const {
    return {bits.data() + size_t(s) * size_t(height) * size_t(strideWords), strideWords, width, height};
  }
};

// Sets the pixels whose centres lie inside the parallelogram (0, 0), u,
// u + v, v. Pixel centres sit on whole coordinates, as in the fill's
// rounding, and spans are half open: a w × h rectangle sets w × h pixels
// and neighbouring shapes share no pixel.
void rasteriseShape(const ShapeSet& set, Vec u, Vec v, uint32_t* bits) {
  const Vec p[4] = {{0, 0}, u, {u.x + v.x, u.y + v.y}, v};
  for (int32_t row = 0; row < set.height; ++row) {
    const double yc = set.y0 + row;
    double xl = 1e9, xr = -1e9;
    int found = 0;
    for (int e = 0; e < 4; ++e) {
      const Vec& s = p[e];
      const Vec& t = p[(e + 1) % 4];
      if (s.y == t.y || yc < std::min(s.y, t.y) || yc >= std::max(s.y, t.y)) continue;
      const double x = s.x + double(t.x - s.x) * (yc - s.y) / double(t.y - s.y);
      xl = std::min(xl, x);
      xr = std::max(xr, x);
      ++found;
    }
    if (found < 2) continue;
    const int32_t first = int32_t(std::ceil(xl)) - set.x0, end = int32_t(std::ceil(xr)) - set.x0;
    uint32_t* r = bits + size_t(row) * size_t(set.strideWords);
    for (int32_t x = std::max(first, 0); x < std::min(end, set.width); ++x) r[x >> 5] |= 1u << (x & 31);
  }
}

bool prepareShapes(const ImageGeometry& geo, ShapeSet* set) {
  set->a = formsOf(geo.a);
  set->b = formsOf(geo.b);
  set->c = formsOf(geo.c);
  set->d = formsOf(geo.d);
  if (geo.b == 0 && geo.c == 0)
    set->kind = ShapeSet::Kind::rectangles, set->count = 4;
  else if (geo.a == 0 && geo.d == 0)
    set->kind = ShapeSet::Kind::swapped, set->count = 4;
  else
    set->kind = ShapeSet::Kind::general, set->count = 16;
  int32_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  for (int s = 0; s < set->count; ++s) {
    Vec u{}, v{};
    set->steps(s, &u, &v);
    for (const Vec& q : {u, v, Vec{u.x + v.x, u.y + v.y}}) {
      xmin = std::min(xmin, q.x), xmax = std::max(xmax, q.x);
      ymin = std::min(ymin, q.y), ymax = std::max(ymax, q.y);
    }
  }
  set->x0 = xmin;
  set->y0 = ymin;
  set->width = xmax - xmin;
  set->height = ymax - ymin;
  set->strideWords = (set->width + 31) / 32;
  if (set->width <= 0 || set->height <= 0 || set->strideWords * 32 > kMaxShapeWidth) return false;
  const size_t words = size_t(set->count) * size_t(set->height) * size_t(set->strideWords);
  if (words * 4 > kShapeAreaBytes) return false;
  set->bits.assign(words, 0u);
  for (int s = 0; s < set->count; ++s) {
    Vec u{}, v{};
    set->steps(s, &u, &v);
    rasteriseShape(*set, u, v, set->bits.data() + size_t(s) * size_t(set->height) * size_t(set->strideWords));
  }
  return true;
}

}  // namespace

Forms formsOf(int64_t v) {
  const int32_t t = int32_t(v >= 0 ? v >> 16 : -((-v) >> 16));
  const bool negative = ((v + 512) >> 10) < 0;
  return {t, negative ? t - 1 : t + 1};
}

bool shapeBox(const ImageGeometry& geo, int32_t* y0, int32_t* height) {
  ShapeSet set;
  if (!prepareShapes(geo, &set)) return false;
  *y0 = set.y0;
  *height = set.height;
  return true;
}

// Rows of the image a band may hold: its device box (width rounded up to
// whole words plus 64 pixels, height plus 2 rows) must fit the scratch
// budget and its samples the free nodes.
int64_t bandRows(const ImageJob& job, int64_t remaining, uint32_t freeNodes) {
  const int64_t byNodes = freeNodes > kNodeReserve ? int64_t(freeNodes - kNodeReserve) / job.p.width : 0;
  auto fits = [&](int64_t k) {
    const Matrix& m = job.geo.m;
    const Point c[4] = {transformPoint(m, 0, 0), transformPoint(m, job.p.width, 0), transformPoint(m, 0, double(k)),
                        transformPoint(m, job.p.width, double(k))};
    double xmin = c[0].x, xmax = c[0].x, ymin = c[0].y, ymax = c[0].y;
    for (const Point& p : c)
      xmin = std::min<double>(xmin, p.x), xmax = std::max<double>(xmax, p.x), ymin = std::min<double>(ymin, p.y),
      ymax = std::max<double>(ymax, p.y);
    const double bits = (std::ceil((xmax - xmin) / 32.0) * 32.0 + 64.0) * (std::ceil(ymax - ymin) + 2.0);
    return bits <= double(kBandScratchBits);
  };
  int64_t hi = std::min(remaining, byNodes);
  if (hi < 1 || !fits(1)) return 0;
  int64_t lo = 1;  // fits(lo) holds
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo + 1) / 2;
    if (fits(mid))
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

namespace {

// One band's samples, collected per value.
struct Band {
  ValueLists lists;
  int32_t top = INT32_MAX, bottom = INT32_MIN;  // device rows the stamps cover
  bool empty() const { return top > bottom; }
};

void addRuns(void* context, const raster::SpanChunk& chunk) {
  auto* runs = static_cast<RowRuns*>(context);
  const uint16_t* q = chunk.list;
  for (int32_t i = 0; i < chunk.rows; ++i, ++q) {
    const int64_t r = int64_t(chunk.firstRow) + i - runs->top;
    for (; *q != raster::kEndOfRow; q += 2)
      if (r >= 0 && r < int64_t(runs->rows.size())) runs->rows[size_t(r)].push_back({q[0], q[1]});
  }
}

int32_t sideAt(int32_t yTop, int32_t xTop, int32_t yBottom, int32_t xBottom, int64_t y) {
  if (yBottom == yTop) return xTop;
  return int32_t(xTop + static_cast<__int128>(int64_t(xBottom) - xTop) * (y - yTop) / (int64_t(yBottom) - yTop));
}

}  // namespace

void clipRuns(const NodePool& pool, const GState& gs, int32_t top, int32_t bottom, RowRuns* runs) {
  runs->top = top;
  runs->rows.assign(size_t(bottom - top + 1), {});
  const int64_t yt = int64_t(top) << 16, yb = int64_t(bottom) << 16;
  uint32_t guard = 0;
  for (uint16_t n = gs.clipFirst; n != kNoNode && guard < pool.size(); n = pool.next(n), ++guard) {
    const raster::Trapezoid c = clipTrapezoidAt(pool, n);
    if (c.yBottom < yt || c.yTop > yb) continue;
    const int64_t a = std::max<int64_t>(c.yTop, yt), b = std::min<int64_t>(c.yBottom, yb);
    const raster::Trapezoid cut{int32_t(a),
                                sideAt(c.yTop, c.xLeftTop, c.yBottom, c.xLeftBottom, a),
                                sideAt(c.yTop, c.xRightTop, c.yBottom, c.xRightBottom, a),
                                int32_t(b),
                                sideAt(c.yTop, c.xLeftTop, c.yBottom, c.xLeftBottom, b),
                                sideAt(c.yTop, c.xRightTop, c.yBottom, c.xRightBottom, b)};
    raster::rasterise(cut, addRuns, runs);
  }
}

namespace {

void paintBand(ImageJob& job, const ShapeSet& shapes, const ClipPlace& place, Band& band) {
  NodePool& pool = job.g.pool;
  const raster::Bitmap bitmap = job.bitmap();
  if (band.empty() || !bitmap.words) {
    band.lists.freeAll(pool);
    band = Band{};
    return;
  }
  const int32_t top = std::max(band.top, 0), bottom = std::min(band.bottom, bitmap.height - 1);
  RowRuns runs;
  if (place.kind == ClipClass::partly && top <= bottom) clipRuns(pool, job.g.gs(), top, bottom, &runs);
  for (int v = 0; v < 256 && top <= bottom; ++v) {
    if (band.lists.head[size_t(v)] == kNoNode) continue;
    const raster::PaintSource paint = job.paintForValue(v);
    uint32_t guard = 0;
    for (uint16_t n = band.lists.head[size_t(v)]; n != kNoNode && guard < pool.size(); n = pool.next(n), ++guard) {
      const raster::Mask mask = shapes.mask(pool.trapezoid(n, 0) & 15);
      const int32_t x = pool.trapezoid(n, 1), y = pool.trapezoid(n, 2);
      for (int32_t r = std::max(0, top - y); r < shapes.height && y + r <= bottom; ++r) {
        const int32_t row = y + r;
        if (place.kind == ClipClass::inside) {
          if (row >= place.top && row <= place.bottom)
            raster::paintMaskRow(bitmap, paint, mask, x, y, r, place.left, place.right);
          continue;
        }
        for (const auto& [left, right] : runs.rows[size_t(row - runs.top)])
          raster::paintMaskRow(bitmap, paint, mask, x, y, r, left, right);
      }
    }
  }
  band.lists.freeAll(pool);
  band = Band{};
}

}  // namespace

ShapeResult renderShapes(ImageJob& job, const ClipPlace& place) {
  ShapeSet shapes;
  if (!prepareShapes(job.geo, &shapes)) return ShapeResult::unsuitable;
  NodePool& pool = job.g.pool;
  const ImageParams& p = job.p;
  const ImageGeometry& geo = job.geo;
  // Counted once: every band gives its nodes back before the next begins,
  // and a data procedure that takes some only makes a band end early.
  const uint32_t freeNodes = freeNodeCount(pool);
  int64_t rowsLeftInBand = bandRows(job, p.height, freeNodes);
  if (rowsLeftInBand < 1) return ShapeResult::unsuitable;

  const int64_t ox = (geo.tx + 0x8000) >> 16, oy = (geo.ty + 0x8000) >> 16;
  Band band;
  bool ok = true;
  for (int64_t j = 0; j < p.height && ok; ++j) {
    if (rowsLeftInBand == 0) {
      paintBand(job, shapes, place, band);
      rowsLeftInBand = std::max<int64_t>(bandRows(job, p.height - j, freeNodes), 1);
    }
    --rowsLeftInBand;
    const bool lastRow = j == p.height - 1;
    const int64_t rowX = offset(j, geo.c), rowY = offset(j, geo.d);
    const bool cLarge = lastRow ? geo.c != 0 : offset(j + 1, geo.c) - rowX == shapes.c.large;
    const bool dLarge = lastRow ? geo.d != 0 : offset(j + 1, geo.d) - rowY == shapes.d.large;
    int64_t colX = 0, colY = 0;  // offsets of column 0
    for (int64_t i = 0; i < p.width; ++i) {
      const int64_t nextX = offset(i + 1, geo.a), nextY = offset(i + 1, geo.b);
      uint8_t v;
      if (!job.reader.next(&v)) {
        ok = false;
        break;
      }
      if (job.paints(v)) {
        const bool lastColumn = i == p.width - 1;
        const bool aLarge = lastColumn ? geo.a != 0 : nextX - colX == shapes.a.large;
        const bool bLarge = lastColumn ? geo.b != 0 : nextY - colY == shapes.b.large;
        uint16_t n = pool.alloc();
        if (n == kNoNode) {
          paintBand(job, shapes, place, band);
          n = pool.alloc();
        }
        if (n == kNoNode) {  // the data procedure holds every node
          job.ip.raise(core::Error::limitcheck);
          ok = false;
          break;
        }
        {
          const int32_t x = int32_t(ox + rowX + colX + shapes.x0), y = int32_t(oy + rowY + colY + shapes.y0);
          pool.setTrapezoid(n, 0, shapes.shapeFor(aLarge, bLarge, cLarge, dLarge));
          pool.setTrapezoid(n, 1, x);
          pool.setTrapezoid(n, 2, y);
          band.lists.push(pool, p.mask ? 0 : v, n);
          band.top = std::min(band.top, y);
          band.bottom = std::max(band.bottom, y + shapes.height - 1);
        }
      }
      colX = nextX;
      colY = nextY;
    }
    job.reader.endRow();
  }
  paintBand(job, shapes, place, band);
  return ok || !job.reader.failed() ? ShapeResult::done : ShapeResult::failed;
}

}  // namespace graphics
