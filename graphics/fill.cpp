// fill, clip and mask placement: the path goes through the edge builder
// and the scan converter; each trapezoid is cut to the clip region and then
// either rasterised into the page bitmap or collected as the new clip list.
#include "graphics/fill.h"

#include <algorithm>
#include <cstdlib>

#include "graphics/clip.h"
#include "graphics/enhanced.h"
#include "graphics/raster_pbm.h"

namespace graphics {

namespace {

using raster::Trapezoid;

// The span callback of raster::rasterise; its context is the BitmapTarget that rasteriseInto was
// given.
void writeChunk(void* target, const raster::SpanChunk& chunk) {
  auto* d = static_cast<BitmapTarget*>(target);
  raster::writeSpans(d->bitmap, d->paint, chunk);
}

// Frees the path of the current save level and leaves no current point.
void newPath(Graphics& g) {
  freeLevelPath(g, g.level);
  g.gs().current = {noPoint(), 0};
}

}  // namespace

// Pieces whose top lies above row 0 are dropped whole. A top-left x past the top-right x is pulled
// onto it. The result is always true, so the clip stage goes on to the next piece.
bool rasteriseInto(void* target, const Trapezoid& piece) {
  if (piece.yTop < 0) return true;
  Trapezoid t = piece;
  if (t.xLeftTop > t.xRightTop) t.xLeftTop = t.xRightTop;
  raster::rasterise(t, writeChunk, target);
  return true;
}

void usePageBitmap(Graphics& g, const raster::Bitmap& page) { g.fill.page = page; }

FillState::~FillState() {
  // A lent page may be gone by now; the own page is still here.
  if (!dumpPath.empty() && page.words && page.words == defaultPage.data()) raster::writePbm(page, dumpPath);
}

void dumpPageIfAsked(const Graphics& g) {
  if (!g.fill.dumpPath.empty() && g.fill.page.words) raster::writePbm(g.fill.page, g.fill.dumpPath);
}

// The dump path is read here. When allocation fails, the page has no words: fillPath then skips
// painting and placeMask returns at once.
void useDefaultPage(Graphics& g) {
  if (const char* dump = std::getenv("QV_DUMP_BITMAP")) g.fill.dumpPath = dump;
  ZeroedWords& words = g.fill.defaultPage;
  // The stride is in bytes, so each row takes 304 / 4 = 76 words, and 76 × 3236 rows are zeroed.
  if (!words.allocate(size_t(kDefaultPageStride / 4) * kDefaultPageHeight)) {
    g.fill.page = {};
    return;
  }
  g.fill.page = {words.data(), kDefaultPageStride, kDefaultPageWidth, kDefaultPageHeight};
}

const raster::Bitmap& pageBitmap(const Graphics& g) { return g.fill.page; }

bool fillPath(core::Interp& ip, Graphics& g, FillRule rule) {
  // When the enhanced renderer takes the fill, only its error decides the result; the path is
  // cleared only on success.
  if (enhanced::fill(ip, rule, enhanced::Target::page)) return ip.failed() ? false : (newPath(g), true);
  ScanWork& w = g.fill.scan;
  w.reset();
  if (!buildEdges(g, w)) return ip.raise(core::Error::limitcheck), false;
  BitmapTarget page{g.fill.page, currentPaint(g)};
  ClipStage clipped{&g.pool, &g.gs(), rasteriseInto, &page};
  // With no page words, nothing is scan converted, yet the path is still cleared and the result is
  // true.
  if (page.bitmap.words && scanConvert(w, rule, throughClip, &clipped) == ScanStatus::limitcheck) {
    return ip.raise(core::Error::limitcheck), false;
  }
  newPath(g);
  return true;
}

bool clipToPath(core::Interp& ip, Graphics& g, FillRule rule) {
  ScanWork& w = g.fill.scan;
  w.reset();
  if (!buildEdges(g, w)) return ip.raise(core::Error::limitcheck), false;
  ClipCollector collector{&g.pool};
  ClipStage clipped{&g.pool, &g.gs(), collectClipTrapezoid, &collector};
  ScanStatus status = scanConvert(w, rule, throughClip, &clipped);
  if (status == ScanStatus::limitcheck) {
    // The clip region is left unchanged; only the nodes collected so far go back to the pool.
    g.pool.freeChain(collector.first);
    return ip.raise(core::Error::limitcheck), false;
  }
  // A pool that ran out leaves the region collected so far.
  installClip(g.pool, g.gs(), collector);
  if (collector.poolExhausted) return ip.raise(core::Error::limitcheck), false;
  return true;
}

bool clipOutlineToPath(core::Interp& ip, Graphics& g) {
  newPath(g);
  const GState& gs = g.gs();
  // The clip list is read while nodes are taken for the path; both live in
  // the pool, and the list does not change meanwhile.
  uint32_t guard = 0;
  // The guard stops the walk after as many nodes as the pool holds.
  for (uint16_t n = gs.clipFirst; n != kNoNode && guard < g.pool.size(); n = g.pool.next(n), ++guard) {
    const Trapezoid t = clipTrapezoidAt(g.pool, n);
    // Converts 16.16 to float pixels: 0x18000 becomes 1.5.
    auto px = [](int32_t v) { return float(double(v) / 65536.0); };
    // Each trapezoid becomes a closed subpath running top-left, top-right, bottom-right,
    // bottom-left.
    bool ok = appendMoveto(g, {px(t.xLeftTop), px(t.yTop)}) && appendLineto(g, {px(t.xRightTop), px(t.yTop)}) &&
              appendLineto(g, {px(t.xRightBottom), px(t.yBottom)}) &&
              appendLineto(g, {px(t.xLeftBottom), px(t.yBottom)}) && appendClosepath(g);
    if (!ok) return ip.raise(core::Error::limitcheck), false;
  }
  return true;
}

namespace {

struct MaskRuns {
  raster::Bitmap bitmap;
  raster::PaintSource paint;
  raster::Mask mask;
  int32_t x, y;
};

// Each row of the chunk lists pairs of columns ended by kEndOfRow; the row is passed relative to
// the mask's top.
void paintMaskRuns(void* context, const raster::SpanChunk& chunk) {
  auto* m = static_cast<MaskRuns*>(context);
  const uint16_t* p = chunk.list;
  for (int32_t i = 0; i < chunk.rows; ++i, ++p) {
    for (; *p != raster::kEndOfRow; p += 2) {
      raster::paintMaskRow(m->bitmap, m->paint, m->mask, m->x, m->y, chunk.firstRow + i - m->y, p[0], p[1]);
    }
  }
}

// x of a side at y.
int32_t sideAt(int32_t yTop, int32_t xTop, int32_t yBottom, int32_t xBottom, int32_t y) {
  // A flat side would divide by zero, so its top x is used. Otherwise interpolation applies: a
  // side from x 0 at y 0 to x 100 at y 200 gives 25 at y 50.
  if (yBottom == yTop) return xTop;
  return int32_t(xTop + (int64_t(xBottom) - xTop) * (int64_t(y) - yTop) / (int64_t(yBottom) - yTop));
}

}  // namespace

bool maskOrigin(const GState& gs, MaskAnchor anchor, int32_t* x, int32_t* y) {
  const Point p = gs.current;
  if (isNoPoint(p.x) || !inFixedRange(p.x) || !inFixedRange(p.y)) return false;
  if (anchor == MaskAnchor::truncated) {
    *x = int32_t(p.x);
    *y = int32_t(p.y);
    return true;
  }
  // Adds 512 and clears the low 10 bits, rounding to a multiple of 1024/65536 (1/64 pixel); the
  // shift then drops the fraction. So 10.995 gives 11, while 10.99 gives 10.
  auto sixtyFourth = [](float v) { return int32_t(uint32_t(int32_t(double(v) * 65536.0) + 512) & ~1023u) >> 16; };
  *x = sixtyFourth(p.x);
  *y = sixtyFourth(p.y);
  return true;
}

void placeMask(Graphics& g, const raster::Mask& mask, int32_t x, int32_t y) {
  const GState& gs = g.gs();
  MaskRuns runs{g.fill.page, currentPaint(g), mask, x, y};
  if (!runs.bitmap.words || mask.width <= 0 || mask.height <= 0) return;
  const int64_t left = int64_t(x) << 16, top = int64_t(y) << 16;
  // Right and bottom are the last pixel's column and row, in 16.16.
  const int64_t right = (int64_t(x) + mask.width - 1) << 16, bottom = (int64_t(y) + mask.height - 1) << 16;
  // A single clip rectangle holding the whole mask lets every row be painted unclipped, with
  // INT32_MAX as its right end.
  if (gs.singleRect && left >= gs.clipBox.xmin && right <= gs.clipBox.xmax && top >= gs.clipBox.ymin &&
      bottom <= gs.clipBox.ymax) {
    for (int32_t r = 0; r < mask.height; ++r)
      raster::paintMaskRow(runs.bitmap, runs.paint, mask, x, y, r, x, INT32_MAX);
    return;
  }
  // Each clip trapezoid cut to the mask's rows becomes runs to copy through.
  uint32_t guard = 0;
  for (uint16_t n = gs.clipFirst; n != kNoNode && guard < g.pool.size(); n = g.pool.next(n), ++guard) {
    const raster::Trapezoid c = clipTrapezoidAt(g.pool, n);
    // Trapezoids wholly above or below the mask's rows are skipped.
    if (c.yBottom < top || c.yTop > bottom) continue;
    int32_t yt = int32_t(std::max<int64_t>(c.yTop, top)), yb = int32_t(std::min<int64_t>(c.yBottom, bottom));
    // Each trapezoid is cut to the mask's rows; its sides are interpolated at the new top and
    // bottom.
    raster::Trapezoid cut{yt,
                          sideAt(c.yTop, c.xLeftTop, c.yBottom, c.xLeftBottom, yt),
                          sideAt(c.yTop, c.xRightTop, c.yBottom, c.xRightBottom, yt),
                          yb,
                          sideAt(c.yTop, c.xLeftTop, c.yBottom, c.xLeftBottom, yb),
                          sideAt(c.yTop, c.xRightTop, c.yBottom, c.xRightBottom, yb)};
    raster::rasterise(cut, paintMaskRuns, &runs);
  }
}

}  // namespace graphics
