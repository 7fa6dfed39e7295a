// Benchmarks of the TrueType scaler on a font of the machine (Liberation
// Serif, what Times-Roman is served from): opening the font (its font
// program), a new size (the control value program), and one glyph fitted
// and scan converted, hinted and unhinted, at 10 points and 300 dpi.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "truetype/scaler.h"

namespace {

using fonts::tt::Scaler;

const std::vector<uint8_t>& serif() {
  static const std::vector<uint8_t> bytes = [] {
    std::ifstream in("/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

constexpr double kPpem = 10.0 * 300 / 72;  // 10 points at 300 dpi

bool openSerif(Scaler& s, benchmark::State& state) {
  if (serif().empty()) {
    state.SkipWithError("fonts-liberation is not installed");
    return false;
  }
  return s.openFont({serif().data(), serif().size()}) == 0;
}

void BM_OpenFont(benchmark::State& state) {
  Scaler s;
  for (auto _ : state)
    if (!openSerif(s, state)) break;
}
BENCHMARK(BM_OpenFont);

void BM_NewSize(benchmark::State& state) {
  Scaler s;
  if (!openSerif(s, state)) return;
  double ppem = kPpem;
  for (auto _ : state) {
    ppem = ppem == kPpem ? kPpem + 1 : kPpem;  // a new matrix every time
    s.setTransform({ppem, 0, 0, -ppem});
  }
}
BENCHMARK(BM_NewSize);

// Glyphs 68..93 are the lower-case letters of the font.
void glyphs(benchmark::State& state, bool hint, double turn) {
  Scaler s;
  if (!openSerif(s, state)) return;
  s.setTransform({kPpem * std::cos(turn), kPpem * std::sin(turn), kPpem * std::sin(turn), -kPpem * std::cos(turn)});
  std::vector<uint32_t> band(4096);
  uint32_t g = 68;
  for (auto _ : state) {
    s.newGlyph(g);
    s.fit(hint);
    fonts::tt::PixelBox b = s.box();
    const uint32_t wpr = (uint32_t(b.width()) + 31) / 32;
    if (!b.empty() && size_t(wpr) * uint32_t(b.height()) <= band.size()) s.scanBand(b.y0, b.height(), band.data(), wpr);
    benchmark::DoNotOptimize(band.data());
    g = g == 93 ? 68 : g + 1;
  }
}
void BM_GlyphHinted(benchmark::State& state) { glyphs(state, true, 0); }
void BM_GlyphUnhinted(benchmark::State& state) { glyphs(state, false, 0); }
void BM_GlyphTurned(benchmark::State& state) { glyphs(state, true, 0.5); }  // never hinted
BENCHMARK(BM_GlyphHinted);
BENCHMARK(BM_GlyphUnhinted);
BENCHMARK(BM_GlyphTurned);

}  // namespace

BENCHMARK_MAIN();
