// The device matrix and box of an image, and its place against the clip
// region.
#include <algorithm>
#include <cmath>

#include "graphics/clip.h"
#include "graphics/image_render.h"

namespace graphics {

namespace {

int64_t toFixed(float v) {
  const double f = std::floor(double(v) * 65536.0 + 0.5);
  return int64_t(std::clamp(f, double(INT32_MIN), double(INT32_MAX)));
}

// Same scaling as toFixed but floored with no rounding, so a value just below zero gives -1 rather
// than 0. It is saturated to the same 32-bit range.
int64_t fixedFloor(float v) {
  return int64_t(std::clamp(std::floor(double(v) * 65536.0), -2147483648.0, 2147483647.0));
}

}  // namespace

ImageGeometry imageGeometry(const Matrix& imageMatrix, const Matrix& ctm, int32_t width, int32_t height) {
  ImageGeometry geo;
  Matrix m = multiply(invert(imageMatrix), ctm);
  // The nudge goes into m before the 16.16 copies are taken, so the float and fixed forms of the
  // matrix agree.
  m.tx = fit(double(m.tx) + 0.0001);
  m.ty = fit(double(m.ty) + 0.0001);
  geo.m = m;
  geo.a = toFixed(m.a);
  geo.b = toFixed(m.b);
  geo.c = toFixed(m.c);
  geo.d = toFixed(m.d);
  geo.tx = toFixed(m.tx);
  geo.ty = toFixed(m.ty);
  // All four corners are mapped because a rotation or flip can put any of them at an extreme.
  const Point corners[4] = {transformPoint(m, 0, 0), transformPoint(m, width, 0), transformPoint(m, 0, height),
                            transformPoint(m, width, height)};
  geo.xmin = geo.xmax = corners[0].x;
  geo.ymin = geo.ymax = corners[0].y;
  // Starts true and is cleared as soon as one corner falls outside the fixed range.
  geo.inRange = true;
  for (const Point& p : corners) {
    geo.xmin = std::min(geo.xmin, p.x);
    geo.xmax = std::max(geo.xmax, p.x);
    geo.ymin = std::min(geo.ymin, p.y);
    geo.ymax = std::max(geo.ymax, p.y);
    if (!inFixedRange(p.x) || !inFixedRange(p.y)) geo.inRange = false;
  }
  return geo;
}

ClipPlace classifyAgainstClip(const NodePool& pool, const GState& gs, const ImageGeometry& geo) {
  // The float box is floored into 16.16 so that it compares in the same units as the clip box and
  // trapezoids.
  const int64_t xmin = fixedFloor(geo.xmin), ymin = fixedFloor(geo.ymin);
  const int64_t xmax = fixedFloor(geo.xmax), ymax = fixedFloor(geo.ymax);
  // Closed-interval overlap: a box that only touches an edge still counts as meeting it.
  auto meets = [&](int64_t l, int64_t t, int64_t r, int64_t b) {
    return xmin <= r && xmax >= l && ymin <= b && ymax >= t;
  };
  auto within = [&](int64_t l, int64_t t, int64_t r, int64_t b) {
    return xmin >= l && xmax <= r && ymin >= t && ymax <= b;
  };
  auto pixels = [](int64_t l, int64_t t, int64_t r, int64_t b) {
    return ClipPlace{ClipClass::inside, raster::roundPixel(l), raster::roundPixel(t), raster::roundPixel(r),
                     raster::roundPixel(b)};
  };
  const FixedBox& box = gs.clipBox;
  // Quick reject against the clip's bounding box.
  if (!meets(box.xmin, box.ymin, box.xmax, box.ymax)) return {ClipClass::outside};
  // With a single-rectangle clip, lying inside its box is enough to be inside the clip.
  if (gs.singleRect && within(box.xmin, box.ymin, box.xmax, box.ymax))
    return pixels(box.xmin, box.ymin, box.xmax, box.ymax);
  bool met = false;
  uint32_t guard = 0;
  // The guard ends the walk after pool.size() steps even if the links never reach kNoNode.
  for (uint16_t n = gs.clipFirst; n != kNoNode && guard < pool.size(); n = pool.next(n), ++guard) {
    const raster::Trapezoid t = clipTrapezoidAt(pool, n);
    // The inner rectangle of the trapezoid takes the larger left edge and the smaller right edge:
    // left edges 10 and 12 with right edges 40 and 38 give [12, 38].
    const int64_t l = std::max(t.xLeftTop, t.xLeftBottom), r = std::min(t.xRightTop, t.xRightBottom);
    if (within(l, t.yTop, r, t.yBottom)) return pixels(l, t.yTop, r, t.yBottom);
    // The outer rectangle spans both edge extremes; overlapping it marks the image as partly
    // clipped.
    if (meets(std::min(t.xLeftTop, t.xLeftBottom), t.yTop, std::max(t.xRightTop, t.xRightBottom), t.yBottom))
      met = true;
  }
  // Outside when no trapezoid met the box, even though the clip box did.
  return {met ? ClipClass::partly : ClipClass::outside};
}

uint32_t freeNodeCount(const NodePool& pool) { return pool.freeCount(); }

}  // namespace graphics
