// The row renderer against the shape renderer: the same image on the same
// page, once through each, must leave the same bits. The page is covered
// with a gray first so that white paint shows; every case also checks that
// the image changed the page at all.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/dict.h"
#include "core/engine.h"
#include "graphics/fill.h"
#include "graphics/image.h"
#include "job/operator_rows.h"
#include "job/startup.h"

namespace graphics {
namespace {

struct ImageCase {
  const char* what;
  std::string setup;  // PostScript run before the image: matrix, clip, screen
  int width, height, bits;
  bool mask = false, polarity = true;
  std::string proc = "{ s }";  // the data procedure (s holds the whole image)
};

class RowRenderer : public ::testing::Test {
 protected:
  void SetUp() override {
    job::StartOptions options;
    options.vmSize = 4u << 20;
    options.startMessage = false;
    options.device.outputFolder = "";
    ASSERT_TRUE(job::startInterpreter(ip, options));
  }

  bool run(const std::string& text) {
    const core::Addr a = ip.mem.allocObject(uint32_t(text.size()));
    if (!a) return false;
    std::memcpy(ip.mem.bytes(a, uint32_t(text.size())), text.data(), text.size());
    ip.error = core::Error::none;
    const int r = core::executeAndUnwind(ip, core::makeString(a, uint16_t(text.size()), ip.saveLevel, true));
    return r == core::kFinished && !ip.failed();
  }

  std::vector<uint32_t> words() const {
    const raster::Bitmap& b = pageBitmap(*ip.graphics);
    const uint32_t* w = b.words;
    return {w, w + size_t(b.height) * size_t(b.strideBytes / 4)};
  }
  void setWords(const std::vector<uint32_t>& v) {
    const raster::Bitmap& b = pageBitmap(*ip.graphics);
    std::memcpy(b.words, v.data(), v.size() * 4);
  }

  // The page after the image, drawn by the row renderer or not.
  std::vector<uint32_t> draw(const ImageCase& c, const std::vector<uint32_t>& ground, bool rows) {
    setWords(ground);
    EXPECT_TRUE(run("gsave " + c.setup + " /d " + c.proc + " def")) << int(ip.error);
    ImageParams p;
    p.width = c.width;
    p.height = c.height;
    p.bits = c.mask ? 1 : c.bits;
    p.mask = c.mask;
    p.polarity = c.polarity;
    p.matrix = {float(c.width), 0, 0, float(c.height), 0, 0};
    p.proc = core::dictGet(ip, ip.userdict, "d");
    p.rowRenderer = rows;
    Graphics& g = *ip.graphics;
    paintImage(ip, g, p, pageTarget(g));
    EXPECT_FALSE(ip.failed()) << c.what;
    EXPECT_TRUE(run("grestore"));
    return words();
  }

  core::Interp ip{job::operatorTable()};
};

// The unit square mapped to device pixels by [a b c d tx ty].
std::string device(const char* m) { return std::string("[") + m + "] setmatrix "; }

TEST_F(RowRenderer, PaintsWhatTheShapesPaint) {
  // Sample bytes: a ramp with a stride that visits every value, so that
  // neighbouring samples differ and runs of equal samples also occur.
  const std::string ramp = "/s 20000 string def 0 1 19999 { s exch dup 7 mul 3 idiv 255 and put } for ";
  const std::string circle = "[1 0 0 1 0 0] setmatrix newpath 400 300 170 0 360 arc clip newpath ";
  const std::vector<ImageCase> cases = {
      {"scaled up, fractional steps", device("130.3 0 0 95.7 40.4 30.6"), 13, 9, 8},
      {"scaled up by whole pixels: the last column and row take the large step", device("64 0 0 48 100 100"), 16, 12,
       8},
      {"scaled down", device("157.3 0 0 121.1 20 40"), 200, 90, 8},
      {"flipped both ways", device("-180.5 0 0 -150.2 600.3 500.8"), 21, 17, 8},
      {"flipped rows only, as a page's y axis", device("300 0 0 -200 50 400"), 40, 30, 8},
      {"a quarter turn", device("0 150.6 -210.2 0 400.5 60.3"), 23, 19, 8},
      {"three quarter turns, scaled down", device("0 -70.4 90.8 0 100.2 500.9"), 150, 120, 8},
      {"clipped by a circle", circle + device("420.5 0 0 330.3 190 130"), 60, 50, 8},
      {"turned and clipped by a circle", circle + device("0 330 420 0 190 130"), 60, 50, 8},
      {"inside a clip rectangle",
       "[1 0 0 1 0 0] setmatrix newpath 100 100 moveto 500 100 lineto 500 400 lineto 100 400 lineto closepath clip "
       "newpath " +
           device("300.2 0 0 200.7 150 150"),
       31, 29, 8},
      {"partly off the page", device("400 0 0 300 -150.5 -120.2"), 50, 40, 8},
      {"1-bit samples, odd width", device("97.3 0 0 63.1 30 30"), 19, 11, 1},
      {"2-bit samples", device("120 0 0 -80 200 300"), 13, 7, 2},
      {"4-bit samples, turned", device("0 90 110 0 100 100"), 9, 14, 4},
      {"imagemask, polarity true", device("230.7 0 0 170.2 60 80"), 33, 27, 1, true, true},
      {"imagemask, polarity false, flipped", "0.3 setgray " + device("-230 0 0 170 300 80"), 33, 27, 1, true, false},
      {"a wide image in many bands", device("500.3 0 0 60.2 10 10"), 1900, 10, 8},
      {"a finer screen and a transfer function",
       "120 30 {dup mul exch dup mul add 1 exch sub} setscreen {dup mul} settransfer " +
           device("200.5 0 0 150.5 50 50"),
       25, 20, 8},
      {"data that ends inside a row", "/n 0 def " + device("300.4 0 0 -220.6 100 400"), 37, 40, 8, false, true,
       "{ n 0 eq { /n 1 def s 0 1000 getinterval } { () } ifelse }"},
      {"imagemask data that ends inside a row, turned", "/n 0 def " + device("0 -300 220 0 100 400"), 75, 40, 1, true,
       true, "{ n 0 eq { /n 1 def s 0 100 getinterval } { () } ifelse }"},
      {"a data procedure that changes the screen between bands", "/k 0 def " + device("500.3 0 0 90.2 10 10"), 1900, 12,
       8, false, true,
       "{ /k k 1 add def k 2 mod 0 eq { 40 } { 85 } ifelse 45 {dup mul exch dup mul add 1 exch sub} "
       "setscreen s 0 1900 getinterval }"},
  };
  ASSERT_TRUE(run(ramp + "0.5 setgray clippath fill 0 setgray"));
  const std::vector<uint32_t> ground = words();
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint32_t> rows = draw(c, ground, true);
    const std::vector<uint32_t> shapes = draw(c, ground, false);
    EXPECT_TRUE(shapes != ground);
    size_t differing = 0;
    for (size_t i = 0; i < rows.size(); ++i) differing += rows[i] != shapes[i];
    EXPECT_EQ(differing, 0u);
  }
}

}  // namespace
}  // namespace graphics
