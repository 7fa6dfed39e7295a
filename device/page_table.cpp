/*
 * Turns the inch table into pixel layouts at a resolution, then uses those layouts for the largest
 * bitmap and the default matrix.
 */
#include "device/page_table.h"

#include <algorithm>

namespace device {

namespace {

int32_t nearest(float v) { return int32_t(v + 0.5f); }

}  // namespace

PageArray pageArray(int type, int xres, int yres) {
  const PageSize& p = kPageTable[size_t(type)];
  PageArray a;
  // Rows are whole 32-bit words with at least 16 pixels of slack.
  a.widthBytes = ((nearest(p.imageWidth * float(xres)) + 16) & ~31) / 8;
  a.rows = nearest(p.imageHeight * float(yres));
  a.xOffset = (nearest(p.paperWidth * float(xres)) - a.widthBytes * 8) / 2;
  a.yOffset = (nearest(p.paperHeight * float(yres)) - a.rows) / 2;
  return a;
}

uint64_t largestPageBytes(int xres, int yres) {
  uint64_t largest = 0;
  for (int t = 0; t < kPageTypes; ++t) {
    const PageArray a = pageArray(t, xres, yres);
    largest = std::max(largest, uint64_t(a.widthBytes) * uint64_t(a.rows));
  }
  return largest;
}

graphics::Matrix pageMatrix(int type, const PageArray& a, int xres, int yres) {
  const float sx = float(xres) / 72.0f, sy = float(yres) / 72.0f;
  if (isLongEdgeFeed(type)) return {0, sy, sx, 0, float(-a.xOffset), float(-a.yOffset)};
  // Letter at 300 dpi gives the translation (−59, 3268), so user y = 0 lies yOffset rows past the
  // bitmap's last row.
  return {sx, 0, 0, -sy, float(-a.xOffset), float(a.yOffset + a.rows)};
}

int paperClass(int type) {
  // Types 1, 3, 5, 11 and 13 take another type's class, so those class numbers never come out.
  switch (type) {
    case 1: return 0;
    case 3: return 2;
    case 5: return 6;
    case 11: return 10;
    case 13: return 12;
    default: return type;
  }
}

}  // namespace device
