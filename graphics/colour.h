// Colour arithmetic: every colour is reduced to a gray level for a black
// and white engine; the colour itself is kept as hue, saturation and
// brightness. Components are quantised to multiples of 1/255.
#pragma once

namespace graphics {

struct Rgb {
  float r = 0, g = 0, b = 0;
};
struct Hsb {
  float h = 0, s = 0, b = 0;
};

// Clamps to 0..1 and rounds to a multiple of 1/255.
float quantise(double v);
Hsb rgbToHsb(const Rgb& c);
Rgb hsbToRgb(const Hsb& c);
// The gray level of a colour: 0.3 r + 0.59 g + 0.11 b.
float grayOf(const Rgb& c);

}  // namespace graphics
