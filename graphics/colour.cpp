/*
 * Converts between RGB and HSB, reduces a colour to a gray level, and rounds components to steps
 * of 1/255.
 */
#include "graphics/colour.h"

#include <algorithm>
#include <cmath>

namespace graphics {

float quantise(double v) {
  if (!(v > 0.0)) v = 0.0;  // NaN too
  if (v > 1.0) v = 1.0;
  // Rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128, so the result is 128/255.
  return float(std::floor(v * 255.0 + 0.5)) * (1.0f / 255.0f);
}

Hsb rgbToHsb(const Rgb& c) {
  const float max = std::max({c.r, c.g, c.b}), min = std::min({c.r, c.g, c.b});
  Hsb out;
  out.b = max;
  out.s = max == 0.0f ? 0.0f : (max - min) / max;
  if (out.s == 0.0f) return out;
  const float range = max - min;
  // Each channel's distance below the maximum, as a fraction of the spread, places the hue within
  // the sector named by the strongest channel.
  const float rc = (max - c.r) / range, gc = (max - c.g) / range, bc = (max - c.b) / range;
  float h;
  if (c.r == max)
    h = c.g == min ? 5.0f + bc : 1.0f - gc;
  else if (c.g == max)
    h = c.b == min ? 1.0f + rc : 3.0f - bc;
  else
    h = c.r == min ? 3.0f + gc : 5.0f - rc;
  // Pure red (1, 0, 0) takes 5 + bc = 6 here, which wraps to 0.
  if (h >= 6.0f) h -= 6.0f;
  // Scales the 0..6 sector value to a hue in 0..1.
  out.h = h * 0.16666667f;
  return out;
}

Rgb hsbToRgb(const Hsb& c) {
  const float v = c.b, s = c.s;
  if (s == 0.0f) return {v, v, v};
  float h6 = c.h * 360.0f;
  if (h6 == 360.0f) h6 = 0.0f;
  // Hue in degrees over 60 gives the sector. The clamp keeps a hue outside 0..1 from indexing past
  // the six cases.
  int sector = int(std::floor(h6 * 0.016666668f));
  sector = std::clamp(sector, 0, 5);
  const float f = h6 / 60.0f - float(sector);
  const float p = v * (1.0f - s), q = v * (1.0f - s * f), t = v * (1.0f - s * (1.0f - f));
  switch (sector) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

float grayOf(const Rgb& c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

}  // namespace graphics
