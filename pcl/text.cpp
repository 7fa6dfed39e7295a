// Printing a character into the page bitmap with the font in use.
#include <algorithm>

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
  for (uint32_t row = 0; row < r.height; ++row) {
    const int32_t at = py + int32_t(row);
    if (at >= 0) orRow(e, px, at, bits + size_t(row) * rowBytes, rowBytes);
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
