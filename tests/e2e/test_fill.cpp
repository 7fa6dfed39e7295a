// fill, eofill, clip, eoclip, clippath: pixels of the page bitmap after a
// job. Jobs start with an identity matrix so that user space is device
// space (pixels, y down).
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "tests/e2e/page_pixels.h"
#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::Page;
using qvtest::renderPage;

const std::string kDevice = "[1 0 0 1 0 0] setmatrix\n";

std::string box(int x0, int y0, int x1, int y1) {
  auto s = [](int v) { return std::to_string(v) + " "; };
  return s(x0) + s(y0) + "moveto " + s(x1) + s(y0) + "lineto " + s(x1) + s(y1) + "lineto " + s(x0) + s(y1) +
         "lineto closepath ";
}

struct PictureCase {
  const char* what;
  std::string input;
  int x0, y0, x1, y1;
  std::string expected;
};

TEST(Fill, EdgeCasesPaintTheExpectedPixels) {
  const std::vector<PictureCase> cases = {
      {"square with corners (0,0) and (10,10): 11 rows of 11", box(0, 0, 10, 10) + "fill", 0, 0, 13, 12,
       "###########..\n###########..\n###########..\n###########..\n###########..\n###########..\n"
       "###########..\n###########..\n###########..\n###########..\n###########..\n............."},
      {"moveto lineto closepath: one row of 21", "5 2 moveto 25 2 lineto closepath fill", 3, 1, 28, 4,
       ".........................\n"
       "..#####################..\n"
       "........................."},
      {"moveto closepath: one pixel", "3 2 moveto closepath fill", 1, 1, 6, 4, ".....\n..#..\n....."},
      {"overlapping squares, same direction, fill: union", box(0, 0, 6, 6) + box(3, 3, 9, 9) + "fill", 0, 0, 11, 11,
       "#######....\n#######....\n#######....\n##########.\n##########.\n##########.\n##########.\n"
       "...#######.\n...#######.\n...#######.\n..........."},
      {"overlapping squares, eofill: the overlap's inside stays white", box(0, 0, 6, 6) + box(3, 3, 9, 9) + "eofill", 0,
       0, 11, 11,
       "#######....\n#######....\n#######....\n##########.\n####..####.\n####..####.\n##########.\n"
       "...#######.\n...#######.\n...#######.\n..........."},
      {"overlapping squares in opposite directions, fill: winding 0 in the overlap",
       box(0, 0, 6, 6) + "3 3 moveto 3 9 lineto 9 9 lineto 9 3 lineto closepath fill", 0, 0, 11, 11,
       "#######....\n#######....\n#######....\n##########.\n####..####.\n####..####.\n##########.\n"
       "...#######.\n...#######.\n...#######.\n..........."},
      {"clip to a triangle, then fill a larger square",
       "2 2 moveto 14 2 lineto 8 8 lineto closepath clip newpath " + box(0, 0, 20, 20) + "fill", 0, 0, 17, 10,
       ".................\n.................\n..#############..\n...############..\n....##########...\n"
       ".....########....\n......######.....\n.......####......\n........##.......\n................."},
      {"eoclip with a hole", box(0, 0, 8, 8) + box(2, 2, 6, 6) + "eoclip newpath " + box(0, 0, 20, 20) + "fill", 0, 0,
       10, 10,
       "#########.\n#########.\n#########.\n###...###.\n###...###.\n###...###.\n#########.\n"
       "#########.\n#########.\n.........."},
      {"clip inside a clip is the intersection",
       box(0, 0, 6, 6) + "clip newpath " + box(3, 3, 9, 9) + "clip newpath " + box(0, 0, 20, 20) + "fill", 0, 0, 10, 10,
       "..........\n..........\n..........\n...####...\n...####...\n...####...\n...####...\n"
       "..........\n..........\n.........."},
      {"grestore brings the outer clip back",
       box(0, 0, 6, 6) + "clip newpath gsave " + box(3, 3, 9, 9) + "clip newpath grestore " + box(0, 0, 20, 20) +
           "fill",
       0, 0, 10, 10,
       "#######...\n#######...\n#######...\n#######...\n#######...\n#######...\n#######...\n"
       "..........\n..........\n.........."},
  };
  for (const PictureCase& c : cases) {
    Page page = renderPage(kDevice + c.input);
    ASSERT_EQ(page.width, 2432) << c.what;
    EXPECT_EQ(page.picture(c.x0, c.y0, c.x1, c.y1), c.expected) << c.what;
  }
}

// Filling through a clip region paints what filling the region's path
// paints.
TEST(Fill, ClippedFillMatchesTheFillOfTheClipPath) {
  const std::vector<std::string> paths = {
      "2 2 moveto 40 5 lineto 25 38 lineto closepath",
      "20 2 moveto 38 30 lineto 2 14 lineto 38 14 lineto 2 30 lineto closepath",
      "20 20 15 0 360 arc closepath",
  };
  for (const std::string& path : paths) {
    for (const char* rule : {"fill", "eofill"}) {
      const std::string clipRule = rule == std::string("fill") ? "clip" : "eoclip";
      Page direct = renderPage(kDevice + path + " " + rule);
      Page clipped = renderPage(kDevice + path + " " + clipRule + " newpath " + box(0, 0, 60, 60) + "fill");
      EXPECT_EQ(clipped.picture(0, 0, 45, 45), direct.picture(0, 0, 45, 45)) << path << " " << rule;
    }
  }
}

TEST(Fill, ThinRectanglesPaintTwoPixelsPerRow) {
  // 0.2 pixel wide, once across a pixel centre and once between two.
  Page page = renderPage(kDevice +
                         "10 2 moveto 10.2 2 lineto 10.2 30 lineto 10 30 lineto closepath fill "
                         "20.4 2 moveto 20.6 2 lineto 20.6 30 lineto 20.4 30 lineto closepath fill");
  for (int y = 2; y <= 30; ++y) {
    EXPECT_EQ(page.count(0, y, 15, y + 1), 2) << "row " << y;
    EXPECT_EQ(page.count(15, y, 30, y + 1), 2) << "row " << y;
  }
  EXPECT_EQ(page.count(), 2 * 2 * 29);
}

TEST(Fill, EmptyClipPaintsNothingAndHasNoOutline) {
  std::string out;
  Page page = renderPage(kDevice + box(0, 0, 10, 10) + "clip newpath " + box(50, 50, 60, 60) + "clip newpath " +
                             box(0, 0, 100, 100) + "fill clippath { currentpoint } stopped = $error /errorname get =",
                         &out);
  EXPECT_EQ(out, "true\nnocurrentpoint\n");
  EXPECT_EQ(page.count(), 0);
}

TEST(Fill, ClippathAndPathBookkeeping) {
  const std::vector<qvtest::PsCase> cases = {
      {"clippath pathbbox 4 { = } repeat", "3235.0\n2431.0\n0.0\n0.0\n"},
      {"2 2 moveto 20 2 lineto 11 14 lineto closepath clip clippath pathbbox 4 { = } repeat", "14.0\n20.0\n2.0\n2.0\n"},
      // clip keeps the path; fill consumes it.
      {"2 2 moveto 20 2 lineto 11 14 lineto closepath clip currentpoint = = fill { currentpoint } stopped =",
       "2.0\n2.0\ntrue\n"},
      // The current point after clippath is the first corner of the last piece.
      {box(5, 7, 30, 40) + "clip clippath currentpoint = =", "7.0\n5.0\n"},
      {"fill eofill (no current point: no-op) =", "no current point: no-op\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvtest::ps(kDevice + c.input), c.expected) << c.input;
}

TEST(Fill, UserSpaceFillLandsWhereTheDefaultMatrixPutsIt) {
  // One inch square at the bottom left of the imageable area's user space
  // origin: the default matrix maps (0, 0) to device (-59, 3268).
  Page page = renderPage("72 72 moveto 144 72 lineto 144 144 lineto 72 144 lineto closepath fill");
  int x0 = 300 - 59, y0 = 3268 - 600;  // user (72, 144)
  EXPECT_TRUE(page.black(x0 + 1, y0 + 1));
  EXPECT_TRUE(page.black(x0 + 299, y0 + 299));
  EXPECT_FALSE(page.black(x0 - 2, y0 + 100));
  EXPECT_FALSE(page.black(x0 + 100, y0 + 302));
  EXPECT_NEAR(page.count(), 301 * 301, 2 * 301);
}

bool haveSetgray() { return qvtest::ps("/setgray where { pop (yes) } { (no) } ifelse =") == "yes\n"; }

TEST(Fill, WhitePaintClears) {
  if (!haveSetgray()) GTEST_SKIP() << "setgray is not there yet";
  Page page = renderPage(kDevice + box(0, 0, 8, 4) + "fill 1 setgray " + box(3, 1, 5, 3) + "fill");
  EXPECT_EQ(page.picture(0, 0, 10, 6), "#########.\n###...###.\n###...###.\n###...###.\n#########.\n..........");
}

TEST(Fill, GrayBetweenBlackAndWhitePaintsAPattern) {
  if (!haveSetgray()) GTEST_SKIP() << "setgray is not there yet";
  Page page = renderPage(kDevice + "0.5 setgray " + box(0, 0, 99, 99) + "fill");
  int n = page.count(0, 0, 100, 100);
  EXPECT_GT(n, 100 * 100 / 4);
  EXPECT_LT(n, 100 * 100 * 3 / 4);
}

TEST(Fill, HostilePathsCostBoundedWorkAndNeverWriteOutsideThePage) {
  const std::vector<qvtest::PsCase> cases = {
      // A triangle with corners far outside the fixed-point range covers the page.
      {"-1e30 -1e30 moveto 1e30 -1e30 lineto 0 1e30 lineto closepath fill (ok) =", "ok\n"},
      // Overflowed coordinates (the largest float).
      {"1e38 10 mul dup moveto 0 0 lineto 100 0 lineto closepath fill (ok) =", "ok\n"},
      // 2400 edges fill; 2600 are too many.
      {"0 0 moveto 1199 { 1 1 rlineto 1 -1 rlineto } repeat 0 -100 rlineto closepath { fill } stopped =", "false\n"},
      {"0 0 moveto 1300 { 1 1 rlineto 1 -1 rlineto } repeat 0 -100 rlineto closepath { fill } stopped = "
       "$error /errorname get = pathbbox 4 { = } repeat",
       "true\nlimitcheck\n1.0\n2600.0\n-100.0\n0.0\n"},
      // A self-intersecting star with hundreds of points: too many crossings.
      {"500 500 translate 0 0 moveto 600 { 400 0 lineto 179.7 rotate } repeat closepath "
       "{ eofill } stopped = $error /errorname get =",
       "true\nlimitcheck\n"},
      // The same for clip; the clip region stays as it was.
      {"500 500 translate 0 0 moveto 600 { 400 0 lineto 179.7 rotate } repeat closepath "
       "{ clip } stopped = [1 0 0 1 0 0] setmatrix newpath clippath pathbbox 4 { = } repeat",
       "true\n3235.0\n2431.0\n0.0\n0.0\n"},
      // 600 bars across 600 bars: more pieces than the node pool holds. The
      // part collected is installed; initclip gives the page back.
      {"0 1 599 { 5 mul 0 exch moveto 2400 0 rlineto 0 2 rlineto -2400 0 rlineto closepath } for clip newpath "
       "0 1 599 { 4 mul 0 moveto 0 3000 rlineto 2 0 rlineto 0 -3000 rlineto closepath } for "
       "{ clip } stopped = $error /errorname get = newpath "
       "initclip clippath pathbbox 4 { = } repeat",
       "true\nlimitcheck\n3235.0\n2431.0\n0.0\n0.0\n"},
      // Degenerate clips nested to the last graphics-state level.
      {"28 { gsave 0 0 moveto 0 0 lineto clip } repeat clippath { currentpoint } stopped = " + box(0, 0, 9, 9) +
           "fill (ok) =",
       "true\nok\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvtest::ps(kDevice + c.input), c.expected) << c.input;

  // A sweep cut short by the full pool leaves nothing behind for the next:
  // the same comb lower down paints only its own rows.
  Page after = renderPage(
      kDevice +
      "0 1 599 { 5 mul 0 exch moveto 2400 0 rlineto 0 2 rlineto -2400 0 rlineto closepath } for clip newpath "
      "0 1 599 { 4 mul 0 moveto 0 3000 rlineto 2 0 rlineto 0 -3000 rlineto closepath } for "
      "{ clip } stopped pop initclip newpath "
      "0 1 599 { 4 mul 100 moveto 0 100 rlineto 2 0 rlineto 0 -100 rlineto closepath } for fill");
  EXPECT_EQ(after.count(0, 0, 2432, 100), 0);
  EXPECT_EQ(after.count(0, 100, 2432, 201), 101 * 3 * 600);

  Page page = renderPage(kDevice + "-1e30 -1e30 moveto 1e30 -1e30 lineto 0 1e30 lineto closepath fill");
  EXPECT_TRUE(page.black(0, 0));
  EXPECT_TRUE(page.black(2431, 3235));
  EXPECT_TRUE(page.black(1200, 1600));
}

}  // namespace

namespace {

// Black pixels whose centres lie more than `slack` pixels outside the
// triangle (x0,y0) (x1,y1) (x2,y2).
int pixelsOutsideTriangle(const Page& page, double slack, double x0, double y0, double x1, double y1, double x2,
                          double y2) {
  auto side = [](double ax, double ay, double bx, double by, double px, double py) {
    return ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / std::hypot(bx - ax, by - ay);
  };
  const double sign = side(x0, y0, x1, y1, x2, y2) > 0 ? 1 : -1;
  int outside = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x) {
      if (!page.black(x, y)) continue;
      const double px = x + 0.5, py = y + 0.5;
      if (sign * side(x0, y0, x1, y1, px, py) < -slack || sign * side(x1, y1, x2, y2, px, py) < -slack ||
          sign * side(x2, y2, x0, y0, px, py) < -slack)
        ++outside;
    }
  return outside;
}

}  // namespace

TEST(Fill, PiecesNarrowingToNothingStayInsideTheClip) {
  // The piece's left side crosses the clip's right side; rounding must not
  // turn the part beyond the crossing into a wedge outside the clip.
  Page page = renderPage(kDevice + box(40, 30, 170, 150) +
                         "clip newpath 161.28 129.36 moveto 164.62 121.0 lineto 182.27 128.06 lineto "
                         "178.93 136.42 lineto closepath fill");
  EXPECT_GT(page.count(160, 120, 171, 137), 50);
  EXPECT_EQ(page.count(172, 0, 400, 400), 0);
  // Fills and hairlines through a triangular clip.
  const std::string triangle = "20 20 moveto 380 60 lineto 120 370 lineto closepath clip newpath ";
  page = renderPage(kDevice + triangle + "0 0 moveto 400 0 lineto 400 400 lineto 0 400 lineto closepath fill");
  EXPECT_EQ(pixelsOutsideTriangle(page, 1.5, 20, 20, 380, 60, 120, 370), 0);
  // A hairline paints two columns a row, so its last row may reach a
  // little farther across a slanted clip side.
  page = renderPage(kDevice + triangle + "0 setlinewidth 0 10 400 { dup 0 moveto 400 exch sub 400 lineto } for stroke");
  EXPECT_GT(page.count(), 1000);
  EXPECT_EQ(pixelsOutsideTriangle(page, 2.5, 20, 20, 380, 60, 120, 370), 0);
}
