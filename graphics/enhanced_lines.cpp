// The line routines: a steep routine that paints the line pen's run of
// pixels on every row, and a shallow routine that walks the columns and
// moves each pixel to the next row in proportion to how far the line has
// come through the current one.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "graphics/enhanced_state.h"

namespace graphics::enhanced {

namespace {

int32_t toPixel(int32_t v) { return int32_t((int64_t(v) + 0x8000) >> 16); }

bool whiteOnFive(const EnhancedState& st, const Canvas& canvas) { return st.engineCode == 5 && canvas.white; }

// A digital line with max(dx, dy) + 1 steps; the pen's run at every step.
void steepLine(const EnhancedState& st, const Canvas& canvas, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  const int64_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  const int64_t sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
  const int64_t steps = std::max(dx, dy);
  const bool wide = whiteOnFive(st, canvas);
  const int64_t left = wide ? 2 : 1, width = wide ? 4 : 2;
  int64_t ex = steps / 2, ey = steps / 2, x = x0, y = y0;
  for (int64_t i = 0; i <= steps; ++i) {
    canvas.run(y, x - left, x - left + width - 1);
    ex += dx;
    ey += dy;
    if (steps && ex >= steps) x += sx, ex -= steps;
    if (steps && ey >= steps) y += sy, ey -= steps;
  }
}

}  // namespace

void usePaint(EnhancedState& st, bool white) {
  if (st.white == white) return;
  st.white = white;
  buildDensity(st.density, st.engineCode, st.xResolution, white);
  buildLineTable(st.lines, st.engineCode, white);
}

void drawLine(EnhancedState& st, const Canvas& canvas, int32_t fx0, int32_t fy0, int32_t fx1, int32_t fy1) {
  const bool carry = st.haveLastEnd && st.lastEndX == fx0 && st.lastEndY == fy0;
  st.haveLastEnd = true;
  st.lastEndX = fx1;
  st.lastEndY = fy1;
  const int64_t x0 = toPixel(fx0), y0 = toPixel(fy0), x1 = toPixel(fx1), y1 = toPixel(fy1);
  const int64_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  if (whiteOnFive(st, canvas) || (dy != 0 && int64_t(std::trunc(double(dy) * st.tuning.steepRatio)) > dx)) {
    steepLine(st, canvas, x0, y0, x1, y1);
    return;
  }
  if (dy == 0) {
    canvas.run(y0, std::min(x0, x1), std::max(x0, x1));
    return;
  }
  // Shallow: one pixel a column, in the current row or the next one.
  const int code = st.engineCode;
  int thickness = 1;
  const int ratio = (st.xResolution + st.yResolution - 1) / std::max(st.yResolution, 1);
  if (ratio >= 3 && code != 0 && code != 5 && !(code == 3 && st.xResolution == 1200)) thickness = 2;
  const int64_t sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
  const int64_t advance = (dy << 16) / dx;  // dx > 0: the line is shallow
  int64_t position = 0, row = y0;
  int64_t& acc = st.lineAccumulator;
  if (!carry) acc = 0;
  bool stepped = false;
  uint32_t gate = 0xEEEEEEEEu;
  for (int64_t x = x0;; x += sx) {
    acc += int64_t(st.lines[size_t((position >> 8) & 0xFF)]) * 256;
    int64_t target = row;
    if (acc >= (stepped ? 1 : thickness) * int64_t(65536)) {
      target = row + sy;
      acc -= 65536;
      stepped = true;
    } else {
      stepped = false;
    }
    if (code != 0 || (gate & 0x80000000u)) canvas.pixel(x, target);
    gate = (gate << 1) | (gate >> 31);
    if (x == x1) break;
    position += advance;
    if (position >= 65536) {
      row += sy;
      position -= 65536;
    }
  }
}

}  // namespace graphics::enhanced
