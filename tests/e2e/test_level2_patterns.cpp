// Patterns, the shading types beyond axial and radial, threshold halftones,
// graphics state objects with their path and clip, and the form cache,
// through the real program run with --language-level 2. Pixels are
// compared with the same picture painted by hand (device space: the
// matrix [1 0 0 1 0 0], so one unit is one pixel, rows top first), or,
// for shadings, the ink of each tenth with the gray the ramp has there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/page_pixels.h"
#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::PsCase;

const std::vector<std::string> kLevel2 = {"--language-level", "2"};
const std::string kMkd =
    "/mkd { counttomark 2 idiv dup dict begin { def } repeat pop currentdict end } def [1 0 0 1 0 0] setmatrix ";

std::string ps2(const std::string& input) { return qvtest::runQvox(kMkd + input, kLevel2).out; }

std::string caught2(const std::string& body) {
  return ps2("{ " + body + " } stopped { $error /errorname get = } { (no error) = } ifelse");
}

qvtest::Page render2(const std::string& input) { return qvtest::renderPage(kMkd + input, nullptr, kLevel2); }

// Pixels that differ between two pages of the same size.
int differing(const qvtest::Page& a, const qvtest::Page& b) {
  if (a.pixels.size() != b.pixels.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
  return n;
}

// A tiling pattern instance named p: PaintType, cell box, steps, PaintProc.
std::string tiling(int paintType, const std::string& box, double xStep, double yStep, const std::string& proc,
                   const std::string& matrix = "matrix") {
  return "/p mark /PatternType 1 /PaintType " + std::to_string(paintType) + " /TilingType 1 /BBox " + box + " /XStep " +
         std::to_string(xStep) + " /YStep " + std::to_string(yStep) + " /PaintProc { pop " + proc + " } mkd " + matrix +
         " makepattern def ";
}

TEST(Level2Patterns, TilingPatternsPaintTheirCellsOnTheGrid) {
  const std::string squares = "0 20 80 { /x exch def 0 20 40 { x exch 9 9 rectfill } for } for ";
  const struct {
    const char* name;
    std::string pattern, byHand;
    int tolerance = 0;
  } cases[] = {
      {"coloured cells", tiling(1, "[0 0 10 10]", 20, 20, "0 0 9 9 rectfill") + "p setpattern 0 0 99 59 rectfill",
       squares},
      {"cells of a scaled pattern space",
       tiling(1, "[0 0 5 5]", 10, 10, "0 0 4.5 4.5 rectfill", "[2 0 0 2 0 0]") + "p setpattern 0 0 99 59 rectfill",
       squares},
      {"a cell painted in pieces (each rectfill a gsave and grestore of its own)",
       tiling(1, "[0 0 10 10]", 20, 20, "0 0 4 4 rectfill 5 5 4 4 rectfill") + "p setpattern 0 0 99 59 rectfill",
       "0 20 80 { /x exch def 0 20 40 { /y exch def x y 4 4 rectfill x 5 add y 5 add 4 4 rectfill } for } for"},
      {"uncoloured: every mark in the pattern's colour",
       tiling(2, "[0 0 10 10]", 20, 20, "1 setgray 0 0 9 9 rectfill") +
           "[/Pattern /DeviceGray] setcolorspace 0 p setcolor 0 0 99 59 rectfill",
       squares},
      {"coloured: white marks paint white, the rest shows through",
       "0 0 99 59 rectfill " + tiling(1, "[0 0 20 10]", 20, 20, "1 setgray 0 0 9 9 rectfill") +
           "p setpattern 0 0 99 59 rectfill",
       "0 0 99 59 rectfill 1 setgray " + squares},
      {"a solid cell fills as black",
       tiling(1, "[0 0 8 8]", 8, 8, "0 0 8 8 rectfill") +
           "p setpattern newpath 10 10 moveto 200 30 lineto 60 150 lineto closepath fill",
       "newpath 10 10 moveto 200 30 lineto 60 150 lineto closepath fill"},
      {"a solid cell strokes as black",
       tiling(1, "[0 0 8 8]", 8, 8, "0 0 8 8 rectfill") +
           "p setpattern 9 setlinewidth newpath 10 10 moveto 200 30 lineto 60 150 lineto stroke",
       "9 setlinewidth newpath 10 10 moveto 200 30 lineto 60 150 lineto stroke", 4},
      {"a cell larger than a page",
       tiling(1, "[0 0 100000 100000]", 100000, 100000, "0 0 50 50 rectfill") + "p setpattern 0 0 300 300 rectfill",
       "0 0 50 50 rectfill"},
      {"a shading pattern as shfill through the shape",
       "/p mark /PatternType 2 /Shading mark /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] "
       "/Function mark /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 mkd mkd mkd matrix makepattern def "
       "p setpattern 20 20 150 80 rectfill",
       "gsave 20 20 150 80 rectclip mark /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] "
       "/Function mark /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 mkd mkd shfill grestore"},
      {"a shading pattern's Background fills the shape first",
       "/p mark /PatternType 2 /Shading mark /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 50 0] "
       "/Background [0] /Function mark /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [1] /N 1 mkd mkd mkd "
       "matrix makepattern def p setpattern 0 0 100 40 rectfill",
       "51 0 49 40 rectfill"},
  };
  for (const auto& c : cases) {
    const qvtest::Page a = render2(c.pattern), b = render2(c.byHand);
    EXPECT_GT(b.count(), 0) << c.name;
    // A stroke painted through its outline as a clip may differ from the
    // stroke itself by a pixel at a join.
    EXPECT_LE(differing(a, b), c.tolerance) << c.name << ": " << a.count() << " black, not " << b.count();
  }
  // The cell is drawn once (onto white and onto black) and kept for the
  // next fills with the same pattern.
  EXPECT_EQ(ps2("/n 0 def " + tiling(1, "[0 0 10 10]", 10, 10, "/n n 1 add def 0 0 5 5 rectfill") +
                "p setpattern 0 0 50 50 rectfill 60 0 50 50 rectfill 0 60 50 50 rectfill n ="),
            "2\n");
  // setpattern sets a Pattern space; currentcolor gives the pattern back.
  EXPECT_EQ(ps2(tiling(1, "[0 0 1 1]", 1, 1, "") + "p setpattern currentcolorspace == currentcolor p eq ="),
            "[/Pattern]\ntrue\n");
  EXPECT_EQ(ps2(tiling(2, "[0 0 1 1]", 1, 1, "") + "/DeviceRGB setcolorspace 1 0 0 p setpattern currentcolorspace =="),
            "[/Pattern/DeviceRGB]\n");
  // The Level 1 form of setpattern (a fill pattern string) still works.
  EXPECT_EQ(caught2("(12345678) setpattern"), "no error\n");
}

TEST(Level2Patterns, BadPatternInputEndsInItsError) {
  const PsCase cases[] = {
      {tiling(1, "[0 0 0 0]", 0, 0, ""), "rangecheck"},  // a 0 × 0 cell
      {tiling(1, "[0 0 10 10]", 0, 10, ""), "rangecheck"},
      {tiling(3, "[0 0 10 10]", 10, 10, ""), "rangecheck"},
      {"mark /PatternType 1 mkd matrix makepattern", "undefined"},
      {"mark /PatternType 3 mkd matrix makepattern", "rangecheck"},
      {"mark /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1] /XStep 1 /YStep 1 /PaintProc {} mkd "
       "matrix makepattern",
       "rangecheck"},
      {"mark /PatternType 2 /Shading 5 mkd matrix makepattern", "typecheck"},
      // A huge cell repeated at a tiny step: too many PaintProc runs.
      {tiling(1, "[0 0 100000 100000]", 0.01, 0.01, "") + "p setpattern 0 0 100 100 rectfill", "limitcheck"},
      // A cell bitmap laid down over itself at every pixel: too much copying.
      {tiling(1, "[0 0 400 400]", 0.001, 0.001, "0 0 20 20 rectfill") + "p setpattern 0 0 612 792 rectfill",
       "limitcheck"},
      // An error inside the PaintProc is the fill's.
      {tiling(1, "[0 0 10 10]", 10, 10, "1 0 div") + "p setpattern 0 0 100 100 rectfill", "undefinedresult"},
      {"5 setpattern", "typecheck"},
  };
  for (const auto& c : cases) EXPECT_EQ(caught2(c.input), c.expected + "\n") << c.input;
  // A failing pattern fill leaves the graphics state as it was; the next
  // job prints.
  EXPECT_EQ(ps2(tiling(1, "[0 0 10 10]", 10, 10, "5 setlinewidth 1 0 div") +
                "p setpattern { 0 0 10 10 rectfill } stopped pop currentlinewidth ="),
            "1.0\n");
  const qvtest::RunResult r =
      qvtest::runQvoxJobs({kMkd + tiling(1, "[0 0 0 0]", 0, 0, ""),
                           kMkd + tiling(1, "[0 0 100000 100000]", 100000, 100000, "0 0 50 50 rectfill") +
                               "p setpattern 0 0 300 300 rectfill showpage"},
                          {}, {"--language-level", "2", "--out", "/tmp/qvtest-l2-pattern", "--overwrite"});
  EXPECT_NE(r.out.find("[rangecheck]makepattern]"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("1 page"), std::string::npos) << r.err;
}

// Every shading type as the same ramp, black at x = 0 to white at x = 240,
// over rows 0 to 100: the ink of each tenth follows the ramp's gray there,
// and nothing is painted outside.
TEST(Level2Patterns, EveryShadingTypePaintsItsRamp) {
  const std::string gray = "/ColorSpace /DeviceGray ";
  const std::string ramp = "/Function mark /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 mkd ";
  const std::string coons =
      "0 0  0 33.33  0 66.67  0 100  80 100  160 100  240 100  240 66.67  240 33.33  240 0  160 0  80 0 ";
  const PsCase cases[] = {
      {"function-based", "/ShadingType 1 " + gray + "/Matrix [240 0 0 100 0 0] " + ramp},
      {"free-form triangles", "/ShadingType 4 " + gray + "/DataSource [0 0 0 0  0 240 0 1  0 0 100 0  1 240 100 1]"},
      {"free-form triangles, parameter and function",
       "/ShadingType 4 " + gray + ramp + "/DataSource [0 0 0 0  0 240 0 1  0 0 100 0  1 240 100 1]"},
      {"free-form triangles from bits",
       "/ShadingType 4 " + gray +
           "/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 1] "
           "/DataSource <00 0000 00  00 f000 ff  00 0064 00  01 f064 ff>"},
      {"lattice", "/ShadingType 5 " + gray + "/VerticesPerRow 2 /DataSource [0 0 0  240 0 1  0 100 0  240 100 1]"},
      {"lattice from bits, each vertex starting on a byte",
       "/ShadingType 5 " + gray +
           "/VerticesPerRow 2 /BitsPerCoordinate 4 /BitsPerComponent 4 /Decode [0 240 0 100 0 1] "
           "/DataSource <0000 F0F0 0F00 FFF0>"},
      {"Coons patch", "/ShadingType 6 " + gray + "/DataSource [0 " + coons + "0 0 1 1]"},
      {"tensor patch",
       "/ShadingType 7 " + gray + "/DataSource [0 " + coons + "80 33.33  80 66.67  160 66.67  160 33.33  0 0 1 1]"},
  };
  for (const auto& c : cases) {
    const qvtest::Page page = render2("mark " + c.expected + " mkd shfill");
    for (int tenth = 0; tenth < 10; ++tenth) {
      const int x0 = tenth * 24, black = page.count(x0, 2, x0 + 24, 98);
      const double expected = 1.0 - (tenth + 0.5) / 10.0;
      EXPECT_NEAR(double(black) / (24 * 96), expected, 0.07) << c.input << ", tenth " << tenth;
    }
    EXPECT_EQ(page.count(242, 0, 600, 600) + page.count(0, 102, 242, 600), 0) << c.input;
  }
  // A second patch sharing the first one's edge (flag 2 takes its right
  // side): the ramp goes on back from white to black.
  const qvtest::Page two = render2(
      "mark /ShadingType 6 /ColorSpace /DeviceGray /DataSource [0 0 0  0 33.33  0 66.67  0 100  40 100  80 100 "
      "120 100  120 66.67  120 33.33  120 0  80 0  40 0  0 0 1 1  2 160 100  200 100  240 100  240 66.67  240 33.33 "
      "240 0  200 0  160 0  0 0] mkd shfill");
  EXPECT_GT(two.count(0, 0, 24, 100), 24 * 100 * 8 / 10);
  EXPECT_LT(two.count(108, 0, 132, 100), 24 * 100 * 2 / 10);
  EXPECT_GT(two.count(216, 0, 240, 100), 24 * 100 * 8 / 10);
}

TEST(Level2Patterns, BadShadingInputEndsInItsError) {
  const std::string ramp = "/Function mark /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 mkd ";
  const PsCase cases[] = {
      // The function gives one value for an RGB space.
      {"mark /ShadingType 1 /ColorSpace /DeviceRGB " + ramp + "mkd shfill", "rangecheck"},
      {"mark /ShadingType 4 /ColorSpace /DeviceRGB " + ramp + "/DataSource [0 0 0 0] mkd shfill", "rangecheck"},
      {"mark /ShadingType 1 /ColorSpace /DeviceGray mkd shfill", "rangecheck"},
      {"mark /ShadingType 4 /ColorSpace /DeviceGray /DataSource 5 mkd shfill", "typecheck"},
      {"mark /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 64 /BitsPerComponent 8 "
       "/DataSource <00> mkd shfill",
       "rangecheck"},
      {"mark /ShadingType 5 /ColorSpace /DeviceGray /VerticesPerRow 1 /DataSource [0 0 0] mkd shfill", "rangecheck"},
      {"mark /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 5 /BitsPerComponent 8 /Decode [0 1 0 1 0 1] "
       "/DataSource <00> mkd shfill",
       "rangecheck"},
      {"mark /ShadingType 6 /ColorSpace /DeviceGray /DataSource [1 0 0] mkd shfill", "rangecheck"},
      // Too little data for a triangle or a patch paints nothing.
      {"mark /ShadingType 4 /ColorSpace /DeviceGray /DataSource [0 0 0 0  0 5] mkd shfill", "no error"},
      {"mark /ShadingType 7 /ColorSpace /DeviceGray /DataSource [0 1 2 3] mkd shfill", "no error"},
  };
  for (const auto& c : cases) EXPECT_EQ(caught2(c.input), c.expected + "\n") << c.input;
}

// Each bad input ends its own job with its named error; the job after
// them prints its page.
TEST(Level2Patterns, AfterBadInputTheNextJobPrints) {
  const std::string ramp = "/Function mark /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 mkd ";
  const qvtest::RunResult r = qvtest::runQvoxJobs(
      {kMkd + "mark /ShadingType 4 /ColorSpace /DeviceRGB " + ramp + "/DataSource [0 0 0 0] mkd shfill",
       kMkd + "mark /PageSize [1e30 1e30] mkd setpagedevice", kMkd + "mark /PageSize [0 0] mkd setpagedevice",
       kMkd + "mark /HalftoneType 3 /Width 4 /Height 4 /Thresholds <00> mkd sethalftone",
       kMkd + tiling(1, "[0 0 100000 100000]", 0.01, 0.01, "") + "p setpattern 0 0 100 100 rectfill",
       kMkd + "0 0 10 10 rectfill showpage"},
      {}, {"--language-level", "2", "--out", "/tmp/qvtest-l2-next-jobs", "--overwrite"});
  for (const char* report : {"[rangecheck]shfill]", "[configurationerror]setpagedevice]", "[rangecheck]sethalftone]",
                             "[limitcheck]rectfill]"})
    EXPECT_NE(r.out.find(report), std::string::npos) << report << "\n" << r.out;
  EXPECT_NE(r.err.find("1 page"), std::string::npos) << r.err;
}

TEST(Level2Patterns, ThresholdHalftones) {
  // 2 × 2 thresholds: at half gray the two lowest turn white.
  const qvtest::Page page = render2(
      "mark /HalftoneType 3 /Width 2 /Height 2 /Thresholds <10 80 c0 40> mkd sethalftone 0.5 setgray "
      "0 0 7 3 rectfill "
      "mark /HalftoneType 16 /Width 4 /Height 1 /Thresholds <1000 2000 3000 4000> mkd sethalftone 0.6 setgray "
      "0 6 7 1 rectfill");
  EXPECT_EQ(page.picture(0, 0, 8, 8), ".#.#.#.#\n#.#.#.#.\n.#.#.#.#\n#.#.#.#.\n........\n........\n..##..##\n..##..##");
  const PsCase cases[] = {
      {"mark /HalftoneType 3 /Width 4 /Height 4 /Thresholds <00> mkd sethalftone", "rangecheck"},
      {"mark /HalftoneType 3 /Width 4 /Height 4 /Thresholds 5 mkd sethalftone", "typecheck"},
      {"mark /HalftoneType 6 /Width 0 /Height 4 /Thresholds <00> mkd sethalftone", "rangecheck"},
      {"mark /HalftoneType 10 /Xsquare 2 /Ysquare 1 /Thresholds <0010203040> mkd sethalftone", "no error"},
      {"mark /HalftoneType 5 /Default mark /HalftoneType 3 /Width 1 /Height 1 /Thresholds <80> mkd mkd "
       "sethalftone",
       "no error"},
  };
  for (const auto& c : cases) EXPECT_EQ(caught2(c.input), c.expected + "\n") << c.input;
}

TEST(Level2Patterns, GraphicsStateObjectsKeepPathAndClip) {
  const PsCase cases[] = {
      {"newpath 5 5 moveto 30 30 lineto gstate newpath setgstate currentpoint = =", "30.0\n30.0\n"},
      {"0 0 50 50 rectclip gstate initclip setgstate clippath pathbbox 4 { = } repeat", "50.0\n50.0\n0.0\n0.0\n"},
      {"gstate 0 0 20 20 rectclip newpath 1 1 moveto currentgstate initclip newpath setgstate "
       "clippath pathbbox 4 { = } repeat",
       "20.0\n20.0\n0.0\n0.0\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps2(c.input), c.expected) << c.input;
  const qvtest::Page kept = render2("10 10 40 40 rectclip /g gstate def initclip g setgstate 0 0 200 200 rectfill");
  const qvtest::Page byHand = render2("10 10 40 40 rectfill");
  EXPECT_TRUE(kept.pixels == byHand.pixels) << kept.count() << " black, not " << byHand.count();
}

TEST(Level2Patterns, FormsAreDrawnOnceAndPlacedAgain) {
  const std::string form =
      "/n 0 def /f mark /FormType 1 /BBox [0 0 40 20] /Matrix [1 0 0 1 0 0] "
      "/PaintProc { pop /n n 1 add def 0 0 moveto 40 20 lineto 0 20 lineto fill } mkd def ";
  const std::string uses = "0 1 5 { gsave 60 mul 10 add 10 translate f execform grestore } for ";
  // Run once, drawn into its picture at the second use, placed after.
  EXPECT_EQ(ps2(form + uses + "n ="), "3\n");
  // Another matrix (not a translation) runs it again.
  EXPECT_EQ(ps2(form + "f execform f execform 2 2 scale f execform n ="), "4\n");
  const qvtest::Page cached = render2(form + uses);
  const qvtest::Page byHand = render2(
      "0 1 5 { gsave 60 mul 10 add 10 translate newpath 0 0 moveto 40 20 lineto 0 20 lineto fill grestore } "
      "for");
  EXPECT_GT(byHand.count(), 0);
  EXPECT_TRUE(cached.pixels == byHand.pixels) << cached.count() << " black, not " << byHand.count();
  // The placed picture goes through the clip in force.
  const qvtest::Page clipped = render2(form + "0 0 100 15 rectclip " + uses);
  const qvtest::Page clippedByHand = render2(
      "0 0 100 15 rectclip 0 1 5 { gsave 60 mul 10 add 10 translate newpath 0 0 moveto 40 20 lineto 0 20 lineto "
      "fill grestore } for");
  EXPECT_LE(differing(clipped, clippedByHand), 6) << clipped.count() << " black, not " << clippedByHand.count();
}

}  // namespace

namespace {

// ps2write's prologue copies a read-only dictionary into its working one
// and then writes to it: at level 2 copy leaves the target's access alone
// (level 1 copies the access too).
TEST(Level2Patterns, DictionaryCopyKeepsTheTargetWritableAtLevel2) {
  EXPECT_EQ(ps2("1 dict dup /a 1 put readonly 5 dict copy dup /b 2 put wcheck ="), "true\n");
  EXPECT_EQ(qvtest::ps("1 dict dup /a 1 put readonly 5 dict copy wcheck ="), "false\n");
}

}  // namespace
