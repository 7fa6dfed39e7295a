// The band renderer of the enhanced-resolution renderer on a small bitmap:
// bands too crowded for the work area are halved until they fit, bands that
// never fit are reported, and the thin-feature pass keeps a thin bar of a
// glyph visible.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/enhanced_band.h"

namespace graphics::enhanced {
namespace {

constexpr int32_t kPixel = 65536;

struct SmallPage {
  std::vector<uint32_t> words;
  Canvas canvas;
  SmallPage(int width, int height) : words(size_t((width + 31) / 32) * size_t(height), 0u) {
    canvas.bitmap = {words.data(), (width + 31) / 32 * 4, width, height};
  }
  int count(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += canvas.bitmap.pixel(x, y);
    return n;
  }
};

Table identity() {
  Table t{};
  for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(i);
  return t;
}

// A closed rectangle as segments (16.16), rows r covering y r .. r + 1.
void addRectangle(std::vector<Segment>& s, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  s.push_back({x0, y0, x1, y0});
  s.push_back({x1, y0, x1, y1});
  s.push_back({x1, y1, x0, y1});
  s.push_back({x0, y1, x0, y0});
}

TEST(EnhancedBand, CrowdedBandsAreHalvedUntilTheyFit) {
  SmallPage page(1300, 40);
  const Table d = identity();
  BandJob job{page.canvas, FillRule::nonzero, false, &d, false, 13107};
  // 300 bars two columns wide over rows 0..29: 600 crossings a row, far
  // more than 32 rows of them fit in the work area at once.
  std::vector<Segment> segs;
  for (int i = 0; i < 300; ++i) addRectangle(segs, (4 * i + 10) * kPixel, 0, (4 * i + 12) * kPixel, 30 * kPixel);
  BandWork work;
  EXPECT_TRUE(renderBand(work, job, segs, 0, 31));
  EXPECT_EQ(page.count(0, 0, 1300, 40), 300 * 2 * 30);
  EXPECT_EQ(page.count(0, 0, 10, 40), 0);
  EXPECT_EQ(page.count(12, 0, 14, 40), 0);
}

TEST(EnhancedBand, BandsThatNeverFitAreReported) {
  SmallPage page(64, 64);
  const Table d = identity();
  BandJob job{page.canvas, FillRule::nonzero, false, &d, false, 13107};
  // 3000 edges through every row: not even three rows fit.
  std::vector<Segment> segs;
  for (int i = 0; i < 1500; ++i) addRectangle(segs, 0, 0, (i % 60 + 1) * kPixel, 60 * kPixel);
  BandWork work;
  EXPECT_FALSE(renderBand(work, job, segs, 0, 63));
  // Rows far beyond any bitmap and records beyond the columns are bounded.
  std::vector<Segment> far{{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30},
                           {1 << 30, 1 << 30, -(1 << 30), 1 << 30},
                           {-(1 << 30), 1 << 30, -(1 << 30), -(1 << 30)}};
  EXPECT_TRUE(renderBand(work, job, far, 0, 63));
}

TEST(EnhancedBand, ThinFeaturePassKeepsAThinBar) {
  SmallPage page(40, 20);
  const Table d = identity();
  BandJob job{page.canvas, FillRule::nonzero, true, &d, false, 13107};
  // A bar half a row high inside row 10, from column 5 to 20.
  std::vector<Segment> segs;
  addRectangle(segs, 5 * kPixel, 10 * kPixel + 13107, 20 * kPixel, 10 * kPixel + 45875);
  BandWork work;
  for (const Segment& s : segs) sampleThin(work, s);
  EXPECT_TRUE(renderBand(work, job, segs, 9, 12));
  thinFeaturePass(work, page.canvas);
  EXPECT_EQ(page.count(5, 10, 20, 11), 15);
  EXPECT_EQ(page.count(0, 0, 40, 10) + page.count(0, 11, 40, 20), 0);
}

}  // namespace
}  // namespace graphics::enhanced
