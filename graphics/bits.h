// One-bit pictures drawn away from the page (pattern cells, cached forms):
// rows of whole 32-bit words in the page bitmap's bit order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/raster.h"

namespace graphics {

struct Bits {
  int32_t width = 0, height = 0, stride = 0;  // stride in words
  std::vector<uint32_t> words;

  void allocate(int32_t w, int32_t h, uint32_t fill) {
    width = w, height = h, stride = (w + 31) / 32;
    words.assign(size_t(stride) * size_t(h), fill);
  }
  uint32_t* row(int32_t y) { return words.data() + size_t(y) * size_t(stride); }
  const uint32_t* row(int32_t y) const { return words.data() + size_t(y) * size_t(stride); }
  raster::Mask mask() const { return {words.data(), stride, width, height}; }
  raster::Bitmap bitmap() { return {words.data(), stride * 4, width, height}; }
  size_t bytes() const { return words.size() * 4; }
};

// What a drawing painted: its black pixels, and every pixel it painted
// (black or white); the rest it left alone.
struct Picture {
  Bits black, painted;
};

}  // namespace graphics
