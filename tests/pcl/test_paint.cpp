// Paper sizes and orientation, page eject and copies, rules and fill
// patterns, raster graphics.
#include <gtest/gtest.h>

#include "pcl/patterns.h"
#include "tests/pcl/pcl_rig.h"

namespace {

using pcltest::esc;
using pcltest::PrintedPage;
using pcltest::Rig;

TEST(Paper, SizeCodesChooseTheBitmap) {
  struct Case {
    const char* code;
    uint32_t stride, rows;
    int paperClass;
  };
  const Case cases[] = {{"26", 296, 3389, 2}, {"3", 300, 4080, 6},   {"1", 256, 3030, 16}, {"2", 300, 3180, 0},
                        {"81", 136, 2730, 0}, {"80", 128, 2130, 15}, {"91", 224, 2586, 0}, {"90", 148, 2480, 0}};
  for (const Case& c : cases) {
    Rig r;
    r.run(esc(std::string("\\e&l") + c.code + "A\\e*c1a1b0P\f"));
    ASSERT_EQ(r.pages.size(), 1u) << c.code;
    EXPECT_EQ(r.pages[0].stride, c.stride) << c.code;
    EXPECT_EQ(r.pages[0].rows, c.rows) << c.code;
    EXPECT_EQ(r.pages[0].paperClass, c.paperClass) << c.code;
  }
}

TEST(Paper, UnknownCodeLeavesThePaper) {
  Rig r;
  r.run(esc("\\e&l26A\\e&l99A\f"));
  ASSERT_EQ(r.pages.size(), 1u);
  EXPECT_EQ(r.pages[0].stride, 296u);
}

TEST(Paper, PageLengthChoosesThePaper) {
  // 66 lines of 6 per inch: 11 inches (letter); 70: 11.67 (A4); 84: legal; 120: too long.
  const std::pair<const char*, uint32_t> cases[] = {
      {"66", 3180}, {"70", 3389}, {"84", 4080}, {"62", 3030}, {"0", 3180}};
  for (const auto& [lines, rows] : cases) {
    Rig r;
    r.run(esc(std::string("\\e&l3A\\e&l") + lines + "P\f"));
    ASSERT_EQ(r.pages.size(), 1u) << lines;
    EXPECT_EQ(r.pages[0].rows, rows) << lines;
  }
  Rig r;
  r.run(esc("\\e&l26A\\e&l120P\f"));
  EXPECT_EQ(r.pages[0].rows, 3389u);
}

TEST(Eject, FormFeedPrintsEvenAnEmptyPageAndTheJobEndPrintsAMarkedOne) {
  Rig r;
  r.run("\f");
  EXPECT_EQ(r.pages.size(), 1u);
  r.run(esc("\\e*c5a5b0P"));
  r.end();
  ASSERT_EQ(r.pages.size(), 2u);
  EXPECT_EQ(r.pages[1].count(), 25);
  r.end();  // nothing marked: nothing printed
  EXPECT_EQ(r.pages.size(), 2u);
}

TEST(Eject, CopiesAndPaperSource) {
  Rig r;
  r.run(esc("\\e&l3X\\e&l2H\\e*c1a1b0P\f\\e&l0X\\e&l100X\\e&l4H\f"));
  ASSERT_EQ(r.pages.size(), 2u);
  EXPECT_EQ(r.pages[0].copies, 3);
  EXPECT_EQ(r.pages[0].paperSource, 15);  // manual feed
  EXPECT_EQ(r.pages[1].copies, 3);        // 0 and 100 are out of range
  EXPECT_EQ(r.pages[1].paperSource, 0);
  r.run(esc("\\eE\f"));
  EXPECT_EQ(r.pages[2].copies, 1);
}

TEST(Eject, ResetPrintsAMarkedPageOnly) {
  Rig r;
  r.run(esc("\\eE"));
  EXPECT_TRUE(r.pages.empty());
  r.run(esc("\\e*c1a1b0P\\eE"));
  EXPECT_EQ(r.pages.size(), 1u);
}

// Rules: the rectangle at the cursor (its top-left corner), cut at the
// bitmap's edges and never wrapped into the next row.
TEST(Rules, AtThePageEdges) {
  Rig r;
  // At the right edge: 100 dots asked, 20 left on the row.
  r.run(esc("\\e*p2380X\\e*p0Y\\e*c100a10b0P"));
  PrintedPage p = r.current();
  EXPECT_EQ(p.count(2380, 150, 2400, 160), 200);
  EXPECT_EQ(p.count(0, 151, 80, 161), 0);  // nothing wrapped to the next row's start
  EXPECT_EQ(p.count(), 200);
  // At the bottom: rows past the bitmap are dropped.
  r.run(esc("\\e*p0X\\e*p3025Y\\e*c8a20b0P"));
  EXPECT_EQ(r.current().count(0, 3175, 8, 3180), 40);
  EXPECT_EQ(r.current().count(), 240);
  // Decipoint sizes round up: 0.1 decipoint is one dot.
  Rig h;
  h.run(esc("\\e*p10X\\e*p10Y\\e*c720H\\e*c0.1V\\e*c0P"));
  EXPECT_EQ(h.current().count(), 300);
}

TEST(Rules, PatternsAreFixedToThePage) {
  Rig r;
  r.run(esc("\\e*p100X\\e*p100Y\\e*c64a32b50g2P"));
  const PrintedPage p = r.current();
  for (int y = 250; y < 282; ++y)
    for (int x = 100; x < 164; ++x)
      ASSERT_EQ(p.black(x, y), bool((pcl::kPatterns[10][size_t(y % 16)] >> (31 - x % 32)) & 1)) << x << "," << y;
  // Out-of-range pattern ids and fill types draw nothing.
  Rig n;
  n.run(esc("\\e*c50a50b0g2P\\e*c101G\\e*c2P\\e*c7G\\e*c3P\\e*c1P\\e*c9P"));
  EXPECT_EQ(n.current().count(), 0);
  EXPECT_FALSE(n.e->pageMarked);
}

TEST(Rules, GrayLevels) {
  const std::pair<int, int> cases[] = {{1, 6},   {2, 6},   {3, 7},    {10, 7},  {11, 8},  {20, 8},
                                       {21, 9},  {35, 9},  {36, 10},  {55, 10}, {56, 11}, {80, 11},
                                       {81, 12}, {99, 12}, {100, 13}, {0, -1},  {101, -1}};
  for (const auto& [percent, level] : cases) EXPECT_EQ(pcl::grayLevel(percent), level) << percent;
}

TEST(Rules, LandscapeRuleGrowsUpwardFromTheCursor) {
  Rig r;
  r.run(esc("\\e&l1O\\e*p100X\\e*p0Y\\e*c40a10b0P"));
  const PrintedPage p = r.current();
  // Logical (100, 150) lies at dot column 150, row 3180 − 1 − 100.
  const int bottom = 3180 - 1 - 100;
  EXPECT_EQ(p.count(150, bottom - 39, 160, bottom + 1), 400);
  EXPECT_EQ(p.count(), 400);
}

TEST(Raster, RowsAtAnyDotAndScaled) {
  Rig r;
  // At x = 3 dots: the bytes straddle byte boundaries.
  r.run(esc("\\e*p3X\\e*p0Y\\e*r1A\\e*b2W") + "\xF0\x0F" + esc("\\e*b0W\\e*b1W") + "\xFF" + esc("\\e*rB"));
  PrintedPage p = r.current();
  const int top = 150;
  for (int x = 0; x < 24; ++x) EXPECT_EQ(p.black(x, top), (x >= 3 && x < 7) || (x >= 15 && x < 19)) << x;
  EXPECT_EQ(p.count(0, top + 1, 30, top + 2), 0);  // the empty row
  EXPECT_EQ(p.count(3, top + 2, 11, top + 3), 8);
  EXPECT_EQ(r.e->y, (top + 3) * 24);
  // 75 dots per inch: every dot a 4 × 4 square, rows 4 dots apart.
  Rig s;
  s.run(esc("\\e*t75R\\e*p0X\\e*p0Y\\e*r0A\\e*b1W") + "\x81" + esc("\\e*b1W") + "\x80");
  p = s.current();
  EXPECT_EQ(p.count(0, top, 4, top + 4), 16);
  EXPECT_EQ(p.count(28, top, 32, top + 4), 16);
  EXPECT_EQ(p.count(0, top + 4, 4, top + 8), 16);
  EXPECT_EQ(p.count(), 48);
  EXPECT_EQ(s.e->y, (top + 8) * 24);
}

TEST(Raster, PastTheRightEdgeIsCutOff) {
  Rig r;
  const std::string row(400, '\xFF');  // 3200 dots on a 2400-dot row
  r.run(esc("\\e*p2000X\\e*p0Y\\e*r1A\\e*b400W") + row + esc("\\e*b400W") + row);
  const PrintedPage p = r.current();
  EXPECT_EQ(p.count(2000, 150, 2400, 151), 400);
  EXPECT_EQ(p.count(0, 151, 2000, 152), 0);
  EXPECT_EQ(p.count(), 800);
  // A row whose start lies outside the page is dropped; 150 dpi widens it.
  Rig s;
  s.run(esc("\\e*t150R\\e*p2399X\\e*p0Y\\e*r1A\\e*b2W") + "\xFF\xFF");
  EXPECT_EQ(s.current().count(), 2);
}

TEST(Raster, TransferCutOffByTheJobEndPaintsWhatArrived) {
  Rig r;
  r.run(esc("\\e*p0X\\e*p0Y\\e*r0A\\e*b100W") + "\xFF\xFF");
  r.end();
  ASSERT_EQ(r.pages.size(), 1u);
  EXPECT_EQ(r.pages[0].count(), 16);
  // The next job starts clean: its bytes are not taken as raster data.
  r.run(esc("\\e*c3a3b0P"));
  r.end();
  ASSERT_EQ(r.pages.size(), 2u);
  EXPECT_EQ(r.pages[1].count(), 9);
}

TEST(Landscape, RasterIsTurnedWithThePage) {
  Rig r;
  r.run(esc("\\e&l1O\\e*p0X\\e*p0Y\\e*r0A\\e*b1W") + "\xC0");
  const PrintedPage p = r.current();
  // Logical (0, 150) and (1, 150): column 150, rows 3179 and 3178.
  EXPECT_TRUE(p.black(150, 3179));
  EXPECT_TRUE(p.black(150, 3178));
  EXPECT_EQ(p.count(), 2);
  // 100 dots per inch: each dot a 3 × 3 square, the next dot 3 rows up.
  Rig s;
  s.run(esc("\\e&l1O\\e*t100R\\e*p0X\\e*p0Y\\e*r0A\\e*b1W") + "\xC0");
  const PrintedPage q = s.current();
  EXPECT_EQ(q.count(150, 3174, 153, 3180), 18);
  EXPECT_EQ(q.count(), 18);
}

}  // namespace
