// libFuzzer target for compact fonts: the input is a font set. It is read,
// and every glyph of every font (at most a few hundred) runs through the
// Type 2 charstring interpreter into a sink that checks nothing but keeps
// the points, so the sanitizers see every read.
#include <cstddef>
#include <cstdint>

#include "fonts/cff.h"
#include "fonts/type2_charstring.h"

namespace {

struct Points : fonts::type2::Sink {
  double sum = 0;
  void width(double w) override { sum += w; }
  void stem(bool, double pos, double size) override { sum += pos + size; }
  void moveTo(double x, double y) override { sum += x + y; }
  void lineTo(double x, double y) override { sum += x - y; }
  void curveTo(double a, double b, double c, double d, double e, double f) override { sum += a + b + c + d + e + f; }
  void closePath() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fonts::cff::FontSet set;
  if (fonts::cff::parse({data, size}, set) != core::Error::none) return 0;
  for (const auto& font : set.fonts) {
    (void)fonts::cff::glyphOfName(set, font, "A");
    for (size_t g = 0; g < font.charStrings.size() && g < 400; ++g) {
      Points p;
      (void)fonts::type2::run(set, font, int(g), p);
    }
  }
  return 0;
}
