// PNG through libpng (1-bit gray, where 0 is black, so bits are inverted);
// PBM by hand (P4, where 1 is black and the leftmost pixel is the most
// significant bit).
#include "device/image_writer.h"

#include <png.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace device {

namespace {

constexpr uint8_t reverseBits(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

constexpr auto kReversed = [] {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) table[size_t(b)] = reverseBits(uint8_t(b));
  return table;
}();

// One row in PBM order (most significant bit leftmost, 1 black).
void pbmRow(const PageImage& page, uint32_t y, std::vector<uint8_t>& out) {
  const uint8_t* row = page.bits + size_t(y) * page.strideBytes;
  if (page.order == BitOrder::msbFirst) {
    std::memcpy(out.data(), row, page.strideBytes);
    return;
  }
  for (uint32_t i = 0; i < page.strideBytes; ++i) out[i] = kReversed[row[i]];
}

bool writePbm(FILE* f, const PageImage& page) {
  if (std::fprintf(f, "P4\n%u %u\n", page.strideBytes * 8, page.rows) < 0) return false;
  std::vector<uint8_t> row(page.strideBytes);
  for (uint32_t y = 0; y < page.rows; ++y) {
    pbmRow(page, y, row);
    if (std::fwrite(row.data(), 1, row.size(), f) != row.size()) return false;
  }
  return true;
}

// The libpng calls, which report failures by longjmp: nothing in this
// function has a destructor for the jump to skip.
bool writePngRows(png_structp png, png_infop info, FILE* f, const PageImage& page, std::vector<uint8_t>& row) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, f);
  png_set_IHDR(png, info, page.strideBytes * 8, page.rows, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < page.rows; ++y) {
    pbmRow(page, y, row);
    for (uint8_t& b : row) b = uint8_t(~b);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  return true;
}

bool writePng(FILE* f, const PageImage& page, std::string* error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return *error = "cannot start the PNG writer", false;
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> row(page.strideBytes);
  const bool ok = info && writePngRows(png, info, f, page, row);
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!ok) *error = "PNG writer failed";
  return ok;
}

}  // namespace

std::string pageImageName(int number, ImageFormat format) {
  char name[32];
  std::snprintf(name, sizeof name, "page-%04d.%s", number, format == ImageFormat::png ? "png" : "pbm");
  return name;
}

bool writePageImage(const std::string& path, ImageFormat format, const PageImage& page, std::string* error) {
  if (!page.bits || page.strideBytes == 0 || page.rows == 0) return *error = "empty page", false;
  if (path == "-") {
    // A stream of images on standard output, one after another.
    bool ok = format == ImageFormat::pbm ? writePbm(stdout, page) : writePng(stdout, page, error);
    if (std::fflush(stdout) != 0) ok = false;
    if (!ok && error->empty()) *error = std::string("standard output: ") + std::strerror(errno);
    return ok;
  }
  const std::string temp = path + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return *error = temp + ": " + std::strerror(errno), false;
  // A page goes out in 64 KiB writes, not one per few rows. (Small enough
  // to come from the heap again for every page, not from fresh pages.)
  constexpr size_t kBufferBytes = 64 * 1024;
  const std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
  std::setvbuf(f, buffer.get(), _IOFBF, kBufferBytes);
  bool ok = format == ImageFormat::pbm ? writePbm(f, page) : writePng(f, page, error);
  if (std::fclose(f) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    if (error->empty()) *error = path + ": " + std::strerror(errno);
    std::remove(temp.c_str());
  }
  return ok;
}

}  // namespace device
