// Cursor moves in every unit, their rounding, margins and the control codes.
#include <gtest/gtest.h>

#include "tests/pcl/pcl_rig.h"

namespace {

using pcltest::esc;
using pcltest::Rig;

// After a reset: x 0, y = top margin (3600) + 0.72 VMI (864), HMI 720, VMI 1200.
constexpr int32_t kFirstLine = 4464;

struct CursorCase {
  const char* input;
  int32_t x, y;
};

class CursorMoves : public testing::TestWithParam<CursorCase> {};

TEST_P(CursorMoves, EndWhereExpected) {
  Rig r;
  r.run(esc(GetParam().input));
  EXPECT_EQ(r.e->x, GetParam().x) << GetParam().input;
  EXPECT_EQ(r.e->y, GetParam().y) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Units, CursorMoves,
    testing::Values(
        CursorCase{"", 0, kFirstLine}, CursorCase{"\\e&a10C", 7200, kFirstLine},  // columns × HMI
        CursorCase{"\\e&a10C\\e&a+10C", 14400, kFirstLine},                       // relative
        CursorCase{"\\e&a3C\\e&a-5C", 0, kFirstLine},                             // never left of the page
        CursorCase{"\\e&a0.5C", 360, kFirstLine},                                 // a fraction of a column
        CursorCase{"\\e&a99999C", 57600, kFirstLine},                             // never past the page
        CursorCase{"\\e&a720H", 7200, kFirstLine},                                // decipoints × 10
        CursorCase{"\\e&a+0.55H", 5, kFirstLine},                                 // truncated
        CursorCase{"\\e&a2R", 0, 3600 + 2400 + 900},                              // rows from the top margin, + 3/4 VMI
        CursorCase{"\\e&a+2R", 0, kFirstLine + 2400}, CursorCase{"\\e&a1440V", 0, 3600 + 14400},
        CursorCase{"\\e&a-100V", 0, kFirstLine - 1000},  // a sign makes it relative
        CursorCase{"\\e*p300X", 7200, kFirstLine},       // dots × 24
        CursorCase{"\\e*p1.5X", 36, kFirstLine}, CursorCase{"\\e*p300Y", 0, 3600 + 7200},
        CursorCase{"\\e*p0Y\\e*p-200Y", 0, 0},                 // never above the page
        CursorCase{"\\e&k6H\\e&a2C", 720, kFirstLine},         // HMI in 1/120 inch
        CursorCase{"\\e&l8D\\e&a1R", 0, 3600 + 900 + 675},     // 8 lines per inch
        CursorCase{"\\e&l5D\\e&a1R", 0, 3600 + 1200 + 900},    // 5 is no lines-per-inch value
        CursorCase{"\\e&l12C\\e&a1R", 0, 3600 + 1800 + 1350},  // VMI in 1/48 inch
        CursorCase{"\\e&a3C\t", 5760, kFirstLine},             // tab to the next multiple of 8 columns
        CursorCase{"\\e&a77C\t", 57600, kFirstLine},           // not past the right margin
        CursorCase{"\b", 0, kFirstLine},                       // not left of the left margin
        CursorCase{"\\e&a2C\b", 720, kFirstLine},
        CursorCase{"\\e&a10L", 7200, kFirstLine},                      // the cursor follows the left margin
        CursorCase{"\\e&a10L\\e&a2C\r", 7200, kFirstLine},             // CR to the left margin
        CursorCase{"\\e&a10M\\e&a20C ", 7920, kFirstLine},             // a space past the right margin: x at the margin
        CursorCase{"\\e&a30L\\e&a10M\\e&a40C\r", 21600, kFirstLine},   // a right margin left of the left one is ignored
        CursorCase{"\\e&a10L\\e9\r", 0, kFirstLine},                   // ESC 9 clears the margins
        CursorCase{"\\e=", 0, kFirstLine + 600},                       // half line feed
        CursorCase{"\\e&a5C\n", 3600, kFirstLine + 1200},              // LF keeps x
        CursorCase{"\\e&k2G\\e&a5C\n", 0, kFirstLine + 1200},          // line termination 2: LF is CR LF
        CursorCase{"\\e&k1G\\e&a5C\r", 0, kFirstLine + 1200},          // line termination 1: CR is CR LF
        CursorCase{"\\e&a5C\\e&f0S\\e&a9C\\e&f1S", 3600, kFirstLine},  // push and pop
        CursorCase{"\\e&f1S", 0, kFirstLine},                          // pop of an empty stack
        CursorCase{"\\e&l2E", 0, 2400 + 864},                          // top margin in lines
        CursorCase{"\\e&a   4   C", 2880, kFirstLine},                 // spaces inside a sequence are dropped
        CursorCase{"\\e&a4c2R", 2880, 3600 + 2400 + 900}));            // combined commands

TEST(CursorStack, KeepsTwentyPositions) {
  Rig r;
  std::string in;
  for (int i = 1; i <= 21; ++i) in += "\x1b&a" + std::to_string(i) + "C\x1b&f0S";
  for (int i = 0; i < 20; ++i) in += "\x1b&f1S";
  r.run(in);
  EXPECT_EQ(r.e->x, 720);  // the 21st push was dropped: twenty pops end at the first
  r.run(esc("\\e&a50C\\e&f1S"));
  EXPECT_EQ(r.e->x, 36000);  // the stack is empty
}

TEST(ValueField, TenThousandDigitsStayBounded) {
  Rig r;
  r.run("\x1b&a" + std::string(10000, '9') + "C");
  EXPECT_EQ(r.e->x, 57600);
  r.run("\x1b&a1." + std::string(10000, '7') + "C ");
  EXPECT_EQ(r.e->x, 720 + 559 + 720);  // 1.77777 columns (five digits kept), then a space
}

TEST(Parser, AbandonedSequenceHandsItsByteBack) {
  Rig r;
  // ESC followed by a byte that starts nothing: the byte is text (a space here).
  r.run("\x1b\x1f ");
  EXPECT_EQ(r.e->x, 720);
  // A second ESC starts a new sequence.
  r.run(esc("\\e&\\e&a0C"));
  EXPECT_EQ(r.e->x, 0);
}

// A combined command takes effect at its upper-case terminator, all of it;
// a control code or an ESC that cuts it off leaves every parameter unused.
TEST(Parser, CombinedCommandAppliesOnlyAtItsTerminator) {
  struct Case {
    const char* input;
    int dots;  // of the rule printed afterwards with ESC * c 5 b 0 P
  };
  const Case cases[] = {
      {"\\e*c50a5b0P", 250},          // the whole command
      {"\\e*c50a\r\\e*c5b0P", 0},     // cut off by CR: no width
      {"\\e*c50a\\e*c5b0P", 0},       // cut off by the next ESC
      {"\\e*c50a7\x01\\e*c5b0P", 0},  // by another control byte inside a value
  };
  for (const Case& c : cases) {
    Rig r;
    r.run(esc(c.input));
    EXPECT_EQ(r.current().count(), c.dots) << c.input;
  }
  // The earlier complete command keeps its value.
  Rig r;
  r.run(esc("\\e*c8A\\e*c50a\r\\e*c5b0P"));
  EXPECT_EQ(r.current().count(), 40);
  // Font criteria too: proportional spacing asked for and cut off.
  Rig f;
  f.run(esc("\\e(s1p\r"));
  EXPECT_EQ(f.e->current.primary.spacing, 0);
  f.run(esc("\\e(s1p14V"));
  EXPECT_EQ(f.e->current.primary.spacing, 1);
  EXPECT_EQ(f.e->current.primary.height, 1400);
}

TEST(LineFeed, PastTheBottomEjectsAndStartsAtTheFirstLine) {
  Rig r;
  r.run(std::string(59, '\n'));
  EXPECT_TRUE(r.pages.empty());
  r.run("\n");
  ASSERT_EQ(r.pages.size(), 1u);  // the 60th line feed passes the text area
  EXPECT_EQ(r.e->y, kFirstLine);
  r.run(esc("\\e&l0L"));  // perforation skip off: the page's length is the limit
  r.run(std::string(61, '\n'));
  EXPECT_EQ(r.pages.size(), 1u);
}

}  // namespace
