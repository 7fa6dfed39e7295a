// Fonts end to end: font dictionaries and their operators, the show
// family over a Type 3 font, the glyph cache across save and restore, and
// Type 1 fonts built in the job (charstrings, seac, and bad font data).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/page_pixels.h"
#include "tests/e2e/run_qvox.h"
#include "tests/e2e/type1_job.h"

namespace {

using qvtest::caught;
using qvtest::Charstring;
using qvtest::hexCipher;
using qvtest::ps;
using qvtest::square;
using qvtest::type1Font;

// /T3: a Type 3 font whose glyphs are 800-unit squares with an advance of
// 1000 units (10 units at scale 10); code 32 is a space of 500 units.
const std::string kType3 = R"(
/T3 9 dict dup begin
/FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 1000 1000] def
/Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for
/BuildChar { exch pop dup 32 eq { pop 500 0 setcharwidth } {
  pop 1000 0 0 0 800 800 setcachedevice 0 0 moveto 800 0 lineto 800 800 lineto 0 800 lineto closepath fill } ifelse } def
end definefont pop
/T3 findfont 10 scalefont setfont
)";

TEST(Fonts, ShowFamilyAdvances) {
  const std::vector<qvtest::PsCase> cases = {
      {kType3 + "100 100 moveto (AB) show currentpoint == ==", "100.0\n120.0\n"},
      {kType3 + "() stringwidth == ==", "0.0\n0.0\n"},
      {kType3 + "(A A) stringwidth == ==", "0.0\n25.0\n"},
      {kType3 + "0 0 moveto 3 0 288 (A A) widthshow currentpoint pop ==", "28.0\n"},
      {kType3 + "0 0 moveto 3 0 -1 (A\377) widthshow currentpoint pop ==", "23.0\n"},
      {kType3 + "0 0 moveto 1 0 (AAA) ashow currentpoint pop ==", "33.0\n"},
      {kType3 + "0 0 moveto 1 2 3 4 5 (AA) awidthshow currentpoint exch == ==", "28.0\n10.0\n"},
      // kshow: the procedure switches to a font twice the size.
      {kType3 + "0 0 moveto { pop pop /T3 findfont 20 scalefont setfont } (AAA) kshow currentpoint pop ==", "50.0\n"},
      {kType3 + "0 0 moveto { exch =print ( ) print = } (AB) kshow", "65 66\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

TEST(Fonts, OperatorErrors) {
  struct Case {
    std::string body, error;
  };
  const std::vector<Case> cases = {
      {kType3 + "newpath () show", "nocurrentpoint"},
      {kType3 + "0 0 moveto 1 2 3 4 5 6 setcachedevice", "undefined"},
      {kType3 + "1 2 setcharwidth", "undefined"},
      {"/X 4 dict dup /FontType 3 put dup /FontMatrix [1 0 0 1 0 0] put dup /Encoding [] put dup /FID 1 put definefont",
       "invalidfont"},
      {"/X 4 dict dup /FontType 1 put definefont", "invalidfont"},
      {kType3 + "currentfont 0 scalefont setfont 0 0 moveto (A) show", "undefinedresult"},
      {kType3 + "currentfont [1 2 2 4 0 0] makefont setfont 0 0 moveto (A) show", "undefinedresult"},
      {kType3 + "currentfont [1 2 3] makefont", "typecheck"},
      {"5 dict scalefont", "typecheck"},
      {"5 dict 2 scalefont", "invalidfont"},
      {kType3 + "0 setcachelimit 0 0 moveto 200000 setcachelimit", "rangecheck"},
      {"mark (x) setcacheparams", "typecheck"},
      {"1 2 setcacheparams", "unmatchedmark"},
  };
  for (const auto& c : cases) EXPECT_EQ(caught(c.body), c.error + "\n") << c.body;
}

TEST(Fonts, DictionariesAndTheirCache) {
  EXPECT_EQ(ps(kType3 + "currentfont 2 scalefont currentfont 2 scalefont eq ="), "true\n");
  EXPECT_EQ(ps(kType3 + "currentfont 2 scalefont 0.5 scalefont dup /ScaleMatrix get dup 0 get = 3 get = "
                        "/OrigFont get /T3 findfont eq ="),
            "10.0\n10.0\ntrue\n");
  EXPECT_EQ(ps(kType3 + "currentfont /FID get type == /T3 findfont wcheck = currentfont /OrigFont known ="),
            "fonttype\nfalse\ntrue\n");
  EXPECT_EQ(ps("1183615869 internaldict type == 17 internaldict count ="), "dicttype\n0\n");
}

// The derived font's dictionary is the source's capacity plus OrigFont and
// ScaleMatrix, and no more when the source is derived already; the
// standard encodings are read-only; the substitute fonts are a persistent
// setting, changed only after exitserver.
TEST(Fonts, DerivedCapacityReadOnlyEncodingsAndLockedSubstitutes) {
  const std::vector<qvtest::PsCase> cases = {
      {kType3 + "currentfont maxlength /T3 findfont maxlength sub =", "2\n"},
      {kType3 + "/T3 findfont [2 0 0 2 0 0] makefont maxlength /T3 findfont maxlength sub =", "2\n"},
      {kType3 + "currentfont 2 scalefont maxlength currentfont maxlength sub =", "0\n"},
      {kType3 + "currentfont [1 0 0 2 0 0] makefont maxlength currentfont maxlength sub =", "0\n"},
      {"StandardEncoding wcheck = ISOLatin1Encoding wcheck = StandardEncoding rcheck =", "false\nfalse\ntrue\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
  for (const char* body :
       {"StandardEncoding 0 /A put", "ISOLatin1Encoding 65 /B put", "statusdict begin 0 1 2 3 setsubstitutefonts end",
        "statusdict begin 0 1 2 99 setsubstitutefonts end"})
    EXPECT_EQ(caught(body), "invalidaccess\n") << body;
  // After exitserver the setting can be changed (and is range-checked).
  // (The values stay stored even when a named font is not in FontDirectory.)
  EXPECT_EQ(ps("serverdict begin 0 exitserver statusdict begin { 3 2 1 0 setsubstitutefonts } stopped pop clear "
               "substitutefonts end pstack"),
            "\x1b!exitserver: permanent state may be changed ]%%\n0\n1\n2\n3\n");
  EXPECT_EQ(ps("serverdict begin 0 exitserver statusdict begin { 0 1 2 999 setsubstitutefonts } stopped pop end "
               "$error /errorname get ="),
            "\x1b!exitserver: permanent state may be changed ]%%\nrangecheck\n");
}

TEST(Fonts, CacheCountsFollowSaveAndRestore) {
  const std::string out = ps(kType3 + R"(
    /n { cachestatus pop pop 5 1 roll 4 { pop } repeat } def
    0 0 moveto (A) show n =
    save
    /U 9 dict dup begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 1000 1000] def
    /Encoding /T3 findfont /Encoding get def /BuildChar /T3 findfont /BuildChar get def end definefont
    10 scalefont setfont 0 0 moveto (ABC) show n =
    restore n =
    0 0 moveto (A) show n =)");
  EXPECT_EQ(out, "1\n4\n1\n1\n");
}

TEST(Fonts, GlyphLargerThanTheLimitIsNotCached) {
  EXPECT_EQ(ps(kType3 + "/n { cachestatus pop pop 5 1 roll 4 { pop } repeat } def 10 setcachelimit "
                        "0 0 moveto (AA) show n ="),
            "0\n");
}

TEST(Fonts, Type3GlyphsPaintTheirSquares) {
  const qvtest::Page page = qvtest::renderPage("[1 0 0 1 0 0] setmatrix" + kType3 +
                                               "/T3 findfont 100 scalefont setfont 100 200 moveto (AA) show");
  // Two squares of 80 (81 pixel centres) x 80 (y down in device space), 20 pixels apart.
  EXPECT_NEAR(page.count(100, 195, 300, 290), 2 * 81 * 81, 2 * 2 * 81);
  EXPECT_TRUE(page.black(140, 240));
  EXPECT_FALSE(page.black(190, 240));
  EXPECT_TRUE(page.black(240, 240));
}

TEST(Fonts, RecursiveBuildCharEndsInAnError) {
  const std::string job = R"(
/R 9 dict dup begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 1000 1000] def
/Encoding 256 array def 0 1 255 { Encoding exch /A put } for
/BuildChar { pop pop 1000 0 setcharwidth 0 0 moveto (A) show } def end definefont 10 scalefont setfont
0 0 moveto (A) show)";
  EXPECT_NE(caught(job), "no error");
  EXPECT_EQ(qvtest::runQvoxJobs({job, "(next) ="}).out.find("next") != std::string::npos, true);
}

TEST(Fonts, SubstitutionIsAnnouncedOnce) {
  // A job-made Courier stands in for the unknown name; the second findfont
  // finds the substitute in FontDirectory without a message.
  char dir[] = "/tmp/qvfont-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::filesystem::path root = std::filesystem::path(dir) / "root";
  std::string courier = kType3;
  courier.replace(courier.find("/T3 9 dict"), 3, "/Courier");
  const auto r = qvtest::runQvox(courier + "/NoSuchFont findfont /FontType get = /NoSuchFont findfont pop (done) =",
                                 {"--root", root.string()});
  EXPECT_EQ(r.out, "3\ndone\n");
  std::ifstream in(root / "run" / "messages.log");
  std::stringstream log;
  log << in.rdbuf();
  const std::string text = log.str();
  const size_t first = text.find("NoSuchFont");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find("NoSuchFont", first + 1), std::string::npos) << text;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// --- Type 1 fonts made in the job -------------------------------------

TEST(Fonts, Type1GlyphsAndSeac) {
  Charstring seac;
  seac.n(0).n(1000).op(13).n(0).n(600).n(0).n(65).n(66).esc(6);
  const std::string font = type1Font("/.notdef " + square(0, 0).hex() + " def /A " + square(100, 400).hex() +
                                     " def /B " + square(0, 200).hex() + " def /C " + seac.hex() + " def");
  std::string out;
  const qvtest::Page page = qvtest::renderPage(font + "100 300 moveto (AC) show currentpoint pop =", &out);
  EXPECT_EQ(out, "300.0\n");
  // A: 40 x 40 at x 110 (y down from the baseline at 300); C: A again at
  // 210 and B (20 x 20) at 260.
  EXPECT_NEAR(page.count(105, 295, 155, 345), 40 * 40, 2 * 40 + 4);
  EXPECT_NEAR(page.count(205, 295, 255, 345), 40 * 40, 2 * 40 + 4);
  EXPECT_NEAR(page.count(258, 295, 285, 325), 20 * 20, 2 * 20 + 4);
  // A rotated glyph is drawn as well (90 and 45 degrees).
  for (const char* turn : {"90", "45"}) {
    const qvtest::Page turned = qvtest::renderPage(font + "currentfont " + std::string(turn) +
                                                   " matrix rotate makefont setfont 300 300 moveto (A) show");
    EXPECT_NEAR(turned.count(), 40 * 40, 2 * 4 * 40) << turn;
  }
}

TEST(Fonts, BadType1DataEndsInAnError) {
  std::string deepSubr = "/Subrs 1 array dup 0 " + Charstring().n(0).op(10).hex() + " put def";
  Charstring callDeep;
  callDeep.n(0).n(1000).op(13).n(0).op(10).op(14);
  Charstring overflow;
  overflow.n(0).n(1000).op(13);
  for (int i = 0; i < 25; ++i) overflow.n(1);
  Charstring divZero;
  divZero.n(0).n(1000).op(13).n(4).n(0).esc(12).op(14);
  Charstring unknown;
  unknown.n(0).n(1000).op(13).op(2);
  struct Case {
    std::string font, error;
  };
  const std::vector<Case> cases = {
      {type1Font("/A " + callDeep.hex() + " def", deepSubr), "limitcheck"},
      {type1Font("/A " + overflow.hex() + " def"), "stackoverflow"},
      {type1Font("/A " + divZero.hex() + " def"), "undefinedresult"},
      {type1Font("/A " + unknown.hex() + " def"), "undefinedresult"},
      {type1Font("/A <0102> def", "/lenIV 10 def"), "no error"},
      {type1Font("/A (x) def", "/lenIV -1 def"), "no error"},
      {type1Font("/A " + square(0, 100).hex() + " def", "", "[0 0 1e30 1e30]"), "no error"},
      {type1Font(""), "no error"},  // empty CharStrings: every code is skipped
  };
  for (const auto& c : cases) EXPECT_EQ(caught(c.font + "0 0 moveto (A) show"), c.error + "\n") << c.font;

  // CharStrings missing, or with 800 entries.
  EXPECT_EQ(caught("/F 12 dict dup begin /FontType 1 def /FontMatrix [1 0 0 1 0 0] def /FontBBox [0 0 1 1] def "
                   "/PaintType 0 def /Encoding StandardEncoding def /Private 1 dict def end definefont setfont "
                   "0 0 moveto (A) show"),
            "undefined\n");
  EXPECT_EQ(caught(type1Font("0 1 799 { 10 string cvs cvn (x) def } for") + "0 0 moveto (A) show"), "limitcheck\n");
  EXPECT_EQ(caught(type1Font("0 1 797 { 10 string cvs cvn (x) def } for") + "0 0 moveto (A) show"), "no error\n");
}

TEST(Fonts, Eexec) {
  const std::string body = "(inside) = mark currentfile closefile\n";
  const std::string trailer = "\n" + std::string(64, '0') + "\ncleartomark (after) =\n";
  EXPECT_EQ(ps("currentfile eexec\n" + hexCipher(body, 55665) + trailer), "inside\nafter\n");
  // A string in binary form.
  EXPECT_EQ(ps("(" + std::string("\\001\\002\\003\\004") + ") eexec (done) ="), "done\n");
  // The wrong key decrypts to rubbish: an error, and the next job runs.
  const auto wrong = qvtest::runQvoxJobs({"currentfile eexec\n" + hexCipher(body, 4330) + trailer, "(next) ="});
  EXPECT_NE(wrong.out.find("next"), std::string::npos);
  EXPECT_EQ(wrong.out.find("inside"), std::string::npos);
  // Cut short: the section ends with the file, in the middle of a string.
  const std::string cut = hexCipher(body, 55665).substr(0, 16);
  EXPECT_EQ(ps("currentfile eexec\n" + cut).find("inside"), std::string::npos);
  // Cut short between tokens (a font file cut in half): invalidfont, where the file's end
  // would otherwise end the job as if all were well; the next job runs.
  const auto half = qvtest::runQvoxJobs(
      {"currentfile eexec\n" + hexCipher("userdict begin /x 1 def end (inside) =\n", 55665), "(next) ="});
  EXPECT_NE(half.out.find("inside\n"), std::string::npos) << half.out;
  EXPECT_NE(half.out.find("[invalidfont]eexec]"), std::string::npos) << half.out;
  EXPECT_NE(half.out.find("next"), std::string::npos) << half.out;
}

}  // namespace
