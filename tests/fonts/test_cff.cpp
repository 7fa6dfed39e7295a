// Compact fonts: the reader over a real font and over built ones, and the
// Type 2 charstring interpreter (paths, widths, hints, flex, subroutines,
// the accented endchar, and the faults that must end in invalidfont).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cff_builder.h"
#include "fonts/cff.h"
#include "fonts/type2_charstring.h"

namespace {

using cfftest::Bytes;
using cfftest::num;
using core::Error;
namespace cff = fonts::cff;
namespace type2 = fonts::type2;

// Records what the interpreter hands out.
struct Recorder : type2::Sink {
  double w = -1;
  int widths = 0, stems = 0, hintSets = 0, parts = 0;
  std::vector<std::string> ops;
  std::vector<std::pair<double, double>> points;
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  void point(double x, double y) {
    points.emplace_back(x, y);
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  void width(double v) override { w = v, ++widths; }
  void beginHints() override { ++hintSets; }
  void stem(bool, double, double) override { ++stems; }
  void moveTo(double x, double y) override { ops.push_back("m"), point(x, y); }
  void lineTo(double x, double y) override { ops.push_back("l"), point(x, y); }
  void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    ops.push_back("c");
    point(x1, y1), point(x2, y2), point(x3, y3);
  }
  void closePath() override { ops.push_back("z"); }
  void nextPart() override { ++parts; }
};

Bytes readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

uint32_t be(const Bytes& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b[at + size_t(i)];
  return v;
}

// A table of an OpenType file, or empty.
Bytes table(const Bytes& otf, const char* tag) {
  const uint32_t n = be(otf, 4, 2);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t rec = 12 + 16 * size_t(i);
    if (std::equal(tag, tag + 4, otf.begin() + ptrdiff_t(rec))) {
      const uint32_t off = be(otf, rec + 8, 4), len = be(otf, rec + 12, 4);
      return Bytes(otf.begin() + off, otf.begin() + off + len);
    }
  }
  return {};
}

// One glyph's charstring: operators as negative numbers (-n is operator n,
// -(1200 + n) the escaped one), numbers as themselves.
Bytes cs(std::initializer_list<int> items) {
  Bytes b;
  for (int v : items) {
    if (v <= -1200) {
      b.push_back(12);
      b.push_back(uint8_t(-v - 1200));
    } else if (v < 0 && v >= -31) {
      b.push_back(uint8_t(-v));
    } else {
      num(b, v);
    }
  }
  return b;
}
// Numbers that collide with the operator encoding above.
Bytes numbers(std::initializer_list<int> items) {
  Bytes b;
  for (int v : items) num(b, v);
  return b;
}
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr int kRmoveto = -21, kRlineto = -5, kEndchar = -14, kCallsubr = -10, kCallgsubr = -29, kReturn = -11;
constexpr int kHstem = -1, kVstem = -3, kRrcurveto = -8, kHflex = -1234, kAdd = -1210;

struct Outcome {
  Error error;
  Recorder rec;
};
Outcome runGlyph(const cfftest::FontRecipe& recipe, int glyph, Bytes* keep) {
  *keep = cfftest::build(recipe);
  cff::FontSet set;
  Outcome r;
  r.error = cff::parse(*keep, set);
  if (r.error != Error::none) return r;
  r.error = type2::run(set, set.fonts[0], glyph, r.rec);
  return r;
}

TEST(Cff, PredefinedStrings) {
  EXPECT_EQ(cff::standardString(0), ".notdef");
  EXPECT_EQ(cff::standardString(34), "A");
  EXPECT_EQ(cff::standardString(239), "zerooldstyle");
  EXPECT_EQ(cff::standardString(334), "oneinferior");
  EXPECT_EQ(cff::standardString(379), "001.000");
  EXPECT_EQ(cff::standardString(390), "Semibold");
  EXPECT_EQ(cff::standardString(391), "");
  EXPECT_EQ(cff::standardSid("Ydieresissmall"), 378);
  EXPECT_EQ(cff::standardSid("nosuchglyph"), -1);
}

// A font of the free URW set in its compact form: every glyph runs, its
// width is the advance of the file's metrics table and its outline lies in
// the font box; the encoding and charset agree on the names.
TEST(Cff, ReadsAndRunsEveryGlyphOfAFreeFont) {
  const std::filesystem::path file = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  const Bytes otf = readFile(file);
  const Bytes data = table(otf, "CFF "), hmtx = table(otf, "hmtx"), hhea = table(otf, "hhea");
  ASSERT_FALSE(data.empty());
  cff::FontSet set;
  ASSERT_EQ(cff::parse(data, set), Error::none);
  ASSERT_EQ(set.fonts.size(), 1u);
  const cff::Font& f = set.fonts[0];
  EXPECT_EQ(f.name, "NimbusSans-Regular");
  EXPECT_FALSE(f.cid);
  EXPECT_GT(f.charStrings.size(), 300u);
  const int a = cff::glyphOfName(set, f, "A");
  ASSERT_GT(a, 0);
  EXPECT_EQ(f.encoding['A'], a);
  EXPECT_EQ(f.encoding['a'], cff::glyphOfName(set, f, "a"));
  EXPECT_GT(f.priv.blueValues.size(), 2u);
  const uint32_t metrics = be(hhea, 34, 2);
  for (size_t g = 0; g < f.charStrings.size(); ++g) {
    Recorder r;
    ASSERT_EQ(type2::run(set, f, int(g), r), Error::none) << "glyph " << g;
    EXPECT_EQ(r.widths, 1);
    const size_t m = std::min<size_t>(g, metrics - 1);
    EXPECT_DOUBLE_EQ(r.w, double(be(hmtx, 4 * m, 2))) << "glyph " << g;
    if (r.points.empty()) continue;
    EXPECT_GE(r.minX, f.fontBBox[0] - 1);
    EXPECT_GE(r.minY, f.fontBBox[1] - 1);
    EXPECT_LE(r.maxX, f.fontBBox[2] + 1);
    EXPECT_LE(r.maxY, f.fontBBox[3] + 1);
  }
  Recorder h;
  ASSERT_EQ(type2::run(set, f, cff::glyphOfName(set, f, "H"), h), Error::none);
  EXPECT_GE(h.stems, 3);  // two vertical stems and the bar
  EXPECT_EQ(std::count(h.ops.begin(), h.ops.end(), "m"), 1);
}

TEST(Cff, PathsWidthsAndSubroutines) {
  Bytes keep;
  cfftest::FontRecipe s;
  s.nominalWidth = 500;
  s.defaultWidth = 333;
  s.localSubrs = {cs({100, 0, kRlineto, kReturn})};
  s.globalSubrs = {cs({0, 100, kRlineto, kReturn})};
  s.charStrings = {
      cs({kEndchar}),
      // width 500+20, a square through both kinds of subroutine.
      cat(cs({20, 10, 10, kRmoveto}),
          cat(numbers({-107}),
              cat(cs({kCallsubr}), cat(numbers({-107}), cs({kCallgsubr, -100, 0, kRlineto, kEndchar}))))),
      // two stems then a mask; no width given: the default.
      Bytes{},
  };
  s.charStrings[2] =
      cat(cs({0, 50, 200, 50, kHstem}), cat(Bytes{19, 0x40}, cs({0, 0, kRmoveto, 10, 0, kRlineto, kEndchar})));
  s.charStrings.push_back(cs({0, 0, kRmoveto, 10, 20, 30, 40, 50, 60, kRrcurveto, kEndchar}));
  s.charStrings.push_back(cs({0, 0, kRmoveto, 10, 20, 30, 40, 50, 60, 70, kHflex, kEndchar}));
  s.charStrings.push_back(cs({0, 0, kRmoveto, 3, 4, kAdd, 0, kRlineto, kEndchar}));

  Outcome r = runGlyph(s, 1, &keep);
  ASSERT_EQ(r.error, Error::none);
  EXPECT_EQ(r.rec.w, 520);
  const std::vector<std::string> square = {"m", "l", "l", "l", "z"};
  EXPECT_EQ(r.rec.ops, square);
  EXPECT_EQ(r.rec.points.back(), std::make_pair(10.0, 110.0));

  r = runGlyph(s, 2, &keep);
  ASSERT_EQ(r.error, Error::none);
  EXPECT_EQ(r.rec.w, 333);
  EXPECT_EQ(r.rec.hintSets, 1);
  EXPECT_EQ(r.rec.stems, 3);  // both declared, then the second alone after the mask

  r = runGlyph(s, 3, &keep);
  ASSERT_EQ(r.error, Error::none);
  EXPECT_EQ(r.rec.points.back(), std::make_pair(90.0, 120.0));

  r = runGlyph(s, 4, &keep);  // hflex: two curves, back to the starting height
  ASSERT_EQ(r.error, Error::none);
  EXPECT_EQ(std::count(r.rec.ops.begin(), r.rec.ops.end(), "c"), 2);
  EXPECT_DOUBLE_EQ(r.rec.points.back().second, 0);
  EXPECT_DOUBLE_EQ(r.rec.points.back().first, 10 + 20 + 40 + 50 + 60 + 70);

  r = runGlyph(s, 5, &keep);
  ASSERT_EQ(r.error, Error::none);
  EXPECT_EQ(r.rec.points.back(), std::make_pair(7.0, 0.0));
}

// The accented endchar: the base at the origin, the accent moved by (adx, ady).
TEST(Cff, AccentedEndcharPlacesBothParts) {
  Bytes keep;
  cfftest::FontRecipe s;
  s.charset = {34, 125};  // A, acute
  s.charStrings = {cs({kEndchar}), cs({0, 0, kRmoveto, 10, 0, kRlineto, kEndchar}),
                   cs({5, 5, kRmoveto, 1, 0, kRlineto, kEndchar}),
                   cs({100, 200, 65, 194, kEndchar})};  // 'A', 'acute' in the standard encoding
  s.charset.push_back(171);                             // Aacute
  Outcome r = runGlyph(s, 3, &keep);
  ASSERT_EQ(r.error, Error::none);
  EXPECT_EQ(r.rec.parts, 2);
  EXPECT_EQ(r.rec.points.front(), std::make_pair(0.0, 0.0));
  EXPECT_EQ(r.rec.points.back(), std::make_pair(106.0, 205.0));
}

// Faults end in invalidfont, each within its budget.
TEST(Cff, MalformedCharstringsAreInvalidFont) {
  struct Case {
    const char* what;
    Bytes glyph;
    std::vector<Bytes> globals;
  };
  Bytes overflow;
  for (int i = 0; i < 49; ++i) num(overflow, 1);
  const std::vector<Case> cases = {
      {"a global subroutine that calls itself",
       cat(numbers({-107}), cs({kCallgsubr})),
       {cat(numbers({-107}), cs({kCallgsubr}))}},
      {"a stack overflow", overflow, {}},
      {"a subroutine index out of range", cat(numbers({5}), cs({kCallgsubr})), {}},
      {"no endchar", cs({0, 0, kRmoveto}), {}},
      {"a truncated number", Bytes{28, 1}, {}},
      {"rlineto without operands", cs({kRlineto}), {}},
      {"a hintmask past the end", cat(cs({0, 10, kVstem}), Bytes{19}), {}},
      {"an undefined operator", Bytes{2}, {}},
  };
  for (const Case& c : cases) {
    Bytes keep;
    cfftest::FontRecipe s;
    s.charStrings = {cs({kEndchar}), c.glyph};
    s.globalSubrs = c.globals;
    EXPECT_EQ(runGlyph(s, 1, &keep).error, Error::invalidfont) << c.what;
  }
}

TEST(Cff, DataThatDoesNotHoldTogetherIsInvalidFont) {
  cfftest::FontRecipe s;
  s.charStrings = {cs({kEndchar}), cs({kEndchar})};
  const Bytes good = cfftest::build(s);
  cff::FontSet set;
  ASSERT_EQ(cff::parse(good, set), Error::none);
  // The charstrings INDEX with its last offset past the data.
  Bytes bad = good;
  const size_t dataAt = size_t(set.fonts[0].charStrings.items[0].data() - good.data());
  ASSERT_EQ(bad[dataAt - 1], 3);  // the last of three 4-byte offsets: 1, 2, 3
  bad[dataAt - 1] = 250;
  EXPECT_EQ(cff::parse(bad, set), Error::invalidfont);
  // Every truncation of the data fails cleanly.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_EQ(cff::parse(cff::Bytes(good.data(), n), set), Error::invalidfont) << n;
  // An INDEX on its own: offsets that go backwards or start elsewhere than 1.
  for (const Bytes& idx : {Bytes{0, 2, 1, 1, 3, 2, 'a', 'b'}, Bytes{0, 1, 1, 2, 3, 'a', 'b'}, Bytes{0, 1, 5, 1, 1}}) {
    cff::Index out;
    size_t pos = 0;
    EXPECT_EQ(cff::readIndex(idx, pos, out), Error::invalidfont);
  }
}

}  // namespace
