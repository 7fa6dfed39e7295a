// A bitmap as a binary PBM image (debug output of the page; the page
// output writes the real page images).
#pragma once

#include <string>

#include "graphics/raster.h"

namespace graphics::raster {

// Writes all stride × 8 columns; PBM puts the leftmost pixel in the most
// significant bit, so every byte is mirrored. False when the file cannot
// be written.
bool writePbm(const Bitmap& bitmap, const std::string& path);

}  // namespace graphics::raster
