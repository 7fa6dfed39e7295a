// Tuning tables of the enhanced-resolution renderer: exact density and line
// table entries per engine and resolution, and the parameters that stay
// when a resolution has none of its own.
#include <gtest/gtest.h>

#include "graphics/enhanced_tables.h"

namespace graphics::enhanced {
namespace {

struct DensityCase {
  int code, xres;
  bool white;
  int index, value;
};

TEST(EnhancedTables, DensityEntries) {
  // clang-format off
  const DensityCase cases[] = {
      {0, 800, false, 49, 0},    {0, 800, false, 50, 51},   {0, 800, false, 100, 69},  {0, 800, false, 255, 128},
      {0, 800, true, 7, 0},      {0, 800, true, 8, 128},    {0, 800, true, 106, 165},  {0, 800, true, 206, 255},
      {1, 1000, false, 9, 0},    {1, 1000, false, 10, 90},  {1, 1000, false, 100, 138}, {1, 1000, false, 247, 255},
      {1, 800, false, 29, 68},   {1, 800, false, 232, 255}, {1, 1200, false, 77, 77},
      {3, 1000, false, 19, 0},   {3, 1000, false, 20, 55},  {3, 1000, false, 60, 112}, {3, 1000, false, 150, 202},
      {3, 1000, false, 230, 255}, {3, 800, false, 19, 38},  {3, 800, false, 240, 255},
      {3, 1200, false, 9, 9},    {3, 1200, false, 100, 96}, {3, 1200, false, 250, 240}, {3, 1200, true, 100, 96},
      {6, 800, false, 8, 8},     {6, 800, false, 20, 17},   {6, 800, false, 100, 76},  {6, 800, false, 230, 155},
      {7, 1000, false, 0, 0},    {7, 1000, false, 1, 43},   {7, 1000, false, 44, 43},  {7, 1000, false, 100, 105},
      {7, 1000, false, 191, 255},
      // Identity: engine codes 2, 4 and 5, and white paint elsewhere.
      {2, 800, false, 37, 37},   {4, 1200, false, 200, 200}, {5, 1000, false, 3, 3},   {1, 1000, true, 100, 100},
  };
  // clang-format on
  for (const DensityCase& c : cases) {
    Table d{};
    buildDensity(d, c.code, c.xres, c.white);
    EXPECT_EQ(d[size_t(c.index)], c.value)
        << "engine " << c.code << " at " << c.xres << (c.white ? " white" : " black") << " entry " << c.index;
  }
}

TEST(EnhancedTables, EngineSevenKeepsItsTableAtOtherResolutions) {
  Table d{};
  buildDensity(d, 7, 1000, false);
  const Table at1000 = d;
  buildDensity(d, 7, 800, false);
  EXPECT_EQ(d, at1000);
  buildDensity(d, 7, 800, true);  // white paint: identity
  EXPECT_EQ(d[100], 100);
}

TEST(EnhancedTables, LineTable) {
  Table l{};
  buildLineTable(l, 0, false);
  EXPECT_EQ(l[0], 59);
  EXPECT_EQ(l[127], 77);
  EXPECT_EQ(l[128], 178);
  EXPECT_EQ(l[255], 196);
  buildLineTable(l, 0, true);
  EXPECT_EQ(l[7], 0);
  EXPECT_EQ(l[106], 165);
  EXPECT_EQ(l[255], 255);
  buildLineTable(l, 3, false);
  for (int k = 0; k < 256; ++k) EXPECT_EQ(l[size_t(k)], k);
}

TEST(EnhancedTables, TuningPerEngineAndResolution) {
  Tuning t;
  tuneFor(t, 3, 1200);
  EXPECT_EQ(t.steepRatio, 8.5);
  EXPECT_EQ(t.verticalLimit, 0.575);
  EXPECT_EQ(t.horizontalThreshold, 9362);
  // Engine code 1 has no values at 900: the previous ones stay.
  tuneFor(t, 1, 900);
  EXPECT_EQ(t.steepRatio, 8.5);
  EXPECT_EQ(t.horizontalThreshold, 13107);
  tuneFor(t, 7, 800);
  EXPECT_EQ(t.diagonalLimit, 0.975);
  tuneFor(t, 5, 1234);
  EXPECT_EQ(t.steepRatio, 10.0);
  EXPECT_EQ(t.horizontalLimit, 0.59);
  EXPECT_EQ(t.whiteVerticalLimit, 0.8);
}

}  // namespace
}  // namespace graphics::enhanced
