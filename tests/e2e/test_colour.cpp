// Colour, screens and transfer through the real program: the stored
// values of the colour operators, screen frequencies and their errors,
// transfer tables, patterns, and the halftone pixels of a gray fill.
#include <gtest/gtest.h>

#include "tests/e2e/page_pixels.h"
#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::PsCase;

TEST(Colour, StoredValues) {
  const PsCase cases[] = {
      {"currentgray =", "0.0\n"},
      {"0.5 setgray currentgray =", "0.501961\n"},
      {"-1 setgray currentgray = 2 setgray currentgray =", "0.0\n1.0\n"},
      {"0.5 setgray currentrgbcolor pstack", "0.501961\n0.501961\n0.501961\n"},
      {"0.5 setgray currenthsbcolor pstack", "0.501961\n0.0\n0.0\n"},
      {"1 0 0 setrgbcolor currentgray = currenthsbcolor pstack", "0.3\n1.0\n1.0\n0.0\n"},
      {"0 1 0 setrgbcolor currentgray = currenthsbcolor pstack", "0.59\n1.0\n1.0\n0.333333\n"},
      {"1 1 1 setrgbcolor currentrgbcolor pstack", "1.0\n1.0\n1.0\n"},
      {"0 1 1 sethsbcolor currenthsbcolor pstack clear currentrgbcolor pstack", "1.0\n1.0\n1.0\n0.0\n0.0\n1.0\n"},
      {"0.5 1 0 sethsbcolor currenthsbcolor pstack", "0.0\n0.0\n0.0\n"},
      {"0.5 0 1 sethsbcolor currenthsbcolor pstack currentgray =", "1.0\n0.0\n0.0\n1.0\n"},
      {"0.5 setgray initgraphics currentgray =", "0.0\n"},
      {"0.5 setgray gsave 1 setgray grestore currentgray =", "0.501961\n"},
      {"true setgraymode = currentgraymode =", "false\nfalse\n"},
      {"1 2 calibrategray setinterpolation currentinterpolation count =", "0\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvtest::ps(c.input), c.expected) << c.input;
}

TEST(Colour, Screens) {
  const std::string show = " currentscreen pop exch = = ";
  const PsCase cases[] = {
      {"currentscreen type = exch = =", "arraytype\n60.0\n45.0\n"},
      {"0 45 {pop} setscreen" + show, "0.0\n45.0\n"},
      {"300 45 {pop} setscreen" + show, "240.0\n45.0\n"},
      {"9.375 0 {pop} setscreen" + show, "9.375\n0.0\n"},
      {"18.75 90 {pop} setscreen" + show, "18.75\n90.0\n"},
      {"gsave 30 0 {pop} setscreen grestore" + show, "60.0\n45.0\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvtest::ps(c.input), c.expected) << c.input;
  EXPECT_EQ(qvtest::runQvox("9.375 0 {pop} setscreen" + show, {"--resolution", "400x300"}).out, "12.5\n0.0\n");
  EXPECT_EQ(qvtest::runQvox("9.375 0 {pop} setscreen" + show, {"--resolution", "600x300"}).out, "9.375\n0.0\n");
}

TEST(Colour, ScreenAndTransferErrors) {
  const PsCase cases[] = {
      {"-1 45 {} setscreen", "undefinedresult"},
      {"60 45 {pop pop 2} setscreen", "rangecheck"},
      {"60 45 {pop pop (x)} setscreen", "typecheck"},
      {"60 45 {pop pop} setscreen", "stackunderflow"},
      {"[1] settransfer", "typecheck"},
      {"{pop (x)} settransfer", "typecheck"},
      {"(1234567) setpattern", "rangecheck"},
      {"(12345678) setpattern", "no error"},
      {"newpath 2 0 0 0 0 0 0 patfill", "rangecheck"},
      // Tables 0 to 7 are in use after seven nested levels set their own.
      {"7 { gsave {} settransfer } repeat", "no error"},
      {"8 { gsave {} settransfer } repeat", "stackoverflow"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvtest::caught(c.input), c.expected + "\n") << c.input;
  // A failed setscreen leaves the previous screen in force.
  EXPECT_EQ(qvtest::ps("30 0 {pop pop 0} setscreen { 60 45 {pop pop 2} setscreen } stopped pop "
                       "currentscreen pop exch = ="),
            "30.0\n0.0\n");
  EXPECT_EQ(qvtest::ps("{1 exch sub} settransfer currenttransfer == gsave {} settransfer grestore currenttransfer =="),
            "{1exchsub}\n{1exchsub}\n");
}

// 60 lines at 45 degrees on a 300-dpi page: the cell vector rounds to
// (4, 3), the repeat tile is 8 × 6 pixels of two 24-pixel cells, and 50%
// gray paints 12 of the 24 pixels of each cell black.
TEST(Colour, HalftoneOfHalfGray) {
  const qvtest::Page page = qvtest::renderPage(
      "[1 0 0 1 0 0] setmatrix 0.5 setgray 0 0 moveto 120 0 lineto 120 120 lineto 0 120 lineto closepath fill");
  ASSERT_EQ(page.width, 2432);
  EXPECT_EQ(page.count(0, 0, 120, 120), 120 * 120 / 2);
  for (int y = 0; y < 114; ++y)
    for (int x = 0; x < 112; ++x) ASSERT_EQ(page.black(x, y), page.black(x + 8, y + 6)) << x << "," << y;
  EXPECT_EQ(page.picture(0, 0, 8, 6), "#..#..#.\n#.###...\n.#####..\n..#.#..#\n#...#.##\n##...###");
  // Black and white stay solid; the transfer function moves the gray.
  EXPECT_EQ(qvtest::renderPage("[1 0 0 1 0 0] setmatrix 0 0 moveto 60 0 lineto 60 60 lineto 0 60 lineto closepath fill")
                .count(0, 0, 61, 61),
            61 * 61);
  const std::string inverse =
      "[1 0 0 1 0 0] setmatrix {1 exch sub} settransfer 0.25 setgray "
      "0 0 moveto 120 0 lineto 120 120 lineto 0 120 lineto closepath fill";
  const int darkened = qvtest::renderPage(inverse).count(0, 0, 120, 120);
  EXPECT_LT(darkened, 120 * 120 / 2);
  EXPECT_GT(darkened, 0);
}

// A transfer function that makes white a gray paints the erased page.
TEST(Colour, ErasepageThroughTransfer) {
  const qvtest::Page page = qvtest::renderPage("{0.5 mul} settransfer erasepage");
  EXPECT_EQ(page.count(0, 0, 120, 120), 120 * 120 / 2);
  EXPECT_EQ(qvtest::renderPage("{pop 0} settransfer erasepage").count(), 0);
}

}  // namespace

namespace {

// patfill at 300 dpi: the 8 × 8 pattern becomes a tile of 64 × 16 pixels,
// each pattern bit a 2 × 2 block. The pattern <FF00...> clears the tile on
// its even rows, so the tile is set on device rows 2, 3, 6, 7, 10, 11, ...
// A fill over a 40 × 8 box shows which rows took the second colour.
std::string patfillRows(const std::string& colours) {
  qvtest::Page page = qvtest::renderPage(
      "[1 0 0 1 0 0] setmatrix <FF00FF00FF00FF00> setpattern "
      "100 100 moveto 140 100 lineto 140 108 lineto 100 108 lineto closepath " +
      colours + " patfill");
  std::string rows;
  for (int y = 100; y < 108; ++y) {
    const int black = page.count(100, y, 140, y + 1);
    rows += black == 40 ? '#' : black == 0 ? '.' : '?';
  }
  return rows;
}

TEST(Colour, PatfillPaintsTheSecondColourThroughThePattern) {
  // Over a background (mode 1): black first, then white only where the
  // pattern's bits are set.
  EXPECT_EQ(patfillRows("0 0 0 0 1 1 1"), "##..##..");
  // Over white (mode 2): black only where the pattern's bits are set.
  EXPECT_EQ(patfillRows("0 1 1 1 0 0 0"), "..##..##");
  // The same gray twice is one plain fill; white twice paints nothing.
  EXPECT_EQ(patfillRows("0 0 0 0 0 0 0"), "########");
  EXPECT_EQ(patfillRows("0 1 1 1 1 1 1"), "........");
}

}  // namespace
