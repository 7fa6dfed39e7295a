// Paper, geometry, the cursor's moves, reset and page eject.
#include <algorithm>
#include <cstring>

#include "pcl/internal.h"

namespace pcl {

// Index 0 is the fallback that resetPage and initialDefaults use.
const std::array<Paper, kPaperSizes> kPapers = {{
    {2, "LETTER", 2400, 3300, 3180, 2550, 300, 3180, 0},
    {3, "LEGAL", 2400, 4200, 4080, 2550, 300, 4080, 6},
    {1, "EXECUTIVE", 2025, 3150, 3030, 2175, 256, 3030, 16},
    {26, "A4", 2338, 3507, 3389, 2480, 296, 3389, 2},
    {81, "COM10", 1087, 2850, 2730, 1237, 136, 2730, 0},
    {80, "MONARCH", 1012, 2250, 2130, 1162, 128, 2130, 15},
    {91, "C5", 1771, 2704, 2586, 1913, 224, 2586, 0},
    {90, "DL", 1157, 2598, 2480, 1299, 148, 2480, 0},
}};

// The cursor never goes further down than this (units): far below any page,
// small enough that no sum of moves overflows.
constexpr int64_t kLowestY = int64_t(1) << 30;

// Returns the index into kPapers for a paper code, or -1 when no entry has that code.
int paperIndexForCode(int code) {
  for (int i = 0; i < kPaperSizes; ++i)
    if (kPapers[size_t(i)].code == code) return i;
  return -1;
}

// Whole and fraction parts are scaled separately, and the fraction is divided by 10 to the power
// of its digit count (clamped to 0 to 5). For 1.25 with factor 720: 720 + 25*720/100 = 900.
int64_t Value::times(int64_t factor) const {
  static constexpr int64_t kDivisors[6] = {1, 10, 100, 1000, 10000, 100000};
  int64_t v = int64_t(whole) * factor + int64_t(fraction) * factor / kDivisors[std::clamp(fractionDigits, 0, 5)];
  return negative ? -v : v;
}

uint32_t bitmapStride(const Emulation& e) { return e.paper().stride; }
uint32_t bitmapRows(const Emulation& e) { return e.paper().rows; }

void clearBitmap(Emulation& e) {
  // Nothing is cleared when writing a download file or when there is no bitmap.
  if (e.downloadFile || !e.bitmap) return;
  const size_t bytes = std::min(e.bitmapCapacity, size_t(bitmapStride(e)) * bitmapRows(e));
  // Painting marks the page: an unmarked page is still clear where it was cleared.
  if (!e.pageMarked && e.clearBytes >= bytes) return;
  std::memset(e.bitmap, 0, bytes);
  // clearBytes counts the leading bytes known to be zero, so a repeat clear of an unmarked page
  // skips the memset.
  e.clearBytes = e.pageMarked ? bytes : std::max(e.clearBytes, bytes);
}

void initialDefaults(PageRecord& r) {
  r = PageRecord{};
  r.rightMargin = kPapers[0].portraitWidth * kUnitsPerDot;
  // The text length is the page length less 3600 units and the top margin.
  r.textLength = kPapers[0].portraitLength * kUnitsPerDot - 3600 - r.topMargin;
}

void toFirstLine(Emulation& e) {
  e.x = 0;
  // The first line sits 72/100 of the vmi below the top margin: a vmi of 100 places it 72 units
  // down.
  e.y = int32_t(std::clamp<int64_t>(int64_t(e.current.topMargin) + int64_t(e.current.vmi) * 72 / 100, 0, kLowestY));
}

void setupGeometry(Emulation& e) {
  PageRecord& c = e.current;
  c.topMargin = e.defaults.topMargin;
  c.textLength = e.pageLengthDots() * kUnitsPerDot - 3600 - c.topMargin;
  c.leftMargin = 0;
  c.rightMargin = e.pageWidthDots() * kUnitsPerDot;
  toFirstLine(e);
}

// A marked page is printed before the paper changes. The overlay is cancelled and the geometry is
// rebuilt for the new size.
void setPaper(Emulation& e, int index) {
  if (e.pageMarked) ejectPage(e);
  e.current.paperIndex = uint8_t(index);
  cancelOverlay(e);
  setupGeometry(e);
  clearBitmap(e);
}

int32_t bottomLimit(const Emulation& e) {
  const PageRecord& c = e.current;
  // Without perforation skip, the limit is the full page length; with it, the limit is the bottom
  // of the text area.
  if (!c.perforationSkip) return e.pageLengthDots() * kUnitsPerDot;
  return int32_t(std::min<int64_t>(int64_t(c.topMargin) + c.textLength, kLowestY));
}

void resetPage(Emulation& e) {
  if (e.pageMarked) ejectPage(e);
  e.current = e.defaults;
  int index = e.hooks.trayPaper ? e.hooks.trayPaper() : -1;
  // The paper comes from the tray hook, then the default paper, then index 0. Each is used only
  // when it is in range.
  if (index < 0 || index >= kPaperSizes) index = e.hooks.defaultPaper;
  if (index < 0 || index >= kPaperSizes) index = 0;
  PageRecord& c = e.current;
  c.paperIndex = uint8_t(index);
  c.rightMargin = e.pageWidthDots() * kUnitsPerDot;
  c.textLength = e.pageLengthDots() * kUnitsPerDot - 7200;
  // A negative vmi counts lines: a text length of 7200 with vmi -60 gives 120.
  if (c.vmi < 0) c.vmi = c.textLength / -c.vmi;
  resetRaster(e);
  selectBoth(e);
  resetMacros(e);
  deleteTemporaryFonts(e);
  toFirstLine(e);
  clearBitmap(e);
}

void ejectPage(Emulation& e) {
  // The overlay is painted before the page goes out. Paper sources 2 and 3 reach the hook as 15
  // and all others as 0. The page count rises even when there is no print hook.
  runOverlay(e);
  if (!e.downloadFile && e.bitmap && e.hooks.printPage) {
    static constexpr int kSource[7] = {0, 0, 15, 15, 0, 0, 0};
    const Paper& p = e.paper();
    e.hooks.printPage(PageOut{e.bitmap, p.stride, p.rows, e.current.copies,
                              kSource[std::clamp<int>(e.current.paperSource, 0, 6)], p.paperClass});
  }
  ++e.pagesPrinted;
  clearBitmap(e);
  e.pageMarked = false;
  toFirstLine(e);
}

void lineFeed(Emulation& e) {
  PageRecord& c = e.current;
  // Line termination 2 and above also returns to the left margin. A move past bottomLimit ejects
  // the page.
  if (c.lineTermination >= 2) e.x = c.leftMargin;
  e.y = int32_t(std::clamp<int64_t>(int64_t(e.y) + c.vmi, 0, kLowestY));
  if (e.y > bottomLimit(e)) ejectPage(e);
}

void carriageReturn(Emulation& e) {
  e.x = e.current.leftMargin;
  if (e.current.lineTermination == 1 || e.current.lineTermination == 3) lineFeed(e);
}

void formFeed(Emulation& e) {
  if (e.current.lineTermination >= 2) e.x = e.current.leftMargin;
  ejectPage(e);
}

void controlCode(Emulation& e, uint8_t c) {
  PageRecord& r = e.current;
  switch (c) {
    case 8:
      if (e.x > r.leftMargin) e.x = std::max<int32_t>(r.leftMargin, int32_t(int64_t(e.x) - r.hmi));
      break;
    case 9:
      if (r.hmi != 0) {
        // Tab goes to the next multiple of 8 hmi columns. At hmi 60 and x 250, column 4 becomes 8,
        // giving x 480, capped at the right margin.
        const int64_t column = (int64_t(e.x) / r.hmi) / 8 * 8 + 8;
        e.x = int32_t(std::min<int64_t>(column * r.hmi, r.rightMargin));
      }
      break;
    case 10: lineFeed(e); break;
    case 12: formFeed(e); break;
    case 13: carriageReturn(e); break;
    // SO selects side 1 and SI selects side 0.
    case 14: e.inUse = 1; break;
    case 15: e.inUse = 0; break;
    default: printChar(e, c); break;  // VT prints
  }
}

void moveHorizontal(Emulation& e, int64_t x) {
  const int64_t to = std::clamp<int64_t>(x, 0, int64_t(e.pageWidthDots()) * kUnitsPerDot);
  // The underline is drawn only on rightward moves and only while underline is not 255. Adding 12
  // before the division rounds the width from units to dots.
  if (e.current.underline != 255 && to > e.x) drawUnderline(e, e.x, int32_t((to - e.x + 12) / kUnitsPerDot));
  e.x = int32_t(to);
}

void moveVertical(Emulation& e, int64_t y) { e.y = int32_t(std::clamp<int64_t>(y, 0, kLowestY)); }

}  // namespace pcl
