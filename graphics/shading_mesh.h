// Shadings that are not worked out per pixel from a formula: function-based
// (ShadingType 1), free-form and lattice Gouraud triangle meshes (4 and 5)
// and Coons and tensor-product patch meshes (6 and 7). Each becomes an
// 8-bit gray raster of device pixels and a mark of the pixels it covers.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "core/interp.h"
#include "graphics/colour_space.h"
#include "graphics/matrix.h"

namespace graphics::shading {

// Device pixels [x0, x0 + width) × [y0, y0 + height), rows top first;
// a row is made when first painted (a mesh mostly covers a small part of
// the page).
struct GrayRaster {
  int32_t x0 = 0, y0 = 0, width = 0, height = 0;
  std::vector<std::vector<uint8_t>> grayRows;     // 0 black .. 255 white
  std::vector<std::vector<uint8_t>> coveredRows;  // 1 where the shading paints
  uint8_t* grayRow(int32_t y) {
    make(y);
    return grayRows[size_t(y)].data();
  }
  uint8_t* coveredRow(int32_t y) {
    make(y);
    return coveredRows[size_t(y)].data();
  }
  void make(int32_t y) {
    if (grayRows.size() != size_t(height)) grayRows.resize(size_t(height)), coveredRows.resize(size_t(height));
    if (grayRows[size_t(y)].empty()) {
      grayRows[size_t(y)].assign(size_t(width), 255);
      coveredRows[size_t(y)].assign(size_t(width), 0);
    }
  }
  // Bounds of the covered pixels, relative to (x0, y0); empty when
  // coverMin > coverMax.
  int32_t coverMinX = INT32_MAX, coverMinY = INT32_MAX, coverMaxX = -1, coverMaxY = -1;
  void cover(int32_t x, int32_t y) {
    coverMinX = std::min(coverMinX, x), coverMaxX = std::max(coverMaxX, x);
    coverMinY = std::min(coverMinY, y), coverMaxY = std::max(coverMaxY, y);
  }
};

// Paints the shading dictionary d (of type 1, 4, 5, 6 or 7, colour space
// already checked) into the raster, shading space mapped to the device by
// ctm. False with the error raised: a function or a colour giving the
// wrong number of values (rangecheck), data of the wrong type (typecheck),
// or more work than a page can need (limitcheck).
bool rasteriseShading(core::Interp& ip, const core::Object& d, int type, const ColourSpace& space, const Matrix& ctm,
                      GrayRaster* raster);

}  // namespace graphics::shading
