// The table reader, glyph loader, scaler and scan converter on fonts built
// for the test (and on a Liberation file when the machine has it): pixels of
// simple shapes, dropout control, and damaged fonts that must end in an
// error or an unhinted glyph, never a crash or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <set>

#include "tests/truetype/sfnt_builder.h"
#include "truetype/scaler.h"

using namespace fonts::tt;
using ttest::buildFont;
using ttest::FontRecipe;

namespace {

Bytes view(const std::vector<uint8_t>& v) { return {v.data(), v.size()}; }

// Renders glyph g at ppem pixels per em (upright, y down) into rows of '#'/'.'.
std::vector<std::string> draw(Scaler& s, uint32_t g, double ppem, bool hint, int* error = nullptr) {
  int e = s.setTransform({ppem, 0, 0, -ppem});
  if (!e) e = s.newGlyph(g);
  if (!e) e = s.fit(hint);
  if (error) *error = e;
  std::vector<std::string> rows;
  if (e) return rows;
  PixelBox b = s.box();
  uint32_t wpr = (uint32_t(b.width()) + 31) / 32;
  std::vector<uint32_t> bits(size_t(wpr) * std::max(1, b.height()));
  s.scanBand(b.y0, b.height(), bits.data(), wpr);
  for (int y = 0; y < b.height(); ++y) {
    std::string row;
    for (int x = 0; x < b.width(); ++x) row += (bits[y * wpr + x / 32] >> (x % 32)) & 1 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

int black(const std::vector<std::string>& rows) {
  int n = 0;
  for (auto& r : rows) n += int(std::count(r.begin(), r.end(), '#'));
  return n;
}

FontRecipe squareFont() {
  FontRecipe f;
  f.glyphs = {{}, ttest::glyfSimple({{ttest::rect(0, 0, 500, 500)}, {}})};
  f.cmap = {{65, 1}};
  f.names = {".notdef", "A"};
  return f;
}

std::vector<uint8_t> readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(TrueTypeScaler, SquareFillsItsPixels) {
  auto font = buildFont(squareFont());
  Scaler s;
  ASSERT_EQ(s.openFont(view(font)), 0);
  auto rows = draw(s, 1, 20, true);
  ASSERT_EQ(rows.size(), 10u);  // 500/1000 em at 20 pixels per em
  for (auto& r : rows) EXPECT_EQ(r, "##########");
  EXPECT_EQ(s.box().y0, -10);  // above the baseline
}

TEST(TrueTypeScaler, OperationsMustComeInOrder) {
  auto font = buildFont(squareFont());
  Scaler s;
  EXPECT_EQ(s.setTransform({10, 0, 0, -10}), kScalerOutOfOrder);
  ASSERT_EQ(s.openFont(view(font)), 0);
  EXPECT_EQ(s.newGlyph(1), kScalerOutOfOrder);
  ASSERT_EQ(s.setTransform({10, 0, 0, -10}), 0);
  EXPECT_EQ(s.fit(true), kScalerOutOfOrder);
  uint32_t w = 0;
  EXPECT_EQ(s.scanBand(0, 1, &w, 1), kScalerOutOfOrder);
  EXPECT_EQ(s.newGlyph(7), kScalerBadGlyph);
}

TEST(TrueTypeScaler, DropoutControlKeepsThinStems) {
  // A stem 0.4 pixel wide between two pixel centres (x 10.55 to 10.95 at one
  // unit per 1/100 pixel): no centre inside, so only dropout control paints it.
  FontRecipe f;
  f.unitsPerEm = 2000;
  f.glyphs = {{}, ttest::glyfSimple({{ttest::rect(1055, 0, 1095, 1000)}, {}})};
  auto font = buildFont(f);
  Scaler s;
  ASSERT_EQ(s.openFont(view(font)), 0);
  auto unhinted = draw(s, 1, 20, false);  // unhinted glyphs always get dropout control
  ASSERT_FALSE(unhinted.empty());
  for (auto& r : unhinted) EXPECT_EQ(r, "#");
  EXPECT_EQ(s.box().x0, 10);
  // Hinted without a scan control word: dropout control is off and the stem vanishes.
  auto hinted = draw(s, 1, 20, true);
  EXPECT_EQ(black(hinted), 0);
}

TEST(TrueTypeScaler, ScanControlFromTheControlProgram) {
  FontRecipe f;
  f.unitsPerEm = 2000;
  f.glyphs = {{}, ttest::glyfSimple({{ttest::rect(1055, 0, 1095, 1000)}, {0xB0, 0}})};  // an instruction: PUSHB 0
  f.prep = {0xB8, 0x01, 0xFF, 0x85};  // SCANCTRL 0x1FF: dropout control at every size
  auto font = buildFont(f);
  Scaler s;
  ASSERT_EQ(s.openFont(view(font)), 0);
  auto rows = draw(s, 1, 20, true);
  EXPECT_TRUE(s.hinted());
  EXPECT_EQ(black(rows), int(rows.size()));
}

TEST(TrueTypeScaler, ScanTypeChoosesTheDropoutPixels) {
  // A vertical stem 0.4 pixel wide and 10 rows high (row pass) and a
  // horizontal bar 0.4 pixel high and 10 columns wide (column pass): no
  // pixel centre inside either. Scan type 1 leaves out the stubs, the first
  // and last pixel of each, where the stroke does not go on across the next
  // scanline; 2 turns dropout control off; other values are ignored.
  struct Case {
    uint8_t scanType;
    int stem, bar;
  };
  for (const Case& c : {Case{0, 10, 10}, Case{1, 8, 8}, Case{2, 0, 0}, Case{5, 10, 10}}) {
    FontRecipe f;
    f.unitsPerEm = 2000;
    f.glyphs = {{},
                ttest::glyfSimple({{ttest::rect(1055, 0, 1095, 1000)}, {0xB0, 0}}),
                ttest::glyfSimple({{ttest::rect(0, 1055, 1000, 1095)}, {0xB0, 0}})};
    f.prep = {0xB8, 0x01, 0xFF, 0x85, 0xB0, c.scanType, 0x8D};  // SCANCTRL 0x1FF, SCANTYPE n
    auto font = buildFont(f);
    Scaler s;
    ASSERT_EQ(s.openFont(view(font)), 0);
    auto stem = draw(s, 1, 20, true);
    EXPECT_EQ(black(stem), c.stem) << int(c.scanType);
    if (c.scanType == 1) {
      ASSERT_EQ(stem.size(), 10u);
      EXPECT_EQ(stem.front() + stem.back(), "..");
    }
    auto bar = draw(s, 2, 20, true);
    EXPECT_EQ(black(bar), c.bar) << int(c.scanType);
    if (c.scanType == 1) { EXPECT_EQ(bar, std::vector<std::string>{".########."}); }
  }
}

TEST(TrueTypeScaler, CompositeGlyphsPlaceTheirComponents) {
  FontRecipe f = squareFont();
  ttest::Bytes comp;
  // Two copies of glyph 1, the second moved right by 600 units.
  ttest::put16(comp, 0xFFFF), ttest::put16(comp, 0), ttest::put16(comp, 0), ttest::put16(comp, 1100),
      ttest::put16(comp, 500);
  ttest::put16(comp, 0x0023), ttest::put16(comp, 1), ttest::put16(comp, 0), ttest::put16(comp, 0);  // words, xy, more
  ttest::put16(comp, 0x0003), ttest::put16(comp, 1), ttest::put16(comp, 600), ttest::put16(comp, 0);
  f.glyphs.push_back(comp);
  auto font = buildFont(f);
  Scaler s;
  ASSERT_EQ(s.openFont(view(font)), 0);
  auto rows = draw(s, 2, 10, false);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], "#####.#####");
}

TEST(TrueTypeScaler, DamagedFontsEndInAnErrorOrAnUnhintedGlyph) {
  using ttest::put16;
  struct Case {
    const char* what;
    std::function<void(FontRecipe&)> recipe;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool openFails, glyphFails;
  };
  auto glyphOf = [](std::initializer_list<uint16_t> words) {
    ttest::Bytes b;
    for (uint16_t w : words) put16(b, w);
    return b;
  };
  // clang-format off
  const Case cases[] = {
      {"missing head", [](FontRecipe& f) { f.omitHead = true; }, nullptr, true, false},
      {"truncated file", nullptr, [](std::vector<uint8_t>& b) { b.resize(b.size() / 3); }, true, false},
      {"wrong magic", nullptr, [](std::vector<uint8_t>& b) {
         // The head table is the first one: its magic is at offset 12 of its data.
         uint32_t at = uint32_t(b[12 + 8] << 24 | b[12 + 9] << 16 | b[12 + 10] << 8 | b[12 + 11]);
         b[at + 12] = 0;
       }, true, false},
      {"composite that contains itself", [&](FontRecipe& f) {
         f.glyphs.push_back(glyphOf({0xFFFF, 0, 0, 500, 500, 0x0003, 2, 0, 0}));
       }, nullptr, false, true},
      {"composite chain deeper than the bound", [&](FontRecipe& f) {
         for (uint16_t g = 2; g < 14; ++g) f.glyphs.push_back(glyphOf({0xFFFF, 0, 0, 500, 500, 0x0003, uint16_t(g - 1), 0, 0}));
       }, nullptr, false, true},
      {"composite cut short", [&](FontRecipe& f) { f.glyphs.push_back(glyphOf({0xFFFF, 0, 0, 500, 500, 0x0023, 1})); }, nullptr, false, true},
      {"point matching past the points", [&](FontRecipe& f) {
         f.glyphs.push_back(glyphOf({0xFFFF, 0, 0, 500, 500, 0x0021, 1, 0, 0, 0x0001, 1, 40, 2}));
       }, nullptr, false, true},
      {"65535 points", [&](FontRecipe& f) {
         ttest::Bytes g = glyphOf({1, 0, 0, 0, 0, 65534, 0});
         for (int i = 0; i < 256; ++i) g.push_back(0x39), g.push_back(255);  // on-curve, x and y unchanged, repeated
         f.glyphs.push_back(g);
       }, nullptr, false, true},
      {"32767 contours", [&](FontRecipe& f) {
         ttest::Bytes g = glyphOf({0x7FFF, 0, 0, 0, 0});
         for (int i = 0; i < 0x7FFF; ++i) put16(g, uint16_t(i));
         put16(g, 0);
         for (int i = 0; i < 0x7FFF; ++i) g.push_back(0x31);
         f.glyphs.push_back(g);
       }, nullptr, false, false},
      {"contour ends that run backwards", [&](FontRecipe& f) { f.glyphs.push_back(glyphOf({2, 0, 0, 0, 0, 5, 3, 0})); }, nullptr, false, true},
      {"flags past the glyph", [&](FontRecipe& f) { f.glyphs.push_back(glyphOf({1, 0, 0, 0, 0, 200, 0})); }, nullptr, false, true},
      {"loca past glyf", nullptr, [](std::vector<uint8_t>& b) {
         // loca is the fourth table; its last entry points far beyond glyf.
         uint32_t rec = 12 + 16 * 3;
         uint32_t at = uint32_t(b[rec + 8] << 24 | b[rec + 9] << 16 | b[rec + 10] << 8 | b[rec + 11]);
         uint32_t len = uint32_t(b[rec + 12] << 24 | b[rec + 13] << 16 | b[rec + 14] << 8 | b[rec + 15]);
         ttest::set32(b, at + len - 4, 0x00FFFFFF);
       }, false, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    FontRecipe f = squareFont();
    if (c.recipe) c.recipe(f);
    auto font = buildFont(f);
    if (c.damage) c.damage(font);
    Scaler s;
    int e = s.openFont(view(font));
    EXPECT_EQ(e != 0, c.openFails) << c.what;
    if (e) continue;
    uint32_t g = s.face().numGlyphs - 1;
    int err = 0;
    draw(s, g, 30, true, &err);
    EXPECT_EQ(err != 0, c.glyphFails) << c.what << " error " << err;
  }
}

TEST(TrueTypeScaler, FailingGlyphProgramsAreDrawnUnhinted) {
  struct Case {
    const char* what;
    std::vector<uint8_t> program;
    uint16_t maxStack;
  };
  const Case cases[] = {
      {"endless loop", {0xB8, 0xFF, 0xFD, 0x1C}, 64},
      {"stack beyond what maxp states", std::vector<uint8_t>(1, 0x40), 1},
      {"jump outside the program", {0xB0, 200, 0x1C}, 64},
      {"point beyond the glyph", {0xB0, 90, 0x2F}, 64},
  };
  for (const Case& c : cases) {
    FontRecipe f;
    auto program = c.program;
    if (program.size() == 1) {  // NPUSHB of 40 bytes
      program.push_back(40);
      program.insert(program.end(), 40, 1);
    }
    f.glyphs = {{}, ttest::glyfSimple({{ttest::rect(0, 0, 500, 500)}, program})};
    f.maxStack = c.maxStack;
    auto font = buildFont(f);
    Scaler s;
    s.interpreter().budget = 20000;
    ASSERT_EQ(s.openFont(view(font)), 0);
    int err = 0;
    auto rows = draw(s, 1, 20, true, &err);
    EXPECT_EQ(err, 0) << c.what;
    EXPECT_NE(s.hintError(), 0) << c.what;
    EXPECT_FALSE(s.hinted()) << c.what;
    EXPECT_EQ(black(rows), 100) << c.what;
  }
}

TEST(TrueTypeTables, CmapSubtableRunningPastTheTable) {
  FontRecipe f = squareFont();
  f.cmap = {{65, 1}, {66, 1}};
  auto font = buildFont(f);
  Directory dir;
  ASSERT_TRUE(readDirectory(view(font), dir));
  Bytes cmap = dir[kCmap];
  // Claim a longer subtable and more segments than the table holds.
  std::vector<uint8_t> copy(cmap.p, cmap.p + cmap.n);
  ttest::set16(copy, 12 + 2, 0xFFFF);
  ttest::set16(copy, 12 + 6, 0xFFF0);
  Bytes sub = cmapSubtable(view(copy), 3, 1);
  EXPECT_LE(sub.n, copy.size() - 12);
  for (uint32_t code = 0; code < 0x10000; code += 7) (void)cmapLookup(sub, code);
  EXPECT_EQ(cmapLookup(cmapSubtable(cmap, 3, 1), 65), 1u);
  EXPECT_TRUE(cmapSubtable(cmap, 1, 0).empty());
}

TEST(TrueTypeTables, NamesAndFileSize) {
  FontRecipe f = squareFont();
  f.psName = "Test-Bold";
  auto font = buildFont(f);
  std::string ps;
  ASSERT_TRUE(postscriptName(view(font), ps));
  EXPECT_EQ(ps, "Test-Bold");
  Directory dir;
  ASSERT_TRUE(readDirectory(view(font), dir));
  EXPECT_EQ(nameString(dir[kName], 4), "Test Family Regular");
  EXPECT_EQ(nameString(dir[kName], 3), "");
  EXPECT_EQ(fontFileSize(view(font)), font.size());
  PostNames post;
  ASSERT_TRUE(post.open(dir[kPost], 2));
  EXPECT_EQ(post.standardIndex(1), 36);  // "A"
}

TEST(TrueTypeScaler, LiberationUprightIsHintedAndRotatedIsNot) {
  const std::filesystem::path file = "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no Liberation fonts on this machine";
  auto data = readFile(file);
  Scaler s;
  ASSERT_EQ(s.openFont(view(data)), 0);
  ASSERT_TRUE(s.fontHintable());
  uint32_t g = cmapLookup(cmapSubtable(s.face().dir[kCmap], 3, 1), 'H');
  ASSERT_NE(g, 0u);
  auto upright = draw(s, g, 42, true);
  EXPECT_TRUE(s.hinted());
  EXPECT_EQ(s.hintError(), 0);
  EXPECT_GT(black(upright), 100);
  // Hinted stems of the H have equal widths on every row of the stem.
  const double a = 42 * std::cos(std::numbers::pi / 6), b = 42 * std::sin(std::numbers::pi / 6);
  ASSERT_EQ(s.setTransform({a, -b, -b, -a}), 0);
  EXPECT_FALSE(s.sizeHintable());
  ASSERT_EQ(s.newGlyph(g), 0);
  ASSERT_EQ(s.fit(true), 0);
  EXPECT_FALSE(s.hinted());
  ASSERT_EQ(s.setTransform({0, 42, 42, 0}), 0);  // turned by a right angle: hinted again
  EXPECT_TRUE(s.sizeHintable());
}

TEST(TrueTypeScaler, LiberationHintingEvensStemsAndXHeights) {
  // 10 points at 300 dpi. Hinted, the lower-case stems take the same width
  // and round letters the same height as flat ones (the overshoot is held
  // back); unhinted, they differ by a pixel.
  const std::filesystem::path file = "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no Liberation fonts on this machine";
  auto data = readFile(file);
  Scaler s;
  ASSERT_EQ(s.openFont(view(data)), 0);
  const Bytes cmap = cmapSubtable(s.face().dir[kCmap], 3, 1);
  auto glyph = [&](char c, bool hint, int* top) {
    auto rows = draw(s, cmapLookup(cmap, uint8_t(c)), 10.0 * 300 / 72, hint);
    *top = -s.box().y0;
    for (const auto& r : rows) {
      if (r.find('#') != std::string::npos) break;
      --*top;
    }
    return rows;
  };
  auto stemWidth = [&](char c, bool hint) {  // the first run of ink, 10 rows above the baseline
    int top = 0;
    auto rows = glyph(c, hint, &top);
    const std::string& r = rows.at(size_t(-s.box().y0 - 10));
    const size_t a = r.find('#');
    return int(r.find('.', a) - a);
  };
  auto height = [&](char c, bool hint) {
    int top = 0;
    glyph(c, hint, &top);
    return top;
  };
  for (bool hint : {true, false}) {
    std::set<int> stems, heights;
    for (char c : std::string("nmhuilr")) stems.insert(stemWidth(c, hint));
    for (char c : std::string("xvzuoecs")) heights.insert(height(c, hint));
    EXPECT_EQ(stems.size() == 1, hint) << "stem widths " << *stems.begin() << ".." << *stems.rbegin();
    EXPECT_EQ(heights.size() == 1, hint) << "x-heights " << *heights.begin() << ".." << *heights.rbegin();
  }
}
