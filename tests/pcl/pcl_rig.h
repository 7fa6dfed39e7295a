// A PCL emulation on a bitmap of its own, for tests: bytes in, the pages it
// printed (and the page in progress) out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pcl/emulation.h"

namespace pcltest {

inline constexpr char ESC = '\x1b';

struct PrintedPage {
  uint32_t stride = 0, rows = 0;
  int copies = 0, paperSource = 0, paperClass = 0;
  std::vector<uint8_t> bits;
  bool black(int64_t x, int64_t y) const {
    return x >= 0 && y >= 0 && x < int64_t(stride) * 8 && y < int64_t(rows) &&
           ((bits[size_t(y) * stride + size_t(x / 8)] >> (7 - x % 8)) & 1);
  }
  // Black dots in [x0, x1) × [y0, y1).
  int count(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const;
  int count() const { return count(0, 0, int64_t(stride) * 8, rows); }
};

struct Rig {
  // fonts: load the internal font file made by the build.
  explicit Rig(bool fonts = false, size_t heapBudget = pcl::kDefaultHeapBudget);
  void run(std::string_view bytes);
  // End of the job (prints a marked page).
  void end();
  // The bitmap as it stands.
  PrintedPage current() const;

  std::unique_ptr<pcl::Emulation> e;
  std::vector<PrintedPage> pages;
};

// "\e" written as ESC, for readable test tables.
std::string esc(std::string_view text);

// The internal font file made by the build, or empty when it is not there.
std::string fontFilePath();

// A soft font download: descriptor for font id, then the characters
// given as (code, width, height, rows) with every dot black.
struct SoftFont {
  uint16_t id = 1;
  uint16_t symbolSet = 277;
  int spacing = 0;
  uint16_t pitch = 120;   // quarter dots
  uint16_t height = 200;  // quarter dots
  int style = 0, weight = 0, typeface = 3, orientation = 0, fontType = 1;
  int underlineDistance = -5;
};
std::string fontDescriptor(const SoftFont& f);
// A solid character of width × height dots with its top at topOffset above the baseline.
std::string characterDownload(int code, int width, int height, int leftOffset = 0, int topOffset = 0, int deltaX = 120);
// Both: the font and solid characters for codes.
std::string softFont(const SoftFont& f, std::string_view codes, int width = 10, int height = 20);

}  // namespace pcltest
