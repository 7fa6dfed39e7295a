// stroke and strokepath: pixels of the page bitmap after a job, and the
// paths strokepath leaves. Jobs start with an identity matrix so that user
// space is device space (pixels, y down).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

#include "tests/e2e/page_pixels.h"
#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::Page;
using qvtest::renderPage;

const std::string kDevice = "[1 0 0 1 0 0] setmatrix\n";

Page render(const std::string& job) { return renderPage(kDevice + job); }

TEST(Stroke, HairlinesAreAtLeastTwoColumnsWideOnEveryRow) {
  // Each line in its own 100-pixel column of the page.
  struct Case {
    const char* what;
    int x0, y0, x1, y1;
  };
  const std::vector<Case> cases = {
      {"steep", 30, 10, 34, 60},    {"shallow", 10, 20, 90, 31}, {"vertical", 50, 5, 50, 40},
      {"diagonal", 10, 10, 60, 60}, {"upward", 20, 80, 70, 30},
  };
  for (const char* width : {"0", "0.05"}) {
    std::string job = std::string(width) + " setlinewidth ";
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      const int dx = int(i) * 100;
      job += std::to_string(c.x0 + dx) + " " + std::to_string(c.y0) + " moveto " + std::to_string(c.x1 + dx) + " " +
             std::to_string(c.y1) + " lineto stroke ";
    }
    const Page page = render(job);
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(std::string(c.what) + " width " + width);
      const int dx = int(i) * 100;
      const int top = std::min(c.y0, c.y1), bottom = std::max(c.y0, c.y1);
      const int left = std::min(c.x0, c.x1) + dx, right = std::max(c.x0, c.x1) + dx;
      for (int y = top; y <= bottom; ++y) EXPECT_GE(page.count(dx, y, dx + 100, y + 1), 2) << "row " << y;
      // Nothing strays from the line's box.
      EXPECT_EQ(page.count(dx, 0, dx + 100, 200), page.count(left - 2, top - 1, right + 3, bottom + 2));
    }
  }
}

// A square of side 40 (corners 20..60) stroked 10 wide: the band runs from
// 15 to 25 around each side.
const std::string kSquare = "10 setlinewidth 20 20 moveto 60 20 lineto 60 60 lineto 20 60 lineto ";

TEST(Stroke, CornersJoinsAndCapsOfASquare) {
  struct Case {
    const char* what;
    std::string job;
    bool firstCornerBlack;   // the corner square 15..20 × 15..20 at the first point
    bool otherCornersBlack;  // the outer corner squares at (60, 20), (60, 60), (20, 60)
  };
  const std::vector<Case> cases = {
      {"closed, miter joins", kSquare + "closepath stroke", true, true},
      {"closed, bevel joins", "2 setlinejoin " + kSquare + "closepath stroke", false, false},
      {"open, butt caps", kSquare + "20 20 lineto stroke", false, true},
      {"open, projecting caps", "2 setlinecap " + kSquare + "20 20 lineto stroke", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Page page = render(c.job);
    // The band itself is solid, the inside and outside are white.
    EXPECT_EQ(page.count(30, 17, 50, 24), 20 * 7);
    EXPECT_EQ(page.count(27, 27, 54, 54), 0);
    EXPECT_EQ(page.count(0, 0, 200, 13), 0);
    EXPECT_EQ(page.count(67, 0, 200, 200), 0);
    // Corner pixels well inside each outer corner square.
    EXPECT_EQ(page.black(16, 16), c.firstCornerBlack);
    EXPECT_EQ(page.black(64, 16), c.otherCornersBlack);
    EXPECT_EQ(page.black(64, 64), c.otherCornersBlack);
    EXPECT_EQ(page.black(16, 64), c.otherCornersBlack);
  }
}

TEST(Stroke, SharpAnglesFallBackToBevelsBeyondTheMiterLimit) {
  // Two lines meeting at about 6 degrees: the miter would reach about 95
  // pixels past the joint at x = 200.
  const std::string vee = "10 setlinewidth 20 100 moveto 200 110 lineto 20 120 lineto stroke";
  const Page beveled = render(vee);
  EXPECT_GT(beveled.count(190, 100, 204, 120), 0);
  EXPECT_EQ(beveled.count(212, 0, 400, 200), 0);
  const Page mitered = render("30 setmiterlimit " + vee);
  EXPECT_GT(mitered.count(260, 105, 300, 115), 0);
  EXPECT_EQ(mitered.count(310, 0, 400, 200), 0);
}

TEST(Stroke, RoundCapsOnZeroLengthDashesDrawARowOfDots) {
  const Page page = render("2 setlinewidth 1 setlinecap [0 6] 0 setdash 10 50 moveto 70 50 lineto stroke");
  for (int x = 10; x <= 70; x += 6) {
    EXPECT_TRUE(page.black(x, 50)) << "dot at " << x;
    EXPECT_FALSE(page.black(x + 3, 50)) << "gap at " << x + 3;
  }
  EXPECT_EQ(page.count(0, 0, 200, 47), 0);
  EXPECT_EQ(page.count(0, 54, 200, 200), 0);
  // Butt caps give zero-length dashes nothing to show.
  EXPECT_EQ(render("2 setlinewidth [0 6] 0 setdash 10 50 moveto 70 50 lineto stroke").count(), 0);
}

TEST(Stroke, DashOffsetsThatNameTheSamePhaseDrawTheSamePixels) {
  // Each pair of settings strokes the same corner path, one pair per band
  // of 60 rows; the two pages must agree.
  struct Case {
    const char* what;
    std::string a, b;
  };
  const std::vector<Case> cases = {
      {"even count: offset of one pattern is offset 0", "[6 4] 10 setdash", "[6 4] 0 setdash"},
      {"even count: minus one pattern is offset 0", "[6 4] -10 setdash", "[6 4] 0 setdash"},
      {"odd count: offset of one pattern starts with a gap", "[5] 5 setdash", "[5 5] 5 setdash"},
      {"odd count: offset of two patterns is offset 0", "[5] 10 setdash", "[5] 0 setdash"},
      {"offset inside an element", "[6 4] 23 setdash", "[6 4] 3 setdash"},
  };
  for (const char* width : {"3", "0"}) {
    std::string jobA = std::string(width) + " setlinewidth ", jobB = jobA;
    for (size_t i = 0; i < cases.size(); ++i) {
      const std::string y = std::to_string(20 + 60 * i), y2 = std::to_string(60 + 60 * i);
      const std::string path = " 10 " + y + " moveto 150 " + y + " lineto 150 " + y2 + " lineto stroke ";
      jobA += cases[i].a + path;
      jobB += cases[i].b + path;
    }
    const Page a = render(jobA), b = render(jobB);
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(std::string(cases[i].what) + " / width " + width);
      const int y = 10 + 60 * int(i);
      EXPECT_GT(a.count(0, y, 160, y + 60), 0);
      EXPECT_EQ(a.picture(0, y, 160, y + 60), b.picture(0, y, 160, y + 60));
    }
  }
  // The dashes leave gaps: fewer pixels than the solid line.
  const Page dashed = render("3 setlinewidth [6 4] 0 setdash 10 40 moveto 150 40 lineto stroke");
  const Page solid = render("3 setlinewidth 10 40 moveto 150 40 lineto stroke");
  EXPECT_LT(dashed.count(), solid.count() * 3 / 4);
}

TEST(Stroke, EveryMethodPaintsOnlyInsideTheClipRegion) {
  // The strokes run across the edges of a rectangular clip region; whatever
  // is painted lies in the region that filling the clip path paints.
  const std::string clip = "40 30 moveto 170 30 lineto 170 150 lineto 40 150 lineto closepath clip newpath ";
  const std::string strokes =
      "0 setlinewidth 10 100 moveto 200 90 lineto stroke "
      "0 setlinewidth [7 3] 0 setdash 100 0 moveto 120 200 lineto stroke [] 0 setdash "
      "12 setlinewidth 1 setlinecap 1 setlinejoin 0 0 moveto 190 190 lineto 190 0 lineto stroke "
      "7 setlinewidth 1 setlinecap [0 9] 0 setdash 20 20 moveto 200 20 lineto 20 200 lineto closepath stroke ";
  const Page region = render(clip + "clippath fill");
  const Page page = render(clip + strokes);
  ASSERT_GT(page.count(), 500);
  int outside = 0;
  for (int y = 0; y < 220; ++y)
    for (int x = 0; x < 220; ++x) outside += page.black(x, y) && !region.black(x, y);
  EXPECT_EQ(outside, 0);
}

TEST(Stroke, StrokepathMakesOneClosedSubpathPerPiece) {
  const std::string show =
      " {(m ) print exch =print ( ) print =} {(l ) print exch =print ( ) print =} {(c) =} {(z) =} pathforall";
  struct Case {
    const char* what;
    std::string job;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"one segment, butt caps", "4 setlinewidth 10 10 moveto 50 10 lineto strokepath" + show,
       "m 10.0 12.0\nl 10.0 8.0\nl 50.0 8.0\nl 50.0 12.0\nz\n"},
      {"the current point is the last subpath's first point",
       "4 setlinewidth 10 10 moveto 50 10 lineto strokepath currentpoint exch =print ( ) print =", "10.0 12.0\n"},
      {"a lone moveto leaves an empty path", "10 10 moveto strokepath" + show + " (done) =", "done\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(qvtest::ps(kDevice + c.job), c.expected);
  }
  // Two segments with a miter join and projecting caps: two quadrilaterals,
  // the bevel triangle, the miter tip and two caps.
  const std::string out =
      qvtest::ps(kDevice + "4 setlinewidth 2 setlinecap 10 10 moveto 50 10 lineto 50 50 lineto strokepath" + show);
  int subpaths = 0;
  for (size_t p = out.find('z'); p != std::string::npos; p = out.find('z', p + 1)) ++subpaths;
  EXPECT_EQ(subpaths, 6) << out;
  // Round joins become curves.
  EXPECT_NE(
      qvtest::ps(kDevice + "4 setlinewidth 1 setlinejoin 10 10 moveto 50 10 lineto 50 50 lineto strokepath" + show)
          .find("c\n"),
      std::string::npos);
}

TEST(Stroke, StrokeClearsThePathAndNeedsACurrentPoint) {
  EXPECT_EQ(qvtest::ps(kDevice + "10 10 moveto 20 20 lineto stroke {currentpoint} stopped = (ok) ="), "true\nok\n");
  EXPECT_EQ(qvtest::ps(kDevice + "newpath stroke strokepath (ok) ="), "ok\n");
  // A gray stroke goes through the halftone pattern: some pixels of the
  // band, not all.
  const Page gray = render("0.5 setgray 20 setlinewidth 10 50 moveto 200 50 lineto stroke");
  EXPECT_GT(gray.count(20, 42, 190, 58), 0);
  EXPECT_LT(gray.count(20, 42, 190, 58), 170 * 16);
}

TEST(Stroke, FineAcrossResolutionsPaintLinesPiecesAndDotsInPlace) {
  // At 800 × 300 thin lines go to the fine-resolution line routines and the
  // general method's pieces and dots to its stroke-piece entry.
  char name[] = "/tmp/qvstroke-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("QV_DUMP_BITMAP", name, 1);
  const qvtest::RunResult r = qvtest::runQvox(
      kDevice +
          "0 setlinewidth 100 50 moveto 300 60 lineto stroke "
          "8 setlinewidth 1 setlinejoin 1 setlinecap 100 100 moveto 300 150 lineto 150 190 lineto stroke "
          "2 setlinejoin 0 setlinecap 400 100 moveto 500 180 lineto 600 100 lineto stroke (done) =",
      {"--resolution", "800x300"});
  unsetenv("QV_DUMP_BITMAP");
  const Page page = qvtest::readPbm(name);
  std::remove(name);
  EXPECT_EQ(r.out, "done\n");
  for (int y = 51; y <= 59; ++y) EXPECT_GT(page.count(95, y, 306, y + 1), 0) << "hairline row " << y;
  EXPECT_GT(page.count(190, 115, 210, 135), 50);  // along the thick line
  EXPECT_GT(page.count(440, 120, 460, 150), 50);
  // Nothing outside the three strokes' boxes.
  EXPECT_EQ(page.count(), page.count(92, 46, 310, 63) + page.count(92, 90, 312, 200) + page.count(390, 90, 612, 190));
}

TEST(Stroke, HostileParametersEndInBoundedWork) {
  struct Case {
    const char* what;
    std::string job;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"tiny dashes over a long path",
       "[0.0001] 0 setdash 0 0 moveto 2000 3000 lineto 0 3000 lineto closepath stroke (done) =", "done\n"},
      {"tiny dashes over a long hairline",
       "0 setlinewidth [0.0001 0.0002] 0 setdash 0 0 moveto 2000 3000 lineto stroke (done) =", "done\n"},
      {"tiny dashes with round caps",
       "1 setlinecap 5 setlinewidth [0 0.0001] 0 setdash 0 0 moveto 1e6 1e6 lineto stroke (done) =", "done\n"},
      {"tiny dashes, strokepath", "[0.0001] 0 setdash 0 0 moveto 2000 3000 lineto strokepath (done) =", "done\n"},
      {"a huge width", "1e20 setlinewidth 100 100 moveto 200 200 lineto stroke (done) =", "done\n"},
      {"a huge width, round joins and caps",
       "1e20 setlinewidth 1 setlinejoin 1 setlinecap 100 100 moveto 200 200 lineto 300 100 lineto stroke (done) =",
       "done\n"},
      {"a huge width, strokepath",
       "1e20 setlinewidth 100 100 moveto 200 200 lineto strokepath pathbbox pop pop pop 0 lt =", "true\n"},
      {"the largest width", "3.4e38 setlinewidth 100 100 moveto 200 200 lineto stroke (done) =", "done\n"},
      {"coordinates far outside the page, dashed",
       "[5 5] 0 setdash -1e30 100 moveto 1e30 100 lineto stroke (done) =", "done\n"},
      {"a singular matrix", "[0 0 0 0 0 0] setmatrix 100 100 moveto 200 200 lineto stroke (done) =", "done\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(qvtest::ps(kDevice + c.job), c.expected);
  }
  // The huge width paints the whole visible band.
  const Page page = render("1e20 setlinewidth 100 100 moveto 200 200 lineto stroke");
  // The band of a line from (100, 100) to (200, 200) as wide as the page:
  // every pixel with 200 <= x + y <= 400.
  EXPECT_TRUE(page.black(150, 150));
  EXPECT_TRUE(page.black(340, 10));
  EXPECT_FALSE(page.black(1000, 100));
  EXPECT_FALSE(page.black(50, 50));
}

TEST(Stroke, ExhaustedNodePoolInStrokepathKeepsThePath) {
  // Every dash piece of strokepath takes five nodes: a long dashed line
  // outgrows the pool.
  EXPECT_EQ(qvtest::ps(kDevice + "[1 1] 0 setdash 0 0 moveto 300000 0 lineto "
                                 "{strokepath} stopped = $error /errorname get = "
                                 "{pathbbox} stopped pop = = = ="),
            "true\nlimitcheck\n0.0\n300000.0\n0.0\n0.0\n");
}

}  // namespace
