// Printing a character into the page bitmap with the font in use.
#include <algorithm>
#include <bit>
#include <cstring>

#include "pcl/internal.h"

namespace pcl {

namespace {

// Draws a character's bitmap with its reference point at (x, y) units.
void drawCharacter(Emulation& e, const CharRecord& r) {
  if (r.width == 0 || r.height == 0) return;
  const uint32_t rowBytes = r.rowBytes();
  const int32_t lx = e.x / kUnitsPerDot + r.leftOffset;
  const int32_t ly = e.y / kUnitsPerDot - r.topOffset;
  if (ly < 0) return;  // a character reaching above the page is dropped
  int32_t px = lx, py = ly;
  if (e.current.orientation == 1) {
    // A landscape character's bitmap is stored turned: its rows run along
    // the bitmap's rows and its height is the logical width.
    px = ly;
    py = int32_t(bitmapRows(e)) - lx - int32_t(r.height);
  }
  const uint8_t* bits = r.bits();
  const uint32_t stride = bitmapStride(e), rows = bitmapRows(e);
  if (px >= 0 && int64_t(px) + r.width <= int64_t(stride) * 8 && py >= 0 && int64_t(py) + r.height <= rows &&
      e.bitmap && !e.downloadFile) {
    // Wholly inside the bitmap: the rows are ORed in without further checks.
    uint8_t* dst = e.bitmap + size_t(py) * stride + size_t(px >> 3);
    const int shift = px & 7;
    if (rowBytes <= 7 && size_t(px >> 3) + 8 <= stride) {
      // A row of up to 56 dots and its shift fit one 64-bit word of the page row.
      for (uint32_t row = 0; row < r.height; ++row, dst += stride, bits += rowBytes) {
        uint64_t v = 0;
        for (uint32_t i = 0; i < rowBytes; ++i) v = v << 8 | bits[i];
        if (!v) continue;
        v = (v << (64 - 8 * rowBytes)) >> shift;
        uint64_t word;
        std::memcpy(&word, dst, 8);
        word |= std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
        std::memcpy(dst, &word, 8);
      }
    } else {
      for (uint32_t row = 0; row < r.height; ++row, dst += stride, bits += rowBytes) {
        for (uint32_t i = 0; i < rowBytes; ++i) {
          dst[i] |= uint8_t(bits[i] >> shift);
          // The last byte's spill stays inside: the width fits the row.
          const uint8_t spill = uint8_t(bits[i] << (8 - shift));
          if (shift && spill) dst[i + 1] |= spill;
        }
      }
    }
  } else {
    for (uint32_t row = 0; row < r.height; ++row) {
      const int32_t at = py + int32_t(row);
      if (at >= 0) orRow(e, px, at, bits + size_t(row) * rowBytes, rowBytes);
    }
  }
  e.pageMarked = true;
}

}  // namespace

void printChar(Emulation& e, uint8_t c, bool forced) {
  const uint8_t original = c;
  const uint8_t national = e.inUse == 0 ? e.current.primaryNational : e.current.secondaryNational;
  if (national != kNoNationalSet) c = nationalReplace(national, c);
  const FontSlot* font = &e.fontInUse();
  const CharRecord* r = font->inUse() ? font->chars[c] : nullptr;
  if (!r && original != 32 && !forced) return;
  PageRecord& p = e.current;
  const int64_t advance = (r && font->spacing() == 1) ? int64_t(r->deltaX) * 6 : int64_t(p.hmi);
  if (int64_t(e.x) + advance > p.rightMargin) {
    if (!p.wrap) {
      e.x = p.rightMargin;
      return;
    }
    e.x = p.leftMargin;
    lineFeed(e);
    // The eject an overlay may run can change the fonts.
    font = &e.fontInUse();
    r = font->inUse() ? font->chars[c] : nullptr;
  }
  if (r) drawCharacter(e, *r);
  if (p.underline != 255) drawUnderline(e, e.x, int32_t((advance + 12) / kUnitsPerDot));
  e.x = int32_t(std::min<int64_t>(int64_t(e.x) + advance, INT32_MAX / 2));
}

}  // namespace pcl
