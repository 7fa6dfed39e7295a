// Tuning values and density curves per engine, as calibrated for each
// engine's toner and laser spot.
#include "graphics/enhanced_tables.h"

#include <cmath>

namespace graphics::enhanced {

namespace {

// The four limits in the order P1 to P4, as set copies them into Tuning.
struct Limits {
  double p1, p2, p3, p4;
};

// Only P1 to P4 are written here; P5 and H are set by tuneFor on every call, before the engine
// switch.
void set(Tuning& t, Limits l) {
  t.steepRatio = l.p1;
  t.verticalLimit = l.p2;
  t.horizontalLimit = l.p3;
  t.diagonalLimit = l.p4;
}

// Truncates toward zero before narrowing, so the fractional curves below always round down.
uint8_t byteOf(double v) { return uint8_t(std::trunc(v)); }

// One entry of a density curve; engines without a curve of their own use
// the identity.
uint8_t densityAt(int i, int code, int xres, bool white) {
  // Black on engine code 0: entries below 50 are 0, and the rest rise by integer division from 51
  // at i = 50 to 77 × 205 / 205 + 51 = 128 at i = 255.
  if (code == 0 && !white) return i < 50 ? 0 : uint8_t(77 * (i - 50) / 205 + 51);
  // White on engine code 0: i = 205 gives 76 × 197 / 198 = 75 (truncated) + 128 = 203, and every
  // entry above 205 jumps to 255.
  if (code == 0) return i < 8 ? 0 : i <= 205 ? uint8_t(76 * (i - 8) / 198 + 128) : 255;
  // Checked before the white shortcut below, so this curve applies to both paints.
  if (code == 3 && xres == 1200) {
    if (i < 10) return uint8_t(i);
    return i < 250 ? byteOf(double(230 * i - 2300) * 0.004166666666666667) + 10 : 240;
  }
  if (white || code == 2 || code == 4 || code == 5) return uint8_t(i);
  switch (code) {
    case 1:
      // At 1000, i = 246 gives (31488 − 1280) / 236 = 128, plus 90 = 218.
      if (xres == 1000) return i < 10 ? 0 : i < 247 ? uint8_t((128 * i - 1280) / 236 + 90) : 255;
      if (xres == 1200) return uint8_t(i);
      if (i < 30) return uint8_t(2 * i + 10);
      return i < 232 ? byteOf(double(i - 30) * 0.6271186440677966) + 70 : 255;
    case 3:
      if (xres == 1000) {
        if (i < 20) return 0;
        if (i < 100) return byteOf(double(i - 20) * 1.4375) + 55;
        return i < 230 ? byteOf(double(i - 100) * 0.6538461538461539) + 170 : 255;
      }
      if (i < 20) return uint8_t(2 * i);
      if (i < 105) return byteOf(double(i - 20) * 1.2941176470588236) + 55;
      return i < 240 ? byteOf(double(i - 105) * 0.6666666666666667) + 165 : 255;
    case 6:
      if (i < 9) return uint8_t(i);
      if (i < 75) return byteOf(double(i - 9) * 0.7878787878787878) + 9;
      return i < 230 ? byteOf(double(i - 75) * 0.6064516129032258) + 61 : 155;
    case 7:  // at 1000 (other resolutions keep the table)
      if (i == 0) return 0;
      // i = 1 gives trunc(1.12 + 42.0) = 43.
      if (i < 44) return byteOf(double(i) * 1.12 + 42.0);
      return i <= 190 ? byteOf(double(i - 43) * 1.12 + 42.0) : 255;
    default: return uint8_t(i);
  }
}

}  // namespace

// P5 and H are reset even for the combinations that return without calling set.
void tuneFor(Tuning& t, int code, int xres) {
  t.whiteVerticalLimit = 0.8;
  t.horizontalThreshold = code == 3 && xres == 1200 ? 9362 : 13107;
  switch (code) {
    case 0: return set(t, {6.0, 0.2, 0.5, 0.375});
    case 6: return set(t, {8.0, 0.2, 0.5, 0.375});
    case 1:
    case 4:
      if (xres == 1000) return set(t, {6.0, 0.34, 0.42, 0.375});
      if (xres == 1200) return set(t, {10.0, 0.5, 0.59, 0.5});
      if (xres == 800) return set(t, {9.0, 0.315, 0.61, 0.42});
      // A resolution without values leaves P1 to P4 as the previous call left them.
      return;
    case 3:
      if (xres == 1000) return set(t, {8.0, 0.335, 0.415, 0.37});
      if (xres == 800) return set(t, {6.0, 0.34, 0.415, 0.575});
      if (xres == 1200) return set(t, {8.5, 0.575, 0.495, 0.505});
      return;
    case 7:
      if (xres == 1000) return set(t, {8.0, 0.55, 0.6, 0.55});
      if (xres == 800) return set(t, {6.0, 0.94, 0.915, 0.975});
      return;
    default: return set(t, {10.0, 0.5, 0.59, 0.5});
  }
}

void buildDensity(Table& d, int code, int xres, bool white) {
  // Returning here keeps whatever the table held before, including a table built for the other
  // paint by an earlier usePaint.
  if (code == 7 && xres != 1000 && !white) return;
  for (int i = 0; i < 256; ++i) d[size_t(i)] = densityAt(i, code, xres, white);
}

// Only engine code 0 gets curves; every other code is the identity.
void buildLineTable(Table& l, int code, bool white) {
  for (int k = 0; k < 256; ++k) {
    int v = k;
    if (code == 0 && !white)
      v = k < 128 ? 19 * k / 128 + 59 : (19 * k - 2432) / 128 + 178;
    else if (code == 0)
      v = k < 8 ? 0 : k <= 205 ? 76 * (k - 8) / 198 + 128 : 255;
    // Black on code 0: k = 0 gives 59, and k = 255 gives (4845 − 2432) / 128 = 18, plus 178 = 196.
    l[size_t(k)] = uint8_t(v);
  }
}

}  // namespace graphics::enhanced
