// libFuzzer target: one input is an instruction program for the TrueType
// interpreter. The first bytes choose the sizes of the stores; the rest is
// split into a font program, a control value program and a glyph program,
// run in that order over a small glyph zone, as the scaler runs them.
#include <cstddef>
#include <cstdint>

#include "truetype/interp.h"

using namespace fonts::tt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  Interpreter in;
  in.budget = 20000;
  in.setUp(data[0], data[1] % 64, data[2] % 64, data[3] % 16);
  in.cvt.assign(data[4] % 32, 96);
  in.size.ppem = in.size.ppemX = in.size.ppemY = 12 + data[5] % 20;
  in.size.scale = int64_t(in.size.ppem) * 64 * 65536 / 1000;
  in.glyph.resize(10);
  in.glyph.ends = {3, 7};
  for (uint32_t i = 0; i < 10; ++i) in.glyph.org[i] = in.glyph.cur[i] = {int32_t(i * 37 % 300), int32_t(i * 91 % 500)};
  const uint8_t* p = data + 6;
  size_t n = size - 6;
  const size_t a = n / 3, b = 2 * n / 3;
  Bytes fpgm{p, a}, prep{p + a, b - a}, glyph{p + b, n - b};
  in.setPrograms(fpgm, prep);
  GraphicsState gs;
  in.run(kFontProgram, fpgm, gs);
  gs = GraphicsState{};
  in.run(kControlProgram, prep, gs);
  in.run(kGlyphProgram, glyph, gs);
  return 0;
}
