// Soft fonts, selection, the national sets, font control and printing text.
#include <gtest/gtest.h>

#include "pcl/internal.h"
#include "tests/pcl/pcl_rig.h"

namespace {

using pcltest::characterDownload;
using pcltest::esc;
using pcltest::fontDescriptor;
using pcltest::PrintedPage;
using pcltest::Rig;
using pcltest::SoftFont;
using pcltest::softFont;

constexpr int kBaselineDot = 4464 / 24;  // the first line

int activeId(const Rig& r, int which = 0) {
  const int s = r.e->activeSlot[which];
  return s >= 0 ? r.e->slots[size_t(s)].id : -1;
}

TEST(SoftFonts, DownloadSelectAndPrint) {
  Rig r;
  SoftFont f;
  f.id = 5;
  r.run(softFont(f, "AB", 10, 20) + esc("\\e(5XABC"));
  EXPECT_EQ(activeId(r), 5);
  const PrintedPage p = r.current();
  EXPECT_EQ(p.count(0, kBaselineDot - 20, 10, kBaselineDot), 200);   // A: its top 20 dots above the baseline
  EXPECT_EQ(p.count(30, kBaselineDot - 20, 40, kBaselineDot), 200);  // B one cell (720 units) later
  EXPECT_EQ(p.count(), 400);
  EXPECT_EQ(r.e->x, 2 * 720);  // C has no character and is ignored
}

TEST(SoftFonts, ShortDescriptorsAndBadCharactersAreSkipped) {
  Rig r;
  r.run(esc("\\e*c9D\\e)s20W") + std::string(20, '\0'));
  EXPECT_EQ(pcl::slotById(*r.e, 9), -1);
  // A character for a font that does not exist; then a wrong format.
  r.run(characterDownload('A', 8, 8));
  SoftFont f;
  f.id = 9;
  std::string bad = characterDownload('B', 8, 8);
  bad[bad.find('W') + 1] = 5;  // format 5
  r.run(fontDescriptor(f) + bad + esc("\\e(9XB"));
  EXPECT_EQ(r.current().count(), 0);
}

TEST(SoftFonts, HugeCharacterClaimsAreBoundedByTheData) {
  Rig r;
  SoftFont f;
  r.run(fontDescriptor(f));
  // A descriptor claiming 65535 × 65535 dots with 64 bytes of bitmap behind it.
  const std::string descriptor("\x04\x00\x0e\x01\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff\x00\x78", 16);
  r.run(esc("\\e*c65E\\e(s80W") + descriptor + std::string(64, '\xFF') + esc("\\e(1XA"));
  const pcl::CharRecord* rec = r.e->slots[size_t(pcl::slotById(*r.e, 1))].chars['A'];
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->height, 0);
  EXPECT_EQ(r.current().count(), 0);
}

TEST(SoftFonts, DownloadsThatFillTheHeapDropCharacters) {
  Rig r(false, 64 * 1024);
  SoftFont f;
  std::string job = fontDescriptor(f);
  for (int c = 32; c < 256; ++c) job += characterDownload(c, 64, 64);  // 512 bytes each: 112 KiB asked
  r.run(job + esc("\\e(1X"));
  const pcl::FontSlot& s = r.e->slots[size_t(pcl::slotById(*r.e, 1))];
  int kept = 0;
  for (const auto* c : s.chars) kept += c != nullptr;
  EXPECT_GT(kept, 50);
  EXPECT_LT(kept, 224);
  EXPECT_LE(r.e->heap.used(), r.e->heap.budget());
  // Deleting the font gives the room back.
  r.run(esc("\\e*c0F") + job);
  EXPECT_GT(r.e->heap.used(), 0u);
  r.run(esc("\\e*c0F"));
  EXPECT_EQ(r.e->heap.used(), 0u);
}

TEST(SoftFonts, PermanentSurvivesReset) {
  Rig r;
  SoftFont f;
  f.id = 7;
  SoftFont g;
  g.id = 8;
  r.run(softFont(f, "A") + softFont(g, "A") + esc("\\e*c7D\\e*c5F\\eE"));
  EXPECT_NE(pcl::slotById(*r.e, 7), -1);
  EXPECT_EQ(pcl::slotById(*r.e, 8), -1);
  r.run(esc("\\e*c1F"));  // temporary ones only
  EXPECT_NE(pcl::slotById(*r.e, 7), -1);
  r.run(esc("\\e*c0F"));
  EXPECT_EQ(pcl::slotById(*r.e, 7), -1);
}

TEST(SoftFonts, FontControl15CompletesFromTheSecondaryFont) {
  Rig r;
  SoftFont a;
  a.id = 1;
  SoftFont b;
  b.id = 2;
  b.typeface = 4;
  r.run(softFont(a, "A", 4, 4) + softFont(b, "ABC", 6, 6) + esc("\\e)2X\\e*c1D\\e*c15F"));
  const pcl::FontSlot& s = r.e->slots[size_t(pcl::slotById(*r.e, 1))];
  ASSERT_NE(s.chars['A'], nullptr);
  EXPECT_EQ(s.chars['A']->width, 4);  // its own kept
  ASSERT_NE(s.chars['C'], nullptr);
  EXPECT_EQ(s.chars['C']->width, 6);
  EXPECT_EQ(s.chars['D'], nullptr);
}

TEST(Selection, PitchTakesTheLargestCellNotWiderThanAsked) {
  Rig r;
  SoftFont ten;
  ten.id = 1;
  SoftFont small = ten;
  small.id = 2;
  small.pitch = 72;
  r.run(softFont(ten, "A") + softFont(small, "A"));
  r.run(esc("\\e(s12H"));
  EXPECT_EQ(activeId(r), 2);
  EXPECT_EQ(r.e->current.hmi, 72u * 6);
  r.run(esc("\\e(s8H"));
  EXPECT_EQ(activeId(r), 1);
  Rig t;
  SoftFont twelve = ten;
  twelve.id = 3;
  twelve.pitch = 100;
  t.run(softFont(ten, "A") + softFont(twelve, "A") + esc("\\e(s20H"));
  EXPECT_EQ(activeId(t), 3);
}

TEST(Selection, AttributesNarrowTheChoice) {
  Rig r;
  SoftFont upright;
  upright.id = 1;
  SoftFont italic = upright;
  italic.id = 2;
  italic.style = 1;
  SoftFont bold = upright;
  bold.id = 3;
  bold.weight = 3;
  SoftFont pc8 = upright;
  pc8.id = 4;
  pc8.symbolSet = 341;
  r.run(softFont(upright, "A") + softFont(italic, "A") + softFont(bold, "A") + softFont(pc8, "A"));
  const std::pair<const char*, int> cases[] = {{"\\e(s1S", 2}, {"\\e(s0S\\e(s3B", 3}, {"\\e(s0B", 1},
                                               {"\\e(10U", 4}, {"\\e(8U", 1},         {"\\e(s4B", 3}};
  for (const auto& [in, id] : cases) {
    r.run(esc(in));
    EXPECT_EQ(activeId(r), id) << in;
  }
}

// Every ISO 7-bit set through a Roman-8 font: each character is one row as
// wide as its code, so the dots printed tell the code.
TEST(NationalSets, ServedFromRoman8) {
  struct Case {
    const char* set;
    int codes[12];
  };
  const Case cases[] = {
      {"0U", {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E}},
      {"2U", {0x23, 0xBA, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0xB0}},
      {"1E", {0xBB, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0xB0}},
      {"0F", {0xBB, 0x24, 0xC8, 0xB3, 0xB5, 0xBD, 0x5E, 0x60, 0xC5, 0xCB, 0xC9, 0xAB}},
      {"1F", {0xBB, 0x24, 0xC8, 0xB3, 0xB5, 0xBD, 0x5E, 0xF3, 0xC5, 0xCB, 0xC9, 0xAB}},
      {"0G", {0xBB, 0x24, 0xBD, 0xD8, 0xDA, 0xDB, 0x5E, 0x60, 0xCC, 0xCE, 0xCF, 0xDE}},
      {"1G", {0x23, 0x24, 0xBD, 0xD8, 0xDA, 0xDB, 0x5E, 0x60, 0xCC, 0xCE, 0xCF, 0xDE}},
      {"0I", {0xBB, 0x24, 0xBD, 0xB3, 0xB5, 0xC5, 0x5E, 0xCB, 0xC8, 0xCA, 0xC9, 0xD9}},
      {"0K", {0x23, 0x24, 0x40, 0x5B, 0xBC, 0x5D, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0xB0}},
      {"2K", {0x23, 0xBC, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0xB0}},
      {"3S", {0x23, 0xBA, 0x40, 0xD8, 0xDA, 0xD0, 0x5E, 0x60, 0xCC, 0xCE, 0xD4, 0xB0}},
      {"0S", {0x23, 0xBA, 0xDC, 0xD8, 0xDA, 0xD0, 0xDB, 0xC5, 0xCC, 0xCE, 0xD4, 0xCF}},
      {"1S", {0x23, 0x24, 0x40, 0xB8, 0xB6, 0xB9, 0xB3, 0x60, 0x7B, 0xB7, 0x7D, 0xAC}},
      {"2S", {0xBB, 0x24, 0xBD, 0xB8, 0xB6, 0xB9, 0x5E, 0x60, 0xB3, 0xB7, 0xB5, 0xAC}},
      {"6S", {0x23, 0x24, 0xF2, 0xB8, 0xB6, 0xB4, 0xB9, 0x60, 0xA8, 0xB7, 0xB5, 0xAB}},
      {"4S", {0x23, 0x24, 0xBD, 0xE1, 0xB4, 0xE9, 0x5E, 0x60, 0xE2, 0xB5, 0xEA, 0xB3}},
      {"5S", {0x23, 0x24, 0xA8, 0xE1, 0xB4, 0xE9, 0x5E, 0x60, 0xE2, 0xB5, 0xEA, 0xAC}},
      {"0D", {0x23, 0x24, 0x40, 0xD3, 0xD2, 0xD0, 0x5E, 0x60, 0xD7, 0xD6, 0xD4, 0xB0}},
      {"1D", {0xBD, 0x24, 0x40, 0xD3, 0xD2, 0xD0, 0x5E, 0x60, 0xD7, 0xD6, 0xD4, 0x7C}},
  };
  SoftFont roman8;
  std::string font = fontDescriptor(roman8);
  font += characterDownload(' ', 0, 0);  // a blank space
  for (int c = 33; c < 256; ++c) font += characterDownload(c, c, 1, 0, 1, 120);
  const char columns[] = "#$@[\\]^`{|}~";
  for (const Case& k : cases) {
    Rig r;
    r.run(font + esc(std::string("\\e(") + k.set));
    EXPECT_EQ(activeId(r), 1) << k.set;
    for (int i = 0; i < 12; ++i) {
      r.run(esc("\\e&a0C") + columns[i]);
      EXPECT_EQ(r.current().count(0, kBaselineDot - 1, 256, kBaselineDot), k.codes[i]) << k.set << " column " << i;
      std::fill(r.e->bitmap, r.e->bitmap + r.e->bitmapCapacity, 0);
    }
    // Codes above 127 print as a space.
    r.run(esc("\\e&a0C\xC5"));
    EXPECT_EQ(r.current().count(0, kBaselineDot - 1, 256, kBaselineDot), 0) << k.set;
    EXPECT_EQ(r.e->x, 720) << k.set;
  }
}

TEST(Text, RightMarginWithWrapOffAndOn) {
  Rig r;
  SoftFont f;
  r.run(softFont(f, "A", 10, 10) + esc("\\e(1X\\e&a5M\\e&a5CA"));
  EXPECT_EQ(r.e->x, 6 * 720 - 0);  // (5 + 1) columns: the character fits exactly
  r.run("A");
  EXPECT_EQ(r.e->x, 6 * 720);  // dropped, the cursor at the margin
  EXPECT_EQ(r.current().count(), 100);
  r.run(esc("\\e&s0CA"));  // wrap on: a new line first
  EXPECT_EQ(r.e->x, 720);
  EXPECT_EQ(r.e->y, 4464 + 1200);
  EXPECT_EQ(r.current().count(), 200);
}

TEST(Text, UnderlineFixedAndFloating) {
  Rig r;
  SoftFont f;
  f.underlineDistance = -9;
  r.run(softFont(f, "A", 10, 10) + esc("\\e(1X\\e&dDA\\e&d@"));
  PrintedPage p = r.current();
  EXPECT_EQ(p.count(0, kBaselineDot + 5, 30, kBaselineDot + 8), 90);  // 3 dots high, 30 wide, 5 below
  EXPECT_EQ(p.count(0, kBaselineDot, 30, kBaselineDot + 5), 0);
  r.run(esc("\\e&a0C\\e&a+1R\\e&d3DA\\e&a+2C"));  // floating, and a move to the right underlines too
  p = r.current();
  EXPECT_EQ(p.count(0, kBaselineDot + 50 + 9, 90, kBaselineDot + 50 + 12), 270);
}

TEST(Text, LandscapeCharactersAreTurned) {
  Rig r;
  SoftFont f;
  f.orientation = 1;
  // A character of 4 dots across the page's rows (its logical height) and 2 along them.
  r.run(esc("\\e&l1O") + fontDescriptor(f) + characterDownload('A', 4, 2, 0, 4, 120) + esc("\\e(1X\\e*p10X\\e*p40YA"));
  const PrintedPage p = r.current();
  // Logical (10, 190 − 4): column 186, rows 3180 − 10 − 2 and on.
  EXPECT_EQ(p.count(186, 3168, 190, 3170), 8);
  EXPECT_EQ(p.count(), 8);
}

TEST(InternalFonts, TheDefaultFontComesFromTheFontFile) {
  if (pcltest::fontFilePath().empty()) GTEST_SKIP() << "ROMFonts.DL was not made (no FreeType)";
  Rig r(true);
  EXPECT_EQ(activeId(r), 65530);  // internal font 1: Roman-8, 10 per inch, 12 point, upright, medium
  const struct {
    const char* select;
    int id;
  } cases[] = {{"\\e(s3B", 65529},        {"\\e(s0B\\e(s1S", 65528},
               {"\\e(s0S\\e(10U", 65527}, {"\\e(8U\\e(s16.67H\\e(s8.5V\\e(s0T", 65524},
               {"\\e&l1O", 65524 - 12},   {"\\e&l0O\\eE", 65530}};
  for (const auto& c : cases) {
    r.run(esc(c.select));
    EXPECT_EQ(activeId(r), c.id) << c.select;
  }
  r.run("Hello");
  EXPECT_GT(r.current().count(0, kBaselineDot - 40, 150, kBaselineDot + 12), 200);
  EXPECT_EQ(r.e->x, 5 * 720);
}

}  // namespace

namespace {

// A copy of a started emulation prints as the original does, and what a
// job does to the copy (fonts and macros deleted, defaults changed) is gone
// at the next copy.
TEST(Copy, CopiedEmulationPrintsAsTheOriginal) {
  Rig templ;
  SoftFont f;
  f.id = 5;
  // A permanent font, a permanent macro that prints with it, defaults changed.
  templ.run(softFont(f, "AB", 10, 20) + esc("\\e*c5D\\e*c5F\\e&f9Y\\e&f0X\\e(5XAB\\e&f1X\\e&f10X\\e!l3X"));
  const std::string job = esc("\\e&f9Y\\e&f2X\\eB");
  Rig work;
  for (int round = 0; round < 4; ++round) {
    ASSERT_TRUE(pcl::copyEmulation(*work.e, *templ.e));
    EXPECT_EQ(work.e->heap.used(), templ.e->heap.used());
    work.run(job);
    const PrintedPage p = work.current();
    EXPECT_EQ(p.count(), 400) << round;
    EXPECT_EQ(p.count(30, kBaselineDot - 20, 40, kBaselineDot), 200) << round;
    work.end();
    EXPECT_EQ(work.pages.back().copies, 3) << round;
    // What the job leaves behind is undone by the next copy.
    if (round % 2) {
      work.run(esc("\\e*c0F\\e&f6X\\e!E"));
      EXPECT_EQ(pcl::slotById(*work.e, 5), -1);
    } else {
      work.run(esc("\\e*c5D\\e*c65E") + characterDownload(65, 1, 1));  // A becomes one dot
    }
  }
  // Untouched fonts are kept from the last copy, and print the same.
  ASSERT_TRUE(pcl::copyEmulation(*work.e, *templ.e));
  ASSERT_TRUE(pcl::copyEmulation(*work.e, *templ.e));
  work.run(job);
  EXPECT_EQ(work.current().count(), 400);
}

}  // namespace
