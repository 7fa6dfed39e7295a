// The text operators of language level 2: xshow, yshow, xyshow (arrays and
// encoded number strings), glyphshow, selectfont, rootfont, Type 3
// BuildGlyph with setcachedevice2; none of them exists at level 1.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/page_pixels.h"
#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::runQvox;

const std::vector<std::string> kLevel2 = {"--language-level", "2"};

// A Type 3 font of unit squares drawn by BuildGlyph, which prints the name
// of every glyph it builds.
const char* kSquares = R"(
/Sq { 10 dict begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 1000 1000] def
  /Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for Encoding 65 /box put
  /BuildGlyph { exch pop == 1000 0 0 0 1000 1000 0 0 0 0 setcachedevice2
    0 0 moveto 1000 0 lineto 1000 1000 lineto 0 1000 lineto closepath fill } def
  currentdict end } def
/S1 Sq definefont pop
)";

std::string run2(const std::string& body) { return runQvox(std::string(kSquares) + body, kLevel2).out; }

TEST(Level2Text, DisplacedShowsMoveByTheGivenNumbers) {
  struct Case {
    const char* show;
    const char* expected;  // the current point after it, from (100, 100)
  };
  const Case cases[] = {
      {"(AA) [200 0 300 50] xyshow", "600 150"},
      {"(AA) [30 40] xshow", "170 100"},
      {"(AA) [30 40] yshow", "100 170"},
      // Encoded number strings: 16-bit fixed point with 1 fraction bit, and
      // little-endian 32-bit integers.
      {"(AA) <95 21 0002 0014 0028> xshow", "130 100"},
      {"(AA) <95 80 0200 05000000 07000000> xshow", "112 100"},
      {"(AA) <95 30 0002 41200000 41200000> xshow", "120 100"},
  };
  for (const Case& c : cases) {
    const std::string out = run2("/S1 100 selectfont 100 100 moveto " + std::string(c.show) +
                                 " currentpoint exch round cvi 9 string cvs print ( ) print round cvi =\n");
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.show << ": " << out;
  }
  EXPECT_NE(run2("/S1 100 selectfont 100 100 moveto (AA) [10] yshow\n").find("[rangecheck]yshow]"), std::string::npos);
}

// xyshow puts each square where told: three squares of 50 device pixels.
TEST(Level2Text, XyshowPlacesGlyphs) {
  const qvtest::Page page = qvtest::renderPage(
      std::string(kSquares) +
          "[1 0 0 -1 0 0] setmatrix /S1 50 selectfont 100 -500 moveto (AAA) [100 0 0 -200 0 0] xyshow\n",
      nullptr, kLevel2);
  ASSERT_GT(page.width, 400);
  EXPECT_EQ(page.count(103, 453, 147, 497), 44 * 44);  // at (100, 500)
  EXPECT_EQ(page.count(203, 453, 247, 497), 44 * 44);  // 100 to the right
  EXPECT_EQ(page.count(203, 653, 247, 697), 44 * 44);  // then 200 down (user y is up)
  const int inBoxes = page.count(95, 445, 155, 505) + page.count(195, 445, 255, 505) + page.count(195, 645, 255, 705);
  EXPECT_EQ(page.count(0, 0, page.width, page.height), inBoxes);  // nothing elsewhere
}

// glyphshow draws by name: through BuildGlyph (never cached) and through a
// base font's CharStrings, .notdef for a name it lacks.
TEST(Level2Text, GlyphshowByName) {
  EXPECT_EQ(run2("/S1 100 selectfont 0 0 moveto /anything glyphshow /box glyphshow (A) show currentpoint pop =\n"),
            "/anything\n/box\n/box\n300.0\n");
  const std::string out = runQvox(
                              "/Courier 10 selectfont 0 0 moveto /A glyphshow currentpoint pop = /nosuchglyph "
                              "glyphshow currentpoint pop =\n"
                              "{ 1 glyphshow } stopped { $error /errorname get = } if\n",
                              kLevel2)
                              .out;
  EXPECT_EQ(out, "6.0\n12.0\ntypecheck\n");
}

TEST(Level2Text, SetcachedeviceTwoOutsideAGlyphAndRootfont) {
  EXPECT_EQ(run2("{ 0 0 0 0 0 0 0 0 0 0 setcachedevice2 } stopped { $error /errorname get = } if count =\n"
                 "/S1 10 selectfont rootfont /FontType get =\n"),
            "undefined\n10\n3\n");
}

TEST(Level2Text, LevelOneHasNone) {
  EXPECT_EQ(runQvox("[/xshow /yshow /xyshow /glyphshow /selectfont /rootfont /setcachedevice2 /StartData]\n"
                    "{ where { pop (yes) } { (no) } ifelse print } forall\n")
                .out,
            "nononononononono");
}

}  // namespace
