// The glyph scan converter: pixel centres, dropout in rows and columns,
// winding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/glyph_scan.h"

namespace {

using graphics::GlyphCanvas;
using graphics::GlyphNode;
using graphics::GlyphScanner;

int32_t fx(double v) { return int32_t(v * 65536.0); }

// A rectangle subpath; clockwise on the page (y down) unless reversed.
void rect(std::vector<GlyphNode>& o, double x0, double y0, double x1, double y1, bool reversed = false) {
  o.push_back({fx(x0), fx(y0), graphics::kGlyphMove});
  if (!reversed) {
    o.push_back({fx(x1), fx(y0), graphics::kGlyphLine});
    o.push_back({fx(x1), fx(y1), graphics::kGlyphLine});
    o.push_back({fx(x0), fx(y1), graphics::kGlyphLine});
  } else {
    o.push_back({fx(x0), fx(y1), graphics::kGlyphLine});
    o.push_back({fx(x1), fx(y1), graphics::kGlyphLine});
    o.push_back({fx(x1), fx(y0), graphics::kGlyphLine});
  }
  o.push_back({0, 0, graphics::kGlyphClose});
}

struct Canvas {
  static constexpr int kW = 64, kH = 64;
  std::vector<uint32_t> words = std::vector<uint32_t>(size_t(kH) * 2, 0u);
  GlyphCanvas view() { return {words.data(), 2, kW, kH, 0, 0}; }
  bool black(int x, int y) const { return (words[size_t(y) * 2 + size_t(x >> 5)] >> (x & 31)) & 1u; }
  int columnCount(int x) const {
    int n = 0;
    for (int y = 0; y < kH; ++y) n += black(x, y);
    return n;
  }
  int count() const {
    int n = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) n += black(x, y);
    return n;
  }
};

Canvas render(const std::vector<GlyphNode>& outline) {
  GlyphScanner s;
  Canvas c;
  EXPECT_EQ(s.prepare(outline), graphics::GlyphScanStatus::ok);
  s.render(c.view());
  return c;
}

TEST(GlyphScan, ThinStemsKeepOneColumn) {
  struct Case {
    const char* what;
    double x0, x1;
  };
  // 10.55..10.95 covers no centre: the dropout rule paints column 10 (the
  // midpoint 10.75); 10.3..10.7 covers the centre 10.5.
  for (const Case& c : {Case{"dropout", 10.55, 10.95}, Case{"centre", 10.3, 10.7}}) {
    std::vector<GlyphNode> o;
    rect(o, c.x0, 5, c.x1, 45);
    Canvas page = render(o);
    EXPECT_EQ(page.columnCount(10), 40) << c.what;
    EXPECT_EQ(page.count(), 40) << c.what;
  }
}

TEST(GlyphScan, ThinBarsNeedTheColumnPass) {
  // A bar 0.4 pixel high between pixel centres: only the column pass finds
  // it, and only in glyphs under 28 rows.
  std::vector<GlyphNode> small;
  rect(small, 5, 10.55, 25, 10.95);
  rect(small, 5, 14, 6, 20);  // a second part keeps the box small
  Canvas a = render(small);
  int row10 = 0;
  for (int x = 5; x < 25; ++x) row10 += a.black(x, 10);
  EXPECT_GE(row10, 19);

  std::vector<GlyphNode> tall;
  rect(tall, 5, 10.55, 25, 10.95);
  rect(tall, 5, 14, 6, 50);
  Canvas b = render(tall);
  int row10b = 0;
  for (int x = 5; x < 25; ++x) row10b += b.black(x, 10);
  EXPECT_EQ(row10b, 0);
}

TEST(GlyphScan, WindingDecidesOverlapsAndCounters) {
  std::vector<GlyphNode> same;
  rect(same, 5, 5, 20, 20);
  rect(same, 10, 10, 30, 30);
  // Union of the two squares.
  EXPECT_EQ(render(same).count(), 15 * 15 + 20 * 20 - 10 * 10);

  std::vector<GlyphNode> counter;
  rect(counter, 5, 5, 35, 35);
  rect(counter, 15, 15, 25, 25, true);
  Canvas c = render(counter);
  EXPECT_FALSE(c.black(20, 20));
  EXPECT_EQ(c.count(), 30 * 30 - 10 * 10);
}

TEST(GlyphScan, TooManyEdgesIsALimitcheck) {
  std::vector<GlyphNode> o;
  for (int i = 0; i < 1300; ++i) rect(o, 1, 1 + i * 0.01, 2, 30 + i * 0.01);
  GlyphScanner s;
  EXPECT_EQ(s.prepare(o), graphics::GlyphScanStatus::limitcheck);
}

}  // namespace
