// Painting into the page bitmap: rows of bits ORed in at any dot, pattern
// fills, raster rows and underlines. The bitmap is always portrait; a
// landscape page is painted turned: logical (x, y) lies at dot column y
// and row (rows − 1 − x).
#include <algorithm>
#include <array>

#include "pcl/internal.h"
#include "pcl/patterns.h"

namespace pcl {

namespace {

// Each byte widened 2, 3 or 4 times: 16, 24 or 32 bits, leftmost dot highest.
struct WideningTables {
  std::array<std::array<uint32_t, 256>, 5> t{};
  WideningTables() {
    for (int s = 2; s <= 4; ++s)
      for (int b = 0; b < 256; ++b) {
        uint32_t v = 0;
        for (int bit = 7; bit >= 0; --bit)
          for (int k = 0; k < s; ++k) v = v << 1 | ((uint32_t(b) >> bit) & 1);
        t[size_t(s)][size_t(b)] = v;
      }
  }
};
const WideningTables kWidening;

bool bitmapReady(const Emulation& e) { return e.bitmap && !e.downloadFile; }

uint8_t* rowAt(Emulation& e, int32_t py) { return e.bitmap + size_t(py) * bitmapStride(e); }

// ORs count bits of one 32-bit word (the top bits) at dot px of a row.
void orWord(uint8_t* row, uint32_t stride, int64_t px, uint32_t bits, int count) {
  if (px < 0) {
    if (px <= -count) return;
    bits <<= -px;
    count += int(px);
    px = 0;
  }
  const int64_t limit = int64_t(stride) * 8;
  if (px >= limit) return;
  if (px + count > limit) {
    count = int(limit - px);
    bits &= count >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> count);
  }
  if (count < 32) bits &= ~(0xFFFFFFFFu >> count);
  const size_t index = size_t(px >> 3);
  const uint64_t v = (uint64_t(bits) << 32) >> (px & 7);
  for (size_t k = 0; k < 5 && index + k < stride; ++k) row[index + k] |= uint8_t(v >> (56 - 8 * k));
}

}  // namespace

void orRow(Emulation& e, int32_t px, int32_t py, const uint8_t* data, uint32_t bytes, int scale) {
  if (!bitmapReady(e) || bytes == 0) return;
  const uint32_t stride = bitmapStride(e);
  if (py < 0 || uint32_t(py) >= bitmapRows(e) || px < 0 || int64_t(px) >= int64_t(stride) * 8) return;
  uint8_t* row = rowAt(e, py);
  e.pageMarked = true;
  scale = std::clamp(scale, 1, 4);
  // Only the bytes that can land on the row are looked at.
  const uint32_t room = uint32_t((int64_t(stride) * 8 - px + 8 * scale - 1) / (8 * scale));
  bytes = std::min(bytes, room);
  if (scale == 1) {
    const size_t index = size_t(px >> 3);
    const int shift = px & 7;
    const size_t n = std::min<size_t>(bytes, stride - index);
    if (shift == 0) {
      for (size_t i = 0; i < n; ++i) row[index + i] |= data[i];
    } else {
      for (size_t i = 0; i < n; ++i) {
        row[index + i] |= uint8_t(data[i] >> shift);
        if (index + i + 1 < stride) row[index + i + 1] |= uint8_t(data[i] << (8 - shift));
      }
    }
    return;
  }
  const auto& table = kWidening.t[size_t(scale)];
  int64_t at = px;
  for (uint32_t i = 0; i < bytes; ++i, at += 8 * scale) {
    if (data[i]) orWord(row, stride, at, table[data[i]] << (32 - 8 * scale), 8 * scale);
  }
}

void fillPhysical(Emulation& e, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int level) {
  if (!bitmapReady(e) || level < 0 || level >= kPatternLevels) return;
  const uint32_t stride = bitmapStride(e);
  x0 = std::max<int64_t>(x0, 0);
  y0 = std::max<int64_t>(y0, 0);
  x1 = std::min<int64_t>(x1, int64_t(stride) * 8);
  y1 = std::min<int64_t>(y1, bitmapRows(e));
  if (x0 >= x1 || y0 >= y1) return;
  e.pageMarked = true;
  const auto& pattern = kPatterns[size_t(level)];
  for (int64_t y = y0; y < y1; ++y) {
    uint8_t* row = rowAt(e, int32_t(y));
    const uint32_t word = pattern[size_t(y & 15)];
    if (!word) continue;
    // The pattern word is fixed to the page: dot x takes bit (x mod 32).
    int64_t x = x0;
    while (x < x1) {
      const int phase = int(x & 31);
      const int count = int(std::min<int64_t>(32 - phase, x1 - x));
      orWord(row, stride, x, word << phase, count);
      x += count;
    }
  }
}

void fillLogical(Emulation& e, int32_t lx, int32_t ly, int32_t w, int32_t h, int level) {
  if (w <= 0 || h <= 0) return;
  if (e.current.orientation == 0) {
    fillPhysical(e, lx, ly, int64_t(lx) + w, int64_t(ly) + h, level);
  } else {
    const int64_t bottom = int64_t(bitmapRows(e)) - 1 - lx;  // the cursor's row; the rule grows upward
    fillPhysical(e, ly, bottom - w + 1, int64_t(ly) + h, bottom + 1, level);
  }
}

void rasterRow(Emulation& e, int32_t lx, int32_t ly, const uint8_t* data, uint32_t bytes, int scale) {
  if (!bitmapReady(e)) return;
  if (e.current.orientation == 0) {
    for (int k = 0; k < scale; ++k) orRow(e, lx, ly + k, data, bytes, scale);
    return;
  }
  // Turned: each black dot becomes a scale × scale square.
  const int64_t limit = int64_t(bitmapRows(e));
  if (lx < 0 || lx >= limit || ly < 0 || ly >= int64_t(bitmapStride(e)) * 8) return;
  e.pageMarked = true;
  bytes = uint32_t(std::min<int64_t>(bytes, (limit - lx + 8 * scale - 1) / (8 * scale)));
  const uint32_t stride = bitmapStride(e);
  const uint32_t square = ~(0xFFFFFFFFu >> scale);  // scale dots across
  for (uint32_t i = 0; i < bytes; ++i) {
    if (!data[i]) continue;
    for (int bit = 0; bit < 8; ++bit) {
      if (!((data[i] >> (7 - bit)) & 1)) continue;
      const int64_t x = int64_t(lx) + (int64_t(i) * 8 + bit) * scale;
      for (int64_t row = std::max<int64_t>(limit - x - scale, 0); row < limit - x; ++row)
        orWord(rowAt(e, int32_t(row)), stride, ly, square, scale);
    }
  }
}

void drawUnderline(Emulation& e, int32_t x, int32_t widthDots) {
  if (widthDots <= 0) return;
  int32_t below = 5;  // fixed: the top 5 dots under the baseline
  if (e.current.underline == 3) below = -e.fontInUse().underlineDistance();
  fillLogical(e, x / kUnitsPerDot, e.y / kUnitsPerDot + below, widthDots, 3, kSolid);
}

}  // namespace pcl
