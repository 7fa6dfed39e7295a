// Composite (Type 0) fonts at language level 2: each mapping over a small
// composite of two Type 3 fonts whose BuildChar prints which font drew which
// code, nesting, the faults, and level 1 where none of it exists.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/page_pixels.h"
#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::runQvox;

const std::vector<std::string> kLevel2 = {"--language-level", "2"};

// Two Type 3 fonts, A and B, that print "tag code" for each glyph they
// build, and a procedure that makes a composite from the given keys.
const char* kFonts = R"(
/mk { 10 dict begin /Tag exch def /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def
  /FontBBox [0 0 1000 1000] def /Encoding 256 array def
  0 1 255 { Encoding exch /.notdef put } for
  /BuildChar { exch /Tag get print ( ) print = 500 0 setcharwidth } def
  currentdict end } def
/FA (A) mk definefont pop
/FB (B) mk definefont pop
/comp { 12 dict begin /FontType 0 def /FontMatrix [1 0 0 1 0 0] def
  /FDepVector [/FA findfont /FB findfont] def /Encoding [0 1] def
  cvx exec currentdict end } def
)";

std::string run2(const std::string& body) { return runQvox(std::string(kFonts) + body, kLevel2).out; }

TEST(Type0Fonts, EachMappingPicksFontAndCode) {
  struct Case {
    const char* keys;
    const char* string;
    const char* expected;
  };
  const Case cases[] = {
      {"/FMapType 2 def", "<0041 0142>", "A 65\nB 66\n"},
      {"/FMapType 3 def", "<41 FF01 4243>", "A 65\nB 66\nB 67\n"},
      {"/FMapType 3 def /EscChar 0 def", "<41 0001 42>", "A 65\nB 66\n"},
      {"/FMapType 4 def", "<41 C2>", "A 65\nB 66\n"},
      {"/FMapType 5 def", "<0041 00C2>", "A 65\nB 66\n"},
      {"/FMapType 6 def /SubsVector <00 80 80> def", "<41 C2>", "A 65\nB 66\n"},
      {"/FMapType 6 def /SubsVector <01 0100> def", "<0041 0142>", "A 65\nB 66\n"},
      {"/FMapType 7 def /Encoding 257 array def Encoding 1 1 put 0 1 256 { dup 1 ne { Encoding exch 0 put } { pop } "
       "ifelse } for",
       "<FF01 41 FFFF00 42>", "B 65\nA 66\n"},
      {"/FMapType 8 def", "<41 0E 42 0F 43>", "A 65\nB 66\nA 67\n"},
      {"/FMapType 8 def /ShiftIn 1 def /ShiftOut 2 def", "<02 41 01 42>", "B 65\nA 66\n"},
  };
  for (const Case& c : cases) {
    const std::string body =
        "/C {" + std::string(c.keys) + "} comp definefont setfont " + c.string + " stringwidth pop =\n";
    const std::string out = run2(body);
    EXPECT_EQ(out.substr(0, std::string(c.expected).size()), c.expected) << c.keys;
  }
}

// A composite inside a composite reads its own character after the
// outer font's selection; the advance adds up over the descendants.
TEST(Type0Fonts, NestedCompositeAndAdvance) {
  const std::string out = run2(
      "/Inner {/FMapType 8 def} comp definefont pop\n"
      "/Outer {/FMapType 2 def /FDepVector [/FA findfont /Inner findfont] def} comp definefont setfont\n"
      "<0041 010E42> stringwidth pop =\n"
      "/Outer findfont 10 scalefont setfont <0041 0142> stringwidth pop =\n");
  EXPECT_EQ(out, "A 65\nB 66\n1.0\nA 65\nA 66\n10.0\n");
}

// The glyphs land where the descendants' matrices under the root's put
// them: squares of 100, 50 and 100 device pixels side by side.
TEST(Type0Fonts, ShowPaintsThroughScaledDescendants) {
  const std::string body =
      std::string(kFonts) +
      "/Sq { 10 dict begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 1000 1000] def\n"
      "  /Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for\n"
      "  /BuildChar { pop pop 1000 0 0 0 1000 1000 setcachedevice 0 0 moveto 1000 0 lineto 1000 1000 lineto 0 1000 "
      "lineto closepath fill } def\n"
      "  currentdict end } def\n"
      "/S1 Sq definefont pop\n"
      "/C {/FMapType 2 def /FDepVector [/S1 findfont /S1 findfont 0.5 scalefont] def} comp definefont pop\n"
      "[1 0 0 -1 0 0] setmatrix /C findfont 100 scalefont setfont 100 -500 moveto <0041 0141 0041> show\n";
  const qvtest::Page page = qvtest::renderPage(body, nullptr, kLevel2);
  ASSERT_GT(page.width, 400);
  EXPECT_EQ(page.count(105, 405, 195, 495), 90 * 90);  // the first square
  EXPECT_EQ(page.count(205, 455, 245, 495), 40 * 40);  // the half-size one, on the baseline
  EXPECT_EQ(page.count(205, 405, 245, 445), 0);
  EXPECT_EQ(page.count(255, 405, 345, 495), 90 * 90);  // the third, after an advance of 50
  EXPECT_EQ(page.count(355, 300, 500, 600), 0);
}

TEST(Type0Fonts, FaultsEndInAnError) {
  struct Case {
    const char* keys;
    const char* string;
    const char* error;
  };
  const Case cases[] = {
      {"/FMapType 2 def", "<0041 01>", "rangecheck"},  // ends inside a character
      {"/FMapType 2 def", "<0541>", "rangecheck"},     // font number past Encoding
      {"/FMapType 9 def", "<41>", "invalidfont"},      // no CMap
      {"/FMapType 2 def /FDepVector [1 2] def", "<0041>", "invalidfont"},
      {"/FMapType 4 def", "<41>", "no error"},
  };
  for (const Case& c : cases) {
    const std::string body = "{ /C {" + std::string(c.keys) + "} comp definefont setfont " + c.string +
                             " stringwidth pop pop } stopped { $error /errorname get = } { (no error) = } ifelse\n";
    const std::string out = run2(body);
    EXPECT_NE(out.find(c.error), std::string::npos) << c.keys << ": " << out;
  }
  // A composite that holds itself stops at the nesting limit.
  const std::string loop = run2(
      "/L {/FMapType 2 def} comp definefont pop /L findfont /FDepVector get 0 /L findfont put\n"
      "{ /L findfont setfont <00000000000000000041> stringwidth } stopped { $error /errorname get = } if\n");
  EXPECT_EQ(loop, "invalidfont\n");
}

TEST(Type0Fonts, LevelOneHasNone) {
  const std::string out = runQvox(std::string(kFonts) +
                                  "{ /C {/FMapType 2 def} comp definefont setfont } stopped "
                                  "{ $error /errorname get = } { (no error) = } ifelse\n")
                              .out;
  EXPECT_EQ(out, "invalidfont\n");
}

}  // namespace

namespace {

// cshow hands each character's code and advance to the procedure, with the
// descendant that draws it as the current font, paints nothing and leaves
// the current font and point as they were.
TEST(Type0Fonts, CshowGivesCodeAdvanceAndFont) {
  const std::string out = run2(
      "/C {/FMapType 2 def} comp definefont 10 scalefont setfont\n"
      "{ 3 -1 roll = exch = = currentfont /Tag get = } <0041 0142> cshow currentfont /FMapType get =\n"
      "{ currentpoint } stopped { $error /errorname get = } if\n"
      "/FA findfont 20 scalefont setfont { pop pop = } (xy) cshow\n");
  EXPECT_EQ(out, "A 65\n65\n5.0\n0.0\nA\nB 66\n66\n5.0\n0.0\nB\n2\nnocurrentpoint\nA 120\n120\nA 121\n121\n");
}

}  // namespace
