// The rasteriser's paint modes and mask placement, which no job reaches
// until glyphs and image masks are painted.
#include <gtest/gtest.h>

#include <vector>

#include "core/interp.h"
#include "graphics/clip.h"
#include "graphics/fill.h"
#include "graphics/gstate.h"
#include "graphics/raster.h"
#include "job/operator_rows.h"

namespace {

using namespace graphics;
using raster::Bitmap;
using raster::PaintMode;
using raster::PaintSource;

// The Bitmap points into words, whose rows are padded to whole 32-bit words: a 100-pixel row takes
// 4 words, a stride of 16 bytes. All pixels start clear.
struct TestBitmap {
  std::vector<uint32_t> words;
  Bitmap bitmap;
  TestBitmap(int width, int height) : words(size_t((width + 31) / 32) * size_t(height), 0u) {
    bitmap = {words.data(), ((width + 31) / 32) * 4, width, height};
  }
};

constexpr uint32_t kTile[2] = {0x0F0F0F0Fu, 0xFFFF0000u};

// What paint does to one pixel that was `before`.
bool painted(const PaintSource& p, int x, int y, bool before) {
  // Reference model of one painted pixel: in pattern mode, pixel x of row y is bit x % 32 of word
  // (x / 32) % tileWords in tile row y % tileRows, the low bit being the leftmost pixel, as the
  // ink at 276 is set. Any other mode leaves the pixel as it was.
  switch (p.mode) {
    case PaintMode::black: return true;
    case PaintMode::white: return false;
    case PaintMode::pattern: return (p.tile[(y % p.tileRows) * p.tileWords + (x / 32) % p.tileWords] >> (x % 32)) & 1;
  }
  return before;
}

TEST(Raster, RunsPaintExactlyTheirColumnsInEveryMode) {
  const PaintSource paints[] = {{PaintMode::black}, {PaintMode::white}, {PaintMode::pattern, kTile, 1, 2}};
  // Inclusive column ranges: one pixel at 0, inside one word, across the 31/32 word boundary, from
  // the end of word 0 into word 2, exactly word 1, and the whole width.
  const int runs[][2] = {{0, 0}, {5, 9}, {30, 33}, {31, 95}, {32, 63}, {0, 99}};
  for (const PaintSource& paint : paints) {
    for (const auto& run : runs) {
      for (int y = 0; y < 2; ++y) {
        TestBitmap t(100, 2);
        // Every third pixel is inked first, so white and pattern runs must clear or keep it, and
        // pixels outside the run must keep it.
        for (int x = 0; x < 100; x += 3) t.bitmap.row(y)[x / 32] |= 1u << (x % 32);  // some ink already
        raster::paintRun(t.bitmap, paint, y, run[0], run[1]);
        for (int x = 0; x < 100; ++x) {
          bool before = x % 3 == 0;
          bool expect = x >= run[0] && x <= run[1] ? painted(paint, x, y, before) : before;
          ASSERT_EQ(t.bitmap.pixel(x, y), expect)
              << int(paint.mode) << " run " << run[0] << ".." << run[1] << " x " << x;
        }
      }
    }
  }
}

TEST(Raster, MaskRowsLandAtAnyOffsetAndStayInsideTheTarget) {
  // A 40 × 3 mask with an irregular pattern, placed across word boundaries
  // and partly outside the bitmap.
  const int mw = 40, mh = 3, stride = 2;
  std::vector<uint32_t> bits(size_t(stride * mh));
  // An irregular bit pattern: (0,0) gives 0, under 2, so it is set; (1,0) gives 7 % 5 = 2, so it
  // is clear.
  auto maskBit = [](int x, int y) { return (x * 7 + y * 3) % 5 < 2; };
  for (int y = 0; y < mh; ++y)
    for (int x = 0; x < mw; ++x)
      if (maskBit(x, y)) bits[size_t(y * stride + x / 32)] |= 1u << (x % 32);
  raster::Mask mask{bits.data(), stride, mw, mh};
  // Offsets wholly or partly left of the bitmap (-35 leaves 5 columns), at and just past word
  // boundaries, and 90, which runs past the right edge at 100.
  for (int at : {-35, -3, 0, 1, 30, 31, 32, 63, 90}) {
    TestBitmap t(100, 4);
    // Mask row r lands on bitmap row 1 + r, and only columns 10 to 95 may change, so row 0 must
    // stay blank.
    for (int r = 0; r < mh; ++r) raster::paintMaskRow(t.bitmap, {PaintMode::black}, mask, at, 1, r, 10, 95);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 100; ++x) {
        int mx = x - at, my = y - 1;
        // Expected: the mask bit at (x - at, y - 1) when that lies inside the mask and x lies
        // within 10 to 95; every other pixel stays clear.
        bool expect = mx >= 0 && mx < mw && my >= 0 && my < mh && x >= 10 && x <= 95 && maskBit(mx, my);
        ASSERT_EQ(t.bitmap.pixel(x, y), expect) << "at " << at << " x " << x << " y " << y;
      }
  }
}

TEST(Raster, PlacedMasksAreCutToTheClipRegion) {
  core::Interp ip{job::operatorTable()};
  ASSERT_TRUE(ip.init(1u << 20));
  ASSERT_TRUE(startGraphics(ip));
  Graphics& g = *graphicsOf(ip);
  TestBitmap t(64, 64);
  usePageBitmap(g, t.bitmap);
  // Clip region: the triangle (0,0) (40,0) (0,40) as one trapezoid.
  ClipCollector c{&g.pool};
  collectClipTrapezoid(&c, raster::Trapezoid{0, 0, 40 << 16, 40 << 16, 0, 0});
  installClip(g.pool, g.gs(), c);
  // An all-ones mask, 50 by 30 with two words per row, placed at (5,5): unclipped it would cover x
  // 5 to 54 and y 5 to 34.
  std::vector<uint32_t> ones(size_t(2 * 30), ~0u);
  placeMask(g, raster::Mask{ones.data(), 2, 50, 30}, 5, 5);
  int inside = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      if (!t.bitmap.pixel(x, y)) continue;
      ++inside;
      EXPECT_TRUE(x >= 5 && x < 55 && y >= 5 && y < 35) << x << "," << y;
      // The triangle's long edge is x + y = 40; one pixel beyond it is allowed.
      EXPECT_LE(x + y, 41) << x << "," << y;  // the clip's edge, widened by the rasteriser
    }
  EXPECT_GT(inside, 500);
  EXPECT_TRUE(t.bitmap.pixel(5, 5));
  EXPECT_TRUE(t.bitmap.pixel(34, 5));
  // x + y is 60 here, well outside the triangle, though inside the mask.
  EXPECT_FALSE(t.bitmap.pixel(40, 20));
  useDefaultPage(g);
}

}  // namespace

namespace {

TEST(Raster, MaskOriginFromTheCurrentPoint) {
  struct Case {
    float x, y;
    graphics::MaskAnchor anchor;
    int32_t ex, ey;
  };
  // 10.995 lies within 1/128 (about 0.0078) of 11 and goes to 11; 10.98 is 0.02 away and stays at
  // 10. For -0.5, truncation gives 0 while the sixty-fourth anchor gives -1.
  const Case cases[] = {
      {10.7f, 20.2f, graphics::MaskAnchor::truncated, 10, 20},
      {10.995f, 20.2f, graphics::MaskAnchor::sixtyFourth, 11, 20},  // within 1/128 of 11
      {10.98f, 20.2f, graphics::MaskAnchor::sixtyFourth, 10, 20},
      {-0.5f, 3.0f, graphics::MaskAnchor::truncated, 0, 3},
      {-0.5f, 3.0f, graphics::MaskAnchor::sixtyFourth, -1, 3},
  };
  for (const Case& c : cases) {
    graphics::GState gs;
    gs.current = {c.x, c.y};
    int32_t x = 0, y = 0;
    ASSERT_TRUE(graphics::maskOrigin(gs, c.anchor, &x, &y));
    EXPECT_EQ(x, c.ex) << c.x;
    EXPECT_EQ(y, c.ey) << c.y;
  }
  // A default GState has no current point, so maskOrigin must report failure.
  graphics::GState none;
  int32_t x = 0, y = 0;
  EXPECT_FALSE(graphics::maskOrigin(none, graphics::MaskAnchor::truncated, &x, &y));
}

}  // namespace
