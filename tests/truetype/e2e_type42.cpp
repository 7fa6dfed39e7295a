// Type 42 fonts through the real program: fonts built by the test and given
// to readsfnt as hexadecimal strings, the standard names served from the
// font folder, and damaged fonts that must end in invalidfont (or an
// unhinted glyph) without harming the next job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/page_pixels.h"
#include "tests/e2e/run_qvox.h"
#include "tests/truetype/sfnt_builder.h"

namespace {

using ttest::buildFont;
using ttest::FontRecipe;

std::string hex(const std::vector<uint8_t>& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "<";
  for (size_t i = 0; i < b.size(); ++i) {
    s += digits[b[i] >> 4], s += digits[b[i] & 15];
    if (i % 40 == 39) s += '\n';
  }
  return s + ">";
}

// A font of a square (glyph 1, code 65 "A") and a bar (glyph 2, code 146).
FontRecipe squareFont() {
  FontRecipe f;
  f.glyphs = {{},
              ttest::glyfSimple({{ttest::rect(0, 0, 500, 500)}, {}}),
              ttest::glyfSimple({{ttest::rect(0, 0, 100, 700)}, {}})};
  f.cmap = {{65, 1}, {0x2019, 2}, {146, 1}};
  f.names = {".notdef", "A", "quoteright"};
  f.advances = {500, 600, 200};
  return f;
}

// Defines the font under /T and sets it at 100 units (device space, y up).
std::string defineFont(const std::vector<uint8_t>& font) { return "/T " + hex(font) + " readsfnt definefont pop\n"; }

}  // namespace

TEST(Type42, ReadsfntBuildsTheDictionary) {
  auto out = qvtest::ps(defineFont(buildFont(squareFont())) +
                        "/T findfont dup /FontType get = dup /FontName get = dup /FontMatrix get {=} forall "
                        "dup /CharStrings get /A get = dup /Encoding get 65 get = dup /Encoding get 146 get = "
                        "dup /FontInfo get /FamilyName get = dup /sfnts get length = /PaintType get =\n");
  EXPECT_EQ(out, "42\nTestFont\n1.0\n0.0\n0.0\n1.0\n0.0\n0.0\n1\nA\nquoteright\nTest Family\n1\n0\n");
}

TEST(Type42, SeventyThousandBytesMakeTwoStrings) {
  FontRecipe f = squareFont();
  // A large glyph pads the font to exactly 70000 bytes.
  f.glyphs.push_back(ttest::glyfSimple({{ttest::rect(0, 0, 10, 10)}, {}}));
  const size_t base = buildFont(f).size();
  f.glyphs.back().resize(f.glyphs.back().size() + (70000 - base));
  auto font = buildFont(f);
  ASSERT_EQ(font.size(), 70000u);
  // Too long for a string: read from the job itself, which goes on after the font.
  std::string digits = hex(font);
  digits = digits.substr(1, digits.size() - 2);
  auto out =
      qvtest::ps("/T currentfile readhexsfnt\n" + digits + "\ndefinefont /sfnts get { length = } forall (after) =\n");
  EXPECT_EQ(out, "65533\n4468\nafter\n");
}

TEST(Type42, PostFormatThreeAndSetsfntencoding) {
  FontRecipe f = squareFont();
  f.postVersion = 0x00030000;
  auto font = buildFont(f);
  // The font cannot be read; its data still gives an encoding of .notdef only.
  EXPECT_EQ(qvtest::caught(hex(font) + " readsfnt"), "invalidfont\n");
  auto out = qvtest::ps("/d 2 dict def d /sfnts [" + hex(font) +
                        "] put\n"
                        "d 3 1 setsfntencoding = d /Encoding get dup 65 get = 146 get =\n");
  EXPECT_EQ(out, "true\n.notdef\nquoteright\n");
  // A platform the font lacks: false, and Encoding stays as it was.
  auto out2 = qvtest::ps(hex(buildFont(squareFont())) +
                         " readsfnt dup /Encoding get /e exch def dup 1 0 setsfntencoding = /Encoding get e eq =\n");
  EXPECT_EQ(out2, "false\ntrue\n");
}

TEST(Type42, WindowsEncodedCode146IsQuoteright) {
  FontRecipe f = squareFont();
  f.names = {".notdef", "A", "bar"};  // code 146 maps to glyph 1 in the cmap
  auto out = qvtest::ps(hex(buildFont(f)) + " readsfnt /Encoding get dup 146 get = 65 get =\n");
  EXPECT_EQ(out, "quoteright\nA\n");
}

TEST(Type42, ShowPaintsTheGlyphs) {
  std::string out;
  qvtest::Page page = qvtest::renderPage("[1 0 0 1 0 0] setmatrix " + defineFont(buildFont(squareFont())) +
                                             "/T findfont [100 0 0 -100 0 0] makefont setfont 10 200 moveto (AA) show "
                                             "currentpoint exch = =\n",
                                         &out);
  EXPECT_EQ(out, "130.0\n200.0\n");
  // Two squares of 50 pixels, the second one 60 pixels to the right.
  EXPECT_EQ(page.count(10, 150, 60, 200), 2500);
  EXPECT_EQ(page.count(70, 150, 120, 200), 2500);
  EXPECT_EQ(page.count(60, 150, 70, 200), 0);
}

TEST(Type42, StandardNamesComeFromTheFontFolder) {
  auto out = qvtest::ps(
      "/Times-Roman findfont dup /FontType get = dup /FontName get = /CharStrings get dup /space known = /hyphen known "
      "=\n"
      "/Helvetica findfont /FontName get = /Courier findfont /FontName get =\n");
  EXPECT_EQ(out, "42\nTimes-Roman\ntrue\ntrue\nHelvetica\nCourier\n");
}

TEST(Type42, DamagedFontsEndInInvalidfontAndTheNextJobPrints) {
  struct Case {
    const char* what;
    std::vector<uint8_t> font;
    bool readFails;  // readsfnt already refuses it; else show does
  };
  auto damaged = [](auto&& edit) {
    FontRecipe f = squareFont();
    auto b = buildFont(f);
    edit(b);
    return b;
  };
  FontRecipe selfRef = squareFont();
  ttest::Bytes comp;
  for (uint16_t w : {0xFFFF, 0, 0, 500, 500, 0x0003, 1, 0, 0}) ttest::put16(comp, w);
  selfRef.glyphs[1] = comp;  // "A" contains itself
  const std::vector<Case> cases = {
      {"truncated", damaged([](auto& b) { b.resize(200); }), true},
      {"no head magic", damaged([](auto& b) { b[12 + 16 * 9 + 12] = 0; }), true},
      {"glyph that contains itself", buildFont(selfRef), false},
  };
  for (const Case& c : cases) {
    std::string job = c.readFails ? hex(c.font) + " readsfnt"
                                  : defineFont(c.font) + "/T findfont 20 scalefont setfont 100 100 moveto (A) show";
    EXPECT_EQ(qvtest::caught(job), "invalidfont\n") << c.what;
    auto r = qvtest::runQvoxJobs({"(" + std::string(c.what) + ") pop " + job + "\n", "(next) =\n"});
    EXPECT_NE(r.out.find("next\n"), std::string::npos) << c.what;
  }
}

TEST(Type42, HostileGlyphProgramsAreDrawnUnhinted) {
  FontRecipe f = squareFont();
  f.glyphs[1] = ttest::glyfSimple({{ttest::rect(0, 0, 500, 500)}, {0xB8, 0xFF, 0xFD, 0x1C}});  // an endless loop
  std::string out;
  qvtest::Page page =
      qvtest::renderPage("[1 0 0 1 0 0] setmatrix " + defineFont(buildFont(f)) +
                             "/T findfont [100 0 0 -100 0 0] makefont setfont 10 200 moveto (A) show (done) =\n",
                         &out);
  EXPECT_EQ(out, "done\n");
  EXPECT_EQ(page.count(10, 150, 60, 200), 2500);
}
