// Macros (define, execute, call, overlay, delete) and the ESC ! defaults.
#include <gtest/gtest.h>

#include "tests/pcl/pcl_rig.h"

namespace {

using pcltest::esc;
using pcltest::Rig;

constexpr int32_t kFirstLine = 4464;

TEST(Macros, ExecuteKeepsChangesCallRestoresThem) {
  Rig r;
  r.run(esc("\\e&f1Y\\e&f0X\\e&k2G\\e&f1X"));
  EXPECT_EQ(r.e->current.lineTermination, 0);  // recorded, not done
  r.run(esc("\\e&f3X"));
  EXPECT_EQ(r.e->current.lineTermination, 0);
  r.run(esc("\\e&f2X"));
  EXPECT_EQ(r.e->current.lineTermination, 2);
}

TEST(Macros, TheCursorIsNotPartOfTheSavedState) {
  Rig r;
  r.run(esc("\\e&f1Y\\e&f0X\\e&a+5C\\e&f1X\\e&f3X\\e&f3X"));
  EXPECT_EQ(r.e->x, 7200);
}

TEST(Macros, ASelfCallingMacroStopsAtTheNestingLimit) {
  Rig r;
  // Each run moves 1 column and calls itself; the third call is ignored.
  r.run(esc("\\e&f1Y\\e&f0X\\e&a+1C\\e&k1G\\e&f3X\\e&f1X\\e&f3X"));
  EXPECT_EQ(r.e->x, 2 * 720);
  EXPECT_EQ(r.e->current.lineTermination, 0);  // the state of before the outer call
  EXPECT_EQ(r.e->nesting, 0);
}

TEST(Macros, ASelfExecutingMacroEndsInBoundedTime) {
  Rig r;
  r.run(esc("\\e&f1Y\\e&f0X\\e&a+1C\\e&f2X\\e&f2X\\e&f1X\\e&f2X"));
  EXPECT_GT(r.e->x, 0);
  EXPECT_EQ(r.e->runDepth, 0);
  r.run(esc("\\e&a0C\\e&a+1C"));
  EXPECT_EQ(r.e->x, 720);  // the parser is back on the job's bytes
}

TEST(Macros, AMacroCallingAMacro) {
  Rig r;
  r.run(esc("\\e&f2Y\\e&f0X\\e&a+3C\\e&f1X"));
  r.run(esc("\\e&f1Y\\e&f0X\\e&a+1C\\e&f2Y\\e&f3X\\e&f1X"));
  r.run(esc("\\e&f1Y\\e&f3X"));
  EXPECT_EQ(r.e->x, 4 * 720);
}

TEST(Macros, OverlayOnEveryPage) {
  Rig r;
  r.run(esc("\\e&f5Y\\e&f0X\\e*p0X\\e*p0Y\\e*c10a10b0P\\e&f1X\\e&f4X"));
  r.run(esc("\\e*p100X\\e*c5a5b0P\f\f\\e&f5X\f"));
  ASSERT_EQ(r.pages.size(), 3u);
  EXPECT_EQ(r.pages[0].count(), 125);
  EXPECT_EQ(r.pages[1].count(), 100);
  EXPECT_EQ(r.pages[2].count(), 0);
}

TEST(Macros, AnOverlayThatEjectsPagesEnds) {
  Rig r;
  r.run(esc("\\e&f5Y\\e&f0X\\e*c10a10b0P\f\f\\e&f1X\\e&f4X\f"));
  EXPECT_GE(r.pages.size(), 3u);
  EXPECT_LE(r.pages.size(), 4u);
  EXPECT_FALSE(r.e->overlayRunning);
  r.run(esc("\\eE\\e*c3a3b0P"));
  r.end();
  EXPECT_EQ(r.pages.back().count(), 9);  // the reset ended the overlay
}

TEST(Macros, DeleteAndTheEndOfADefinition) {
  Rig r;
  // Another spelling of the end is stored and the definition goes on; a
  // combined sequence starting with the end is done: here it ends the
  // definition and runs the macro.
  r.run(esc("\\e&f1Y\\e&f0X\\e&a+1C\\e&f01X\\e&a+1C\\e&f1x2X"));
  EXPECT_EQ(r.e->x, 2 * 720);
  r.run(esc("\\e&f8X\\e&f2X"));
  EXPECT_EQ(r.e->x, 2 * 720);
  // Temporary macros go at a reset, permanent ones stay.
  r.run(esc("\\e&f3Y\\e&f0X\\e&a+1C\\e&f1X\\e&f10X\\e&f4Y\\e&f0X\\e&a+1C\\e&f1X\\eE"));
  r.run(esc("\\e&f3Y\\e&f2X\\e&f4Y\\e&f2X"));
  EXPECT_EQ(r.e->x, 720);
}

TEST(Defaults, OutOfRangeValuesAreIgnoredWithoutAReset) {
  Rig r;
  r.run(esc("\\e&a5C\\e!l0X"));
  EXPECT_EQ(r.e->x, 3600);
  EXPECT_EQ(r.e->defaults.copies, 1);
  r.run(esc("\\e!l3X"));
  EXPECT_EQ(r.e->x, 0);  // reset
  EXPECT_EQ(r.e->current.copies, 3);
  r.run(esc("\\e&a5C\\e!f3I"));  // no such internal font: still a reset
  EXPECT_EQ(r.e->x, 0);
  r.run(esc("\\e!l30Z"));
  EXPECT_EQ(r.e->current.vmi, (3300 * 24 - 7200) / 30);
  r.run(esc("\\e!E"));
  EXPECT_EQ(r.e->current.copies, 1);
  EXPECT_EQ(r.e->current.vmi, 1200);
}

}  // namespace
