// The paint of the current colour.
//
// PLACEHOLDER HALFTONE: this is the one place the halftone screens will
// replace. Until they exist, gray 0 paints black, gray 1 white, and every
// gray between paints a 50% checkerboard anchored at device pixel (0, 0).
#include "graphics/fill.h"

namespace graphics {

namespace {

constexpr uint32_t kCheckerboard[2] = {0x55555555u, 0xAAAAAAAAu};

}  // namespace

raster::PaintSource currentPaint(const GState& gs) {
  if (gs.gray <= 0.0f) return {raster::PaintMode::black};
  if (gs.gray >= 1.0f) return {raster::PaintMode::white};
  return {raster::PaintMode::pattern, kCheckerboard, 1, 2};
}

}  // namespace graphics
