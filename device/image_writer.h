// Page images: a 1-bit bitmap as the engine receives it, written as a PNG
// or a binary PBM file. Used wherever a page is "printed" into a folder:
// the page output until the simulated engine exists, then the engine.
#pragma once

#include <cstdint>
#include <string>

namespace device {

enum class ImageFormat { png, pbm };
// Where the leftmost pixel of each byte sits: the PostScript page uses the
// least significant bit, the PCL page the most significant.
enum class BitOrder { lsbFirst, msbFirst };

struct PageImage {
  const uint8_t* bits = nullptr;  // rows top first, 1 = black
  uint32_t strideBytes = 0;       // the image is strideBytes × 8 pixels wide
  uint32_t rows = 0;
  BitOrder order = BitOrder::lsbFirst;
};

// "page-0001.png" and so on, numbered in print order from 1.
std::string pageImageName(int number, ImageFormat format);

// Writes the image to path (through a temporary file renamed into place, so
// a reader never sees half a page); "-" appends it to standard output.
// False with the reason in *error.
bool writePageImage(const std::string& path, ImageFormat format, const PageImage& page, std::string* error);

}  // namespace device
