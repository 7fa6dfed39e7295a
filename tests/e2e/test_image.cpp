// image and imagemask: pixels of the page after a job, the data procedure
// protocol and its errors. Jobs start with an identity matrix so that user
// space is device space (pixels, y down).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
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

// A black square under the image shows where white samples clear pixels.
const std::string kBlackGround = box(8, 8, 22, 22) + "fill ";

// The unit square scaled to w × h pixels at (x, y).
std::string placed(int x, int y, int w, int h) {
  return std::to_string(x) + " " + std::to_string(y) + " translate " + std::to_string(w) + " " + std::to_string(h) +
         " scale ";
}

struct PictureCase {
  const char* what;
  std::string input;
  std::string expected;  // rows 8..22, columns 8..22
};

TEST(Image, SamplesPaintTheirBlocks) {
  // Sample columns and rows are 4 pixels; the last column and row take the
  // larger of their two pixel steps, as a fill of the same square would.
  const std::vector<PictureCase> cases = {
      {"2 x 2, 1 bit: black and white blocks",
       kBlackGround + placed(10, 10, 8, 8) + "2 2 1 [2 0 0 2 0 0] {<4080>} image",
       "###############\n"
       "###############\n"
       "######.....####\n"
       "######.....####\n"
       "######.....####\n"
       "######.....####\n"
       "##....#########\n"
       "##....#########\n"
       "##....#########\n"
       "##....#########\n"
       "##....#########\n"
       "###############\n"
       "###############\n"
       "###############\n"
       "###############"},
      {"rows start at a new byte: 3 samples of 1 bit use 3 bits of each row's byte",
       kBlackGround + placed(10, 10, 6, 4) + "3 2 1 [3 0 0 2 0 0] {<5fa0>} image",
       "###############\n"
       "###############\n"
       "####..#########\n"
       "####..#########\n"
       "##..##...######\n"
       "##..##...######\n"
       "##..##...######\n"
       "###############\n"
       "###############\n"
       "###############\n"
       "###############\n"
       "###############\n"
       "###############\n"
       "###############\n"
       "###############"},
      {"a row of 2-bit samples padded to the byte",
       kBlackGround + placed(10, 10, 6, 4) + "3 2 2 [3 0 0 2 0 0] {<3F00>} image",
       "###############\n"
       "###############\n"
       "####.....######\n"
       "####.....######\n"
       "###############\n"
       "###############\n"
       "###############\n"
       "###############\n"
       "###############\n"
       "###############\n"
       "###############\n"
       "###############\n"
       "###############\n"
       "###############\n"
       "###############"},
  };
  for (const PictureCase& c : cases) {
    Page page = renderPage(kDevice + c.input);
    EXPECT_EQ(page.picture(8, 8, 23, 23), c.expected) << c.what;
  }
}

TEST(Image, EveryBitDepthDecodesBlackAndWhite) {
  // Two samples: the smallest value (black) and the largest (white), and
  // rows of padding after each; strings cut at odd places on the way.
  const std::vector<std::pair<int, std::string>> cases = {
      {1, "<40> <40>"}, {2, "<30> <30>"}, {4, "<0F> <0F>"}, {8, "<00FF> <00FF>"}};
  for (const auto& [bits, data] : cases) {
    const std::string proc = "/d [" + data + "] def /n 0 def { d n get /n n 1 add def }";
    Page page = renderPage(kDevice + kBlackGround + placed(10, 10, 8, 8) + "2 2 " + std::to_string(bits) +
                           " [2 0 0 2 0 0] " + proc + " image");
    EXPECT_EQ(page.count(10, 10, 14, 18), 32) << bits << " bits: black column";
    EXPECT_EQ(page.count(14, 10, 19, 19), 0) << bits << " bits: white column";
  }
}

TEST(Image, MiddleGraysPaintHalftonePatterns) {
  for (const auto& [bits, sample] : std::vector<std::pair<int, std::string>>{{2, "<40>"}, {4, "<80>"}, {8, "<80>"}}) {
    Page page = renderPage(kDevice + placed(100, 100, 100, 100) + "1 1 " + std::to_string(bits) + " [1 0 0 1 0 0] {" +
                           sample + "} image");
    // The last row and column reach pixel 200, as a fill to 200 would.
    const int black = page.count(100, 100, 201, 201);
    EXPECT_GT(black, 100 * 100 / 5) << bits;
    EXPECT_LT(black, 100 * 100 * 4 / 5) << bits;
    EXPECT_EQ(page.count(), black) << bits;
  }
}

TEST(Image, ImagemaskPaintsTheBitsThatEqualThePolarity) {
  const std::vector<PictureCase> cases = {
      {"true paints the 1 bits", placed(10, 10, 4, 4) + "2 2 true [2 0 0 2 0 0] {<8040>} imagemask",
       "...............\n"
       "...............\n"
       "..##...........\n"
       "..##...........\n"
       "....###........\n"
       "....###........\n"
       "....###........\n"
       "...............\n"
       "...............\n"
       "...............\n"
       "...............\n"
       "...............\n"
       "...............\n"
       "...............\n"
       "..............."},
      {"false paints the 0 bits", placed(10, 10, 4, 4) + "2 2 false [2 0 0 2 0 0] {<8040>} imagemask",
       "...............\n"
       "...............\n"
       "....###........\n"
       "....###........\n"
       "..##...........\n"
       "..##...........\n"
       "..##...........\n"
       "...............\n"
       "...............\n"
       "...............\n"
       "...............\n"
       "...............\n"
       "...............\n"
       "...............\n"
       "..............."},
      {"white paint clears",
       kBlackGround + "1 setgray " + placed(10, 10, 4, 4) + "2 2 true [2 0 0 2 0 0] {<8040>} imagemask",
       "###############\n"
       "###############\n"
       "##..###########\n"
       "##..###########\n"
       "####...########\n"
       "####...########\n"
       "####...########\n"
       "###############\n"
       "###############\n"
       "###############\n"
       "###############\n"
       "###############\n"
       "###############\n"
       "###############\n"
       "###############"},
  };
  for (const PictureCase& c : cases) {
    Page page = renderPage(kDevice + c.input);
    EXPECT_EQ(page.picture(8, 8, 23, 23), c.expected) << c.what;
  }
}

// Pixels black in one page and not in the other.
int difference(const Page& a, const Page& b) {
  int n = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) n += a.black(x, y) != b.black(x, y);
  return n;
}

// Black pixels with a white neighbour: the pixels along a shape's sides.
int edgePixels(const Page& p) {
  int n = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x)
      n += p.black(x, y) && (!p.black(x - 1, y) || !p.black(x + 1, y) || !p.black(x, y - 1) || !p.black(x, y + 1));
  return n;
}

TEST(Image, RotatedAndSkewedImagesCoverTheirParallelograms) {
  // One black sample covers what filling its device parallelogram covers,
  // but for fewer pixels than lie along its sides; small samples go through the
  // stamped shapes, large ones through trapezoids.
  const std::vector<std::string> placements = {
      "100 100 translate 30 rotate 80 60 scale",
      "100 100 translate [80 0 30 60 0 0] concat",
      "150 100 translate 90 rotate 80 60 scale",
      "200 200 translate -110 rotate 80 -40 scale",
      // Samples too large to stamp.
      "150 10 translate 45 rotate 190 190 scale",
  };
  for (const std::string& where : placements) {
    Page filled = renderPage(kDevice + where + " 0 0 moveto 1 0 lineto 1 1 lineto 0 1 lineto closepath fill");
    EXPECT_GT(filled.count(), 3000) << where;
    for (const std::string& image :
         {std::string("1 1 1 [1 0 0 1 0 0] {<00>} image"), std::string("16 16 1 [16 0 0 16 0 0] {<0000>} image"),
          std::string("16 16 true [16 0 0 16 0 0] {<FFFF>} imagemask")}) {
      Page painted = renderPage(kDevice + where + " " + image);
      EXPECT_LT(difference(painted, filled), edgePixels(filled)) << where << ": " << image;
    }
  }
  // A page-sized turned image of many small samples is stamped in bands.
  std::string out;
  Page large = renderPage(kDevice +
                              "1200 100 translate 30 rotate 2000 2000 scale /s 300 string def "
                              "300 400 8 [300 0 0 400 0 0] { s } image",
                          &out);
  EXPECT_EQ(out, "");
  EXPECT_GT(large.count(), 2000 * 2000 * 9 / 10);
  // Rotation keeps the samples in place: a 2 × 2 checker turned by 90
  // degrees about its centre is the other checker.
  Page turned = renderPage(kDevice + kBlackGround + "15 15 translate 90 rotate -5 -5 translate " + placed(0, 0, 8, 8) +
                           "2 2 1 [2 0 0 2 0 0] {<4080>} image");
  EXPECT_EQ(turned.count(11, 11, 14, 14), 0);
  EXPECT_EQ(turned.count(16, 11, 19, 14), 9);
  EXPECT_EQ(turned.count(11, 16, 14, 19), 9);
  EXPECT_EQ(turned.count(16, 16, 19, 19), 0);
}

TEST(Image, ClipRegionLimitsTheImage) {
  const std::string triangle = "20 20 moveto 180 40 lineto 60 170 lineto closepath ";
  const std::string black = "1 1 1 [1 0 0 1 0 0] {<00>} image";
  Page region = renderPage(kDevice + triangle + "fill");
  for (const std::string& clip : {triangle + "clip newpath ", triangle + "eoclip newpath "}) {
    // The image covers the triangle and more: only the triangle is painted.
    Page clipped = renderPage(kDevice + clip + placed(0, 0, 200, 200) + black);
    EXPECT_LT(difference(clipped, region), 400);
    EXPECT_EQ(clipped.count(0, 0, 300, 300), clipped.count());
    // A small image inside a clip rectangle, and one across its side.
    Page inside = renderPage(kDevice + box(10, 10, 100, 100) + "clip newpath " + placed(20, 20, 30, 30) + black);
    EXPECT_EQ(inside.count(), 31 * 31);
    Page across = renderPage(kDevice + box(10, 10, 100, 100) + "clip newpath " + placed(80, 20, 40, 30) + black);
    EXPECT_EQ(across.count(), 21 * 31);
  }
}

TEST(Image, ImageOutsideTheClipReadsAllItsData) {
  // 5 rows of 3 bytes, one byte per call: 15 calls, nothing painted.
  std::string out;
  Page page = renderPage(kDevice + box(0, 0, 50, 50) + "clip newpath /n 0 def " + placed(100, 100, 40, 40) +
                             "3 5 8 [3 0 0 5 0 0] { /n n 1 add def (a) } image n =",
                         &out);
  EXPECT_EQ(out, "15\n");
  EXPECT_EQ(page.count(), 0);
}

TEST(Image, GrayStaysAndTheProcedureRunsAsOftenAsNeeded) {
  const std::vector<qvtest::PsCase> cases = {
      {"0.3 setgray currentgray 2 2 8 [2 0 0 2 0 0] {<00FF80 40>} image currentgray eq =", "true\n"},
      // Strings longer than the image: one call; shorter: as many as needed.
      {"/n 0 def 4 4 8 [4 0 0 4 0 0] { /n n 1 add def 100 string } image n =", "1\n"},
      {"/n 0 def 4 4 8 [4 0 0 4 0 0] { /n n 1 add def (abc) } image n =", "6\n"},
      // An empty string ends the image early.
      {"/n 0 def 4 4 8 [4 0 0 4 0 0] { /n n 1 add def n 3 lt { (abc) } { () } ifelse } image n =", "3\n"},
      // The five operands are gone before the procedure runs.
      {"1 1 8 [1 0 0 1 0 0] { count = (a) } image", "0\n"},
      // Zero samples: the procedure never runs.
      {"0 10 8 [1 0 0 1 0 0] { (never) = (a) } image 10 0 true [1 0 0 1 0 0] { (never) = (a) } imagemask (done) =",
       "done\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvtest::ps(kDevice + c.input), c.expected) << c.input;
}

TEST(Image, OperandAndDataErrors) {
  const std::vector<qvtest::PsCase> cases = {
      {"2 2 3 [1 0 0 1 0 0] { (never) = (a) } image", "rangecheck\n"},
      {"2 2 0 [1 0 0 1 0 0] { (a) } image", "rangecheck\n"},
      {"-2 2 8 [1 0 0 1 0 0] { (a) } image", "rangecheck\n"},
      {"2 2 8 [1 0 0 1 0] { (a) } image", "rangecheck\n"},
      {"2 2 8 [1 0 0 1 0 0] noaccess { (a) } image", "invalidaccess\n"},
      {"2 2 8 [1 0 0 (x) 0 0] { (a) } image", "typecheck\n"},
      {"2 2 8 [1 0 0 1 0 0] (a) image", "typecheck\n"},
      {"2 2 1 [1 0 0 1 0 0] { (a) } imagemask", "typecheck\n"},
      // No inverse: refused before any data is read.
      {"2 2 8 [0 0 0 0 0 0] { (never) = (a) } image", "undefinedresult\n"},
      {"2 2 true [1 2 2 4 0 0] { (never) = (a) } imagemask", "undefinedresult\n"},
      // The procedure must leave a string.
      {"2 2 8 [1 0 0 1 0 0] { 1 } image", "typecheck\n"},
      {"2 2 8 [1 0 0 1 0 0] { } image", "stackunderflow\n"},
      {"2 2 8 [1 0 0 1 0 0] { (ab) noaccess } image", "invalidaccess\n"},
      // An error inside the procedure is the error of the job.
      {"2 2 8 [1 0 0 1 0 0] { 1 (a) add } image", "typecheck\n"},
      {"2 2 8 [1 0 0 1 0 0] { () } image", "no error\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvtest::caught(kDevice + c.input), c.expected) << c.input;
  // An error report names the image operator; samples read before the
  // error are painted.
  std::string out;
  Page page = renderPage(kDevice + placed(10, 10, 40, 40) +
                             "2 2 8 [2 0 0 2 0 0] { /f where { pop 1 } "
                             "{ /f true def <0000> } ifelse } image",
                         &out);
  EXPECT_EQ(out, std::string("[typecheck]image]\n") + qvtest::kFlushLine);
  EXPECT_GT(page.count(10, 10, 50, 30), 0);
}

TEST(Image, HostileImagesEndWithAnErrorOrBoundedWork) {
  const std::vector<qvtest::PsCase> cases = {
      // 65535 × 65535 samples, one byte per call, over the page: too many
      // pieces for the node pool.
      {"100 100 translate 500 500 scale 65535 65535 8 [65535 0 0 65535 0 0] { (a) } image", "limitcheck\n"},
      {"100 100 translate 500 500 scale 65535 65535 true [65535 0 0 65535 0 0] { (\\377) } imagemask", "limitcheck\n"},
      // The same at one sample per device unit, far beyond the device range.
      {"65535 65535 8 [1 0 0 1 0 0] { (a) } image", "limitcheck\n"},
      {"65535 65535 4 [1 0 0 1 0 0] { (a) } image", "limitcheck\n"},
      // Coordinates at the largest float.
      {"3e38 3e38 scale 100 100 8 [1 0 0 1 0 0] { (a) } image (ok) =", "ok\nno error\n"},
      {"3e9 10 8 [1 0 0 1 0 0] { (a) } image", "limitcheck\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvtest::caught(kDevice + c.input), c.expected) << c.input;
}

TEST(Image, SingleHugeSampleBecomesAHundredByHundred) {
  // One 8-bit sample whose box leaves the device range is painted as 100 ×
  // 100 samples of its value over the unit square.
  std::string out;
  Page page = renderPage(kDevice + "/n 0 def " + placed(50, 50, 20, 20) +
                             "1 1 8 [0.0001 0 0 0.0001 0 0] { /n n 1 add def <00> } image n =",
                         &out);
  EXPECT_EQ(out, "1\n");
  EXPECT_EQ(page.count(50, 50, 71, 71), page.count());
  EXPECT_GE(page.count(), 20 * 20);
}

}  // namespace

namespace {

// The page bitmap at the end of a job on a device of 1200 × 600 dpi.
Page fineAcrossPage(const std::string& job) {
  char name[] = "/tmp/qvimage-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return {};
  close(fd);
  setenv("QV_DUMP_BITMAP", name, 1);
  qvtest::runQvox(job, {"--resolution", "1200x600"});
  unsetenv("QV_DUMP_BITMAP");
  Page page = qvtest::readPbm(name);
  std::remove(name);
  return page;
}

TEST(Image, FastRendererOnFineAcrossDevices) {
  // Only the fast renderer inverts samples on request, so an inverted
  // black sample shows which renderer ran: it needs a device finer across
  // than down, 8 bits per sample, no rotation, and the fast-halftone switch.
  struct Case {
    std::string setup, matrix;
    bool inverted;
  };
  const std::vector<Case> cases = {
      {"/QVFastHalfTone true def /QVDoInverse true def", "[20 0 0 2 0 0]", true},
      {"/QVFastHalfTone true def /QVDoInverse true def", "[20 0 0 -2 0 2]", true},
      {"/QVFastHalfTone true def", "[20 0 0 2 0 0]", false},
      {"/QVDoInverse true def", "[20 0 0 2 0 0]", false},
      {"/QVFastHalfTone true def /QVDoInverse true def", "[20 0 1 2 0 0]", false},
  };
  for (const Case& c : cases) {
    Page page = fineAcrossPage(kDevice + c.setup + " " + box(90, 90, 150, 130) + "fill " + placed(100, 100, 40, 20) +
                               "20 2 8 " + c.matrix + " {<00>} image");
    ASSERT_GT(page.width, 4000) << c.setup;
    EXPECT_EQ(page.count(100, 100, 140, 120), c.inverted ? 0 : 40 * 20) << c.setup << c.matrix;
    EXPECT_EQ(page.count(90, 100, 100, 120), 10 * 20) << c.setup << c.matrix;
  }
  // Middle grays come out as patterns of the built-in screens, one per
  // range of screen frequencies.
  for (const char* frequency : {"60", "85", "110", "150"}) {
    Page page = fineAcrossPage(std::string("/QVFastHalfTone true def ") + frequency +
                               " 0 { dup mul exch dup mul add 1 exch sub } setscreen " + kDevice +
                               placed(100, 100, 480, 240) + "2 1 8 [2 0 0 1 0 0] {<60A0>} image");
    const int dark = page.count(100, 100, 340, 340), light = page.count(340, 100, 580, 340);
    EXPECT_GT(dark, light) << frequency;
    EXPECT_GT(light, 240 * 240 / 10) << frequency;
    EXPECT_LT(dark, 240 * 240 * 9 / 10) << frequency;
  }
}

}  // namespace
