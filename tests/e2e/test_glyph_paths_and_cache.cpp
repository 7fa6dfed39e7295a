// Fonts end to end, second part: eexec sections read from the job file,
// glyphs of a font with Metrics drawn again from the cache, and charpath
// over a Type 3 font.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/e2e/page_pixels.h"
#include "tests/e2e/run_qvox.h"
#include "tests/e2e/type1_job.h"

namespace {

using qvtest::Charstring;
using qvtest::hexCipher;
using qvtest::ps;
using qvtest::square;
using qvtest::type1Font;

// The section closes its own stream (as every font program does at its end):
// the job file it was decrypted from goes on being read.
TEST(FontStreams, ClosingAnEexecSectionKeepsTheJobFile) {
  const std::string body = "(inside) = currentfile closefile\n";
  const std::string job =
      "currentfile eexec\n" + hexCipher(body, 55665) + "\n" + std::string(64, '0') + "\ncleartomark (after) =\n";
  const auto r = qvtest::runQvoxJobs({"mark " + job, "(next job) ="});
  EXPECT_EQ(r.out, "inside\nafter\nnext job\n");
}

// Metrics [sbx wx] moves the glyph by sbx: the glyph painted as it is built
// and the same glyph painted again from the cache both stand where a font
// without Metrics puts it when shown sbx further on.
TEST(GlyphCache, MetricsSideBearingHoldsForCachedGlyphs) {
  const std::string glyphs = "/A " + square(100, 400).hex() + " def";
  std::string withMetrics = type1Font(glyphs);
  withMetrics.replace(withMetrics.find("/PaintType 0 def"), 16,
                      "/PaintType 0 def /Metrics 1 dict dup /A [200 1000] put def");
  const qvtest::Page shifted = qvtest::renderPage(withMetrics + "100 300 moveto (AA) show");
  const qvtest::Page plain = qvtest::renderPage(type1Font(glyphs) + "120 300 moveto (AA) show");
  ASSERT_GT(plain.count(), 2 * 40 * 40 - 200);
  EXPECT_EQ(shifted.picture(100, 280, 340, 360), plain.picture(100, 280, 340, 360));
  // Shown again in a later string: from the cache, at the same place.
  const qvtest::Page again = qvtest::renderPage(withMetrics + "100 300 moveto (A) show 200 300 moveto (A) show");
  EXPECT_EQ(again.picture(100, 280, 340, 360), plain.picture(100, 280, 340, 360));
}

// A glyph painted from the cache matches the one painted as it was built,
// for a bitmap stored plain (text sizes) and one stored run-length coded.
TEST(GlyphCache, CachedPaintsMatchTheFirst) {
  const std::string font = type1Font("/A " + square(100, 400).hex() + " def");
  for (int scale : {1, 4}) {
    const int step = 100 * scale;
    const qvtest::Page page = qvtest::renderPage(font + "currentfont " + std::to_string(scale) +
                                                 " scalefont setfont 100 300 moveto (AAA) show");
    const std::string first = page.picture(100, 280, 100 + step, 300 + step);
    EXPECT_GT(page.count(), 3 * (40 * scale) * (40 * scale) - 100) << scale;
    for (int k = 1; k < 3; ++k)
      EXPECT_EQ(page.picture(100 + k * step, 280, 100 + (k + 1) * step, 300 + step), first) << scale << " " << k;
  }
}

// The page of a job at a resolution (the unequal-resolution mode at 800 x 300).
qvtest::Page renderAt(const std::string& body, const std::string& resolution) {
  char name[] = "/tmp/qvdots-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return {};
  close(fd);
  setenv("QV_DUMP_BITMAP", name, 1);
  qvtest::runQvox(body, {"--resolution", resolution});
  unsetenv("QV_DUMP_BITMAP");
  qvtest::Page page = qvtest::readPbm(name);
  std::remove(name);
  return page;
}

// Black pixels of row y.
int rowInk(const qvtest::Page& page, int y) { return page.count(0, y, page.width, y + 1); }

// A square from 10.4 to 50.8 pixels across, under a vertical stem hint:
// hinted, its stem edges land on whole pixels (40 wide); unhinted it
// covers 41 pixel centres. The unequal-resolution mode draws unhinted, and
// there dotsection turns hinting on for what follows.
TEST(Type1Hints, DotsectionTurnsHintingOnInTheUnequalResolutionMode) {
  auto glyph = [](bool dots) {
    Charstring c;
    c.n(0).n(1000).op(13).n(104).n(404).op(3);
    if (dots) c.esc(0);
    c.n(104).n(0).op(21).n(0).n(400).op(5).n(404).n(0).op(5).n(0).n(-400).op(5).op(9).op(14);
    return c;
  };
  for (bool dots : {false, true}) {
    const std::string job = type1Font("/A " + glyph(dots).hex() + " def") + "0 100 moveto (A) show";
    EXPECT_EQ(rowInk(renderAt(job, "300x300"), 120), 40) << dots;
    EXPECT_EQ(rowInk(renderAt(job, "800x300"), 120), dots ? 40 : 41) << dots;
  }
}

// /S3: code 65 fills an 800-unit square, code 66 strokes a line 800 units
// long with a line width of 100 units; both advance 1000 units.
const std::string kStrokedType3 = R"(
/S3 9 dict dup begin
/FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 -50 1000 1000] def
/Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for
/BuildChar { exch pop 1000 0 0 -50 1000 1000 setcachedevice
  65 eq { 0 0 moveto 800 0 lineto 800 800 lineto 0 800 lineto closepath fill }
        { 0 0 moveto 800 0 lineto 100 setlinewidth stroke } ifelse } def
end definefont 100 scalefont setfont [1 0 0 1 0 0] setmatrix
/p { cvi 10 string cvs print ( ) print } def /box { pathbbox 4 array astore { p } forall } def
)";

TEST(Charpath, Type3GlyphPathsJoinTheCurrentPath) {
  // The filled square: its path, where the walk put it (the box takes in
  // the current point after the glyph as well).
  EXPECT_EQ(ps(kStrokedType3 + "100 300 moveto (A) false charpath box currentpoint exch p p\n"),
            "100 300 200 380 200 300 ");
  // The stroked line: as it is, or as the outline of its stroke.
  EXPECT_EQ(ps(kStrokedType3 + "100 300 moveto (B) false charpath box\n"), "100 300 200 300 ");
  EXPECT_EQ(ps(kStrokedType3 + "100 300 moveto (B) true charpath box\n"), "100 295 200 305 ");
  // Filled, the two glyphs' paths give their area; charpath itself paints nothing.
  std::string out;
  const qvtest::Page page = qvtest::renderPage(kStrokedType3 +
                                                   "100 300 moveto (AB) true charpath "
                                                   "currentpoint exch = = fill",
                                               &out);
  EXPECT_EQ(out, "300.0\n300.0\n");
  EXPECT_NEAR(page.count(90, 290, 190, 390), 81 * 81, 2 * 81);  // every pixel the outline touches
  EXPECT_NEAR(page.count(190, 290, 290, 310), 81 * 11, 2 * 11);
  const qvtest::Page none = qvtest::renderPage(kStrokedType3 + "100 300 moveto (AB) true charpath");
  EXPECT_EQ(none.count(), 0);
}

}  // namespace
