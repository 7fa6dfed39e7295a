/*
 * Saves a bitmap as a binary PBM image, copying each row's stride bytes with their bit order
 * reversed.
 */
#include "graphics/raster_pbm.h"

#include <cstdio>
#include <string>
#include <vector>

namespace graphics::raster {

namespace {

// Reverses the bit order of one byte; for example, 0x01 becomes 0x80.
constexpr uint8_t mirrored(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = uint8_t(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

}  // namespace

bool writePbm(const Bitmap& bitmap, const std::string& path) {
  if (!bitmap.words) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // The width is stride × 8 rather than width, so padding columns appear in the image.
  std::string header = "P4\n" + std::to_string(bitmap.strideBytes * 8) + " " + std::to_string(bitmap.height) + "\n";
  bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
  std::vector<uint8_t> row(size_t(bitmap.strideBytes));
  for (int32_t y = 0; ok && y < bitmap.height; ++y) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(bitmap.row(y));
    for (size_t i = 0; i < row.size(); ++i) row[i] = mirrored(bytes[i]);
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  // The close is checked as well, so a failed final flush also returns false.
  return std::fclose(f) == 0 && ok;
}

}  // namespace graphics::raster
