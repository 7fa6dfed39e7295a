// Enhanced-resolution rendering through the real program at 800 × 300:
// edges that cross a row at a shallow angle or lie inside it set a share of
// the row's pixels, thin rectangles become lines, pattern paint and crowded
// paths go to the general renderer, and bad paths neither crash nor paint
// outside the page. Paths are given in device pixels (identity CTM).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/e2e/page_pixels.h"
#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::Page;

// Runs the body at a resolution, tuned for an engine code, and returns the
// page.
Page renderAt(const std::string& body, const std::string& resolution = "800x300", std::string* out = nullptr,
              int engine = 0) {
  char name[] = "/tmp/qvenh-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return {};
  close(fd);
  setenv("QV_DUMP_BITMAP", name, 1);
  setenv("QV_ENGINE_CODE", std::to_string(engine).c_str(), 1);
  qvtest::RunResult r = qvtest::runQvox("[1 0 0 1 0 0] setmatrix\n" + body, {"--resolution", resolution});
  unsetenv("QV_DUMP_BITMAP");
  unsetenv("QV_ENGINE_CODE");
  if (out) *out = r.out;
  Page page = qvtest::readPbm(name);
  std::remove(name);
  return page;
}

std::string rect(double x0, double y0, double x1, double y1) {
  char s[200];
  std::snprintf(s, sizeof s, "%g %g moveto %g %g lineto %g %g lineto %g %g lineto closepath\n", x0, y0, x1, y0, x1, y1,
                x0, y1);
  return s;
}

// A 100-pixel rectangle (columns 100..199) whose top edge lies in row 50:
// how much of row 50 it paints depends on where in the row the edge lies,
// through the engine's density curve (the identity on engine codes 0 and 2
// for such an edge; 155 of 255 at most on engine code 6).
TEST(Enhanced, TopEdgeWithinARow) {
  struct Case {
    int engine;
    double top;
    const char* row50;  // columns 100..109, when checked
    int count50;        // black pixels of row 50, columns 90..209
  } cases[] = {
      {0, 49.6, ".#########", 99},  // 0.1 row below the row's top line: all but the run's first
      {0, 50.0, "#.#.#.#.#.", 50},  // the middle of the row: half
      {0, 50.4, "..........", 0},   // 0.9 row down: nothing
      {2, 50.0, "#.#.#.#.#.", 50}, {6, 49.6, nullptr, 61},
  };
  for (const Case& c : cases) {
    Page p = renderAt(rect(100, c.top, 200, 70) + "fill\n", "800x300", nullptr, c.engine);
    ASSERT_GT(p.width, 0);
    if (c.row50) { EXPECT_EQ(p.picture(100, 50, 110, 51), c.row50) << "top " << c.top; }
    EXPECT_EQ(p.count(90, 50, 210, 51), c.count50) << "top " << c.top;
    EXPECT_EQ(p.count(0, 40, 300, 50), 0) << "top " << c.top;
    for (int y = 51; y < 70; ++y) ASSERT_EQ(p.count(90, y, 210, y + 1), 100) << "top " << c.top << " row " << y;
  }
}

// A rectangle only 1.2 pixels high is drawn as a one-row line through the
// middles of its ends; one 1.0 pixel high goes to the general renderer,
// which paints both rows it touches.
TEST(Enhanced, ThinRectangles) {
  Page p = renderAt(rect(100, 200, 400, 201.2) + "fill\n" + rect(100, 300, 400, 301) + "fill\n");
  ASSERT_GT(p.width, 0);
  EXPECT_EQ(p.count(0, 195, 600, 201), 0);
  EXPECT_EQ(p.count(90, 201, 410, 202), 301);
  EXPECT_EQ(p.count(0, 202, 600, 210), 0);
  EXPECT_EQ(p.count(90, 300, 410, 301), 301);
  EXPECT_EQ(p.count(90, 301, 410, 302), 301);
}

// Thin rectangles in other directions: a vertical one is a line painted
// with the two-pixel pen on every row; a slanted one a shallow line, one
// pixel a column, three columns of four on engine code 0.
TEST(Enhanced, ThinRectanglesAsLines) {
  Page p = renderAt(
      "100 400 moveto 101.2 400 lineto 101.2 700 lineto 100 700 lineto closepath fill\n"
      "200 400 moveto 500 403 lineto 500 404.2 lineto 200 401.2 lineto closepath fill\n");
  ASSERT_GT(p.width, 0);
  for (int y = 400; y <= 700; ++y) ASSERT_EQ(p.picture(98, y, 103, y + 1), "..##.") << "row " << y;
  EXPECT_EQ(p.count(90, 395, 110, 400) + p.count(90, 701, 110, 710), 0);
  EXPECT_EQ(p.count(200, 395, 501, 410), 226);
  for (int x = 200; x <= 500; ++x) ASSERT_LE(p.count(x, 395, x + 1, 410), 1) << "column " << x;
  EXPECT_EQ(p.count(200, 395, 501, 401) + p.count(200, 406, 501, 410), 0);
}

// An edge falling 1 row in 100 columns: in each row it crosses, the columns
// left of it are solid, the columns it passes partly set, the rest empty.
TEST(Enhanced, ShallowEdgeSetsPartOfItsPixels) {
  Page p = renderAt("100 100 moveto 1100 110 lineto 1100 150 lineto 100 150 lineto closepath fill\n");
  ASSERT_GT(p.width, 0);
  // Row 105 covers y 104.5 .. 105.5: the edge passes columns 550..650.
  EXPECT_EQ(p.count(100, 105, 550, 106), 450);
  const int partial = p.count(555, 105, 645, 106);
  EXPECT_GT(partial, 5);
  EXPECT_LT(partial, 85);
  EXPECT_EQ(p.count(660, 105, 1200, 106), 0);
  EXPECT_EQ(p.count(100, 120, 1101, 121), 1000);
}

// Solid white paint clears the same share; any other gray is a halftone
// pattern, which this renderer leaves to the general one (which paints
// row 50 for an edge 0.9 row down it).
TEST(Enhanced, WhitePaintAndPattern) {
  Page white = renderAt(rect(100, 40, 200, 80) + "fill 1 setgray " + rect(100, 50.4, 200, 70) + "fill\n");
  ASSERT_GT(white.width, 0);
  EXPECT_EQ(white.count(90, 50, 210, 51), 100);
  EXPECT_EQ(white.count(90, 51, 210, 52), 0);
  Page gray = renderAt("0.5 setgray " + rect(100, 50.4, 200, 70) + "fill\n");
  ASSERT_GT(gray.width, 0);
  EXPECT_GT(gray.count(100, 50, 200, 51), 0);
  EXPECT_LT(gray.count(100, 51, 200, 70), 19 * 100);
}

// Fill rules: a second subpath inside the first is a hole under even-odd,
// also where its shallow edges are dithered; the winding rule fills it.
TEST(Enhanced, FillRules) {
  const std::string path =
      rect(100, 100, 300, 300) + "150 150 moveto 250 160 lineto 250 250 lineto 150 250 lineto closepath\n";
  Page eo = renderAt(path + "eofill\n");
  Page nz = renderAt(path + "fill\n");
  ASSERT_GT(eo.width, 0);
  ASSERT_GT(nz.width, 0);
  EXPECT_EQ(eo.count(160, 170, 240, 240), 0);
  EXPECT_EQ(eo.count(110, 170, 140, 240), 30 * 70);
  EXPECT_EQ(nz.count(110, 110, 290, 290), 180 * 180);
  const int dithered = eo.count(150, 155, 250, 156);  // the hole's sloped top edge
  EXPECT_GT(dithered, 0);
  EXPECT_LT(dithered, 100);
}

// Paths beyond the page are cut to the clip box; a clip rectangle bounds
// what is painted; huge and degenerate paths neither crash nor paint
// outside.
TEST(Enhanced, PathsBeyondTheClip) {
  Page edge = renderAt(rect(-100, -50, 50, 30) + "fill\n");
  ASSERT_GT(edge.width, 0);
  EXPECT_EQ(edge.count(0, 0, 50, 30), 50 * 30);
  EXPECT_EQ(edge.count(50, 0, 200, 100), 0);
  EXPECT_EQ(edge.count(0, 31, 200, 100), 0);

  Page clipped = renderAt(rect(100, 100, 200, 200) + "clip newpath " + rect(0, 0, 400, 400) + "fill\n");
  ASSERT_GT(clipped.width, 0);
  EXPECT_EQ(clipped.count(0, 0, clipped.width, 100), 0);
  EXPECT_EQ(clipped.count(0, 201, clipped.width, 400), 0);
  EXPECT_EQ(clipped.count(0, 0, 100, 400), 0);
  EXPECT_EQ(clipped.count(201, 0, 400, 400), 0);
  EXPECT_EQ(clipped.count(110, 110, 190, 190), 80 * 80);

  std::string out;
  Page huge = renderAt(
      "-1e6 -1e6 moveto 1e6 -1e6 lineto 1e6 1e6 lineto closepath fill\n"
      "1e38 1e38 moveto 2e38 1e38 lineto 2e38 3e38 lineto closepath fill\n"
      "500 500 moveto 500 500 lineto 500 500 lineto closepath fill\n"
      "600 600 moveto 600 700 lineto fill (done) =\n",
      "800x300", &out);
  ASSERT_GT(huge.width, 0);
  EXPECT_EQ(out, "done\n");
  EXPECT_EQ(huge.count(huge.width - 10, 5, huge.width, 10), 50);  // right of the diagonal
  EXPECT_EQ(huge.count(0, 20, 10, 25), 0);
  // Coordinates too large for exact cutting: whatever they paint, the job goes on.
  renderAt("-1e30 -1e30 moveto 1e30 -1e30 lineto 1e30 1e30 lineto 0 1e31 lineto closepath fill (done) =\n", "800x300",
           &out);
  EXPECT_EQ(out, "done\n");
}

// A path whose rows hold more crossings than the work area takes even in
// bands of three rows goes to the general renderer; that one paints it when
// it has few enough edges, and refuses it with limitcheck otherwise.
TEST(Enhanced, CrowdedRowsGoToTheGeneralRenderer) {
  auto sawtooth = [](int teeth) {
    return "100 100 moveto 0 1 " + std::to_string(teeth - 1) +
           " { 2 mul 100 add dup 400 lineto 1 add 100 lineto } for " + std::to_string(100 + 2 * teeth) +
           " 450 lineto 100 450 lineto closepath fill (done) =\n";
  };
  std::string out;
  Page fine = renderAt(sawtooth(1200), "800x300", &out);
  ASSERT_GT(fine.width, 0);
  EXPECT_EQ(out, "done\n");
  EXPECT_GT(fine.count(100, 300, 2500, 301), 1000);
  EXPECT_EQ(fine.count(100, 420, 2500, 421), 2400);

  Page many = renderAt(sawtooth(3000), "800x300", &out);
  EXPECT_NE(out.find("limitcheck"), std::string::npos) << out;
}

// The renderer takes part only at anisotropic fine resolutions: at 600 × 600
// a top edge in the middle of a row paints the whole row.
TEST(Enhanced, OnlyAtFineResolutions) {
  Page p = renderAt(rect(100, 50, 200, 70) + "fill\n", "600x600");
  ASSERT_GT(p.width, 0);
  EXPECT_EQ(p.count(90, 50, 210, 51), 101);
}

}  // namespace
