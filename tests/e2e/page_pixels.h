// Page pixels of a run of the real program, for pixel tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvtest {

// A one-bit page, one byte per pixel (1 = black), rows top first.
struct Page {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;

  bool black(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && pixels[size_t(y) * size_t(width) + size_t(x)];
  }
  // Black pixels in [x0, x1) × [y0, y1).
  int count(int x0, int y0, int x1, int y1) const;
  int count() const { return count(0, 0, width, height); }
  // The region [x0, x1) × [y0, y1) as rows of '#' (black) and '.' joined by '\n'.
  std::string picture(int x0, int y0, int x1, int y1) const;
};

// Reads a binary PBM file; an empty page when it cannot.
Page readPbm(const std::string& path);
Page readPbmData(std::string_view data);

// Runs PostScript and returns the page bitmap as it stood at the end of the
// job (and what the job printed, when out is given), with the program's
// options args.
Page renderPage(std::string_view input, std::string* out = nullptr, const std::vector<std::string>& args = {});

}  // namespace qvtest
