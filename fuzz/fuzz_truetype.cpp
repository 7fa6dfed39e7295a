// libFuzzer target: one input is a TrueType font. It is opened (running its
// font program), and a few glyphs are fitted at an upright size (control
// value program and glyph programs), an unhinted rotated one, and scan
// converted. Budgets in the interpreter and the loader keep every input quick.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "truetype/scaler.h"

using namespace fonts::tt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scaler s;
  s.interpreter().budget = 20000;
  if (s.openFont({data, size}) != 0) return 0;
  const Bytes cmap = cmapSubtable(s.face().dir[kCmap], 3, 1);
  const Matrix2 sizes[] = {{12, 0, 0, -12}, {40, 0, 0, -31}, {20, 17, 17, -20}};
  std::vector<uint32_t> bits;
  for (const Matrix2& m : sizes) {
    if (s.setTransform(m) != 0) continue;
    const uint32_t glyphs[] = {0, 1, 2, cmapLookup(cmap, 'A'), s.face().numGlyphs - 1u};
    for (uint32_t g : glyphs) {
      if (s.newGlyph(g) != 0 || s.fit(true) != 0) continue;
      const PixelBox b = s.box();
      if (b.empty() || b.width() > 4096 || b.height() > 4096) continue;
      const uint32_t wpr = (uint32_t(b.width()) + 31) / 32;
      bits.resize(size_t(wpr) * uint32_t(b.height()));
      s.scanBand(b.y0, b.height(), bits.data(), wpr);
    }
  }
  return 0;
}
