// The line entry of the enhanced-resolution renderer on a started
// interpreter at 800 × 300: thin pens take the line routines (a two-pixel
// run on every row of a steep line, one pixel a column of a shallow one);
// a pen too wide for them is filled as its rectangle.
#include <gtest/gtest.h>

#include "graphics/enhanced.h"
#include "graphics/fill.h"
#include "graphics/gstate.h"
#include "job/operator_rows.h"
#include "job/startup.h"

namespace graphics::enhanced {
namespace {

constexpr int32_t kPixel = 65536;

class EnhancedLines : public ::testing::Test {
 protected:
  void SetUp() override {
    job::StartOptions options;
    options.device.forced = {800, 300};
    options.device.outputFolder.clear();
    options.startMessage = false;
    ASSERT_TRUE(job::startInterpreter(ip, options));
    ASSERT_TRUE(active(ip));
    g = graphicsOf(ip);
    ASSERT_NE(g, nullptr);
    g->gs().ctm = Matrix{};  // device space
  }
  int count(int x0, int y0, int x1, int y1) {
    const raster::Bitmap& b = pageBitmap(*g);
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += b.pixel(x, y);
    return n;
  }
  core::Interp ip{job::operatorTable()};
  Graphics* g = nullptr;
};

TEST_F(EnhancedLines, ThinPenTakesTheLineRoutines) {
  g->gs().lineWidth = 0.0f;
  ASSERT_TRUE(line(ip, 100 * kPixel, 100 * kPixel, 100 * kPixel, 200 * kPixel, LineMode::thinLine));
  EXPECT_EQ(count(99, 100, 101, 201), 2 * 101);
  EXPECT_EQ(count(90, 90, 110, 210), 2 * 101);
  // Shallow: one pixel in each of the 401 columns.
  ASSERT_TRUE(line(ip, 300 * kPixel, 300 * kPixel, 700 * kPixel, 304 * kPixel, LineMode::shortcut));
  for (int x = 300; x <= 700; ++x) ASSERT_LE(count(x, 290, x + 1, 320), 1) << "column " << x;
  EXPECT_GT(count(300, 290, 701, 320), 250);
}

TEST_F(EnhancedLines, WidePenIsFilledAsItsRectangle) {
  g->gs().lineWidth = 6.0f;  // 3 pixels each side of the line
  ASSERT_TRUE(line(ip, 100 * kPixel, 100 * kPixel, 100 * kPixel, 200 * kPixel, LineMode::thinLine));
  EXPECT_EQ(count(97, 120, 103, 121), 6);
  EXPECT_EQ(count(90, 120, 97, 121) + count(103, 120, 110, 121), 0);
}

}  // namespace
}  // namespace graphics::enhanced
