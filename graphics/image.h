// Sampled images: `image` paints gray samples, `imagemask` paints the
// current colour through a one-bit mask. Samples come from a data procedure,
// are mapped to device space through the inverse of the image matrix and the
// CTM, and are painted through the clip region. Footprints are collected per
// sample value, so each value's gray pattern is set up once per batch.
#pragma once

#include <cstdint>

#include "core/interp.h"
#include "graphics/gstate.h"
#include "graphics/raster.h"

namespace graphics {

struct ImageParams {
  int32_t width = 0, height = 0;  // samples, already truncated
  int bits = 1;                   // 1, 2, 4 or 8 (1 for a mask)
  bool mask = false;              // imagemask: paint the current colour
  bool polarity = true;           // imagemask: the sample bit that paints
  Matrix matrix;                  // image space to user space
  core::Object proc{};            // the data procedure
  bool rowRenderer = true;        // the row renderer may draw it (tests compare it with the shapes)
};

// Where an image goes: the page through the clip region, or a bitmap of the
// caller's (a character being built) that is painted without the clip.
struct ImageTarget {
  raster::Bitmap bitmap;
  bool clipped = true;
};
ImageTarget pageTarget(const Graphics& g);

// image and imagemask after their operands were read and popped. Returns
// what the operator's handler returns: 0, or the result that hands on a stop
// out of the data procedure. Errors are raised on ip.
int paintImage(core::Interp& ip, Graphics& g, const ImageParams& p, const ImageTarget& target);

// Handlers named by graphics/operator_rows_image.inc.
int op_image(core::Interp& ip, int count);
int op_imagemask(core::Interp& ip, int count);

}  // namespace graphics
