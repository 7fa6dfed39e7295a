// CMaps and CID-keyed fonts at language level 2: the CMap mappings by
// table (through Type 3 descendants that print the CID they are asked
// for), CIDFontType 0 squares drawn from each glyph data form,
// CIDFontType 2 over DejaVu Sans with each CIDMap form, the faults of bad
// fonts and CMaps, and documents of poppler that carry such fonts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>

#include "tests/e2e/page_pixels.h"
#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::runQvox;

const std::vector<std::string> kLevel2 = {"--language-level", "2"};

std::string run2(const std::string& body) { return runQvox(body, kLevel2).out; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out = "<";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i && i % 32 == 0) out += '\n';
    out += digits[uint8_t(bytes[i]) >> 4];
    out += digits[uint8_t(bytes[i]) & 15];
  }
  return out + ">";
}

// Two Type 3 fonts, A and B, whose BuildChar prints "tag code", and a
// CMap made by the CIDInit procedure set from the given body.
const char* kFonts = R"(
/mk { 10 dict begin /Tag exch def /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def
  /FontBBox [0 0 1000 1000] def /Encoding 256 array def
  0 1 255 { Encoding exch /.notdef put } for
  /BuildChar { exch /Tag get print ( ) print = 500 0 setcharwidth } def
  currentdict end } def
/FA (A) mk definefont pop
/FB (B) mk definefont pop
/cmap { % name body
  /CIDInit /ProcSet findresource begin 12 dict begin begincmap
  exch /CMapName exch def cvx exec endcmap
  CMapName currentdict /CMap defineresource pop end end } def
)";

TEST(CMaps, EachMappingGivesFontAndCid) {
  struct Case {
    const char* body;
    const char* string;
    const char* expected;
  };
  const Case cases[] = {
      {"1 begincodespacerange <0000> <ffff> endcodespacerange 1 begincidrange <0000> <ffff> 0 endcidrange",
       "<0041 0142>", "A 65\nA 322\n"},
      // One- and two-byte codes side by side.
      {"2 begincodespacerange <00> <7f> <8000> <ffff> endcodespacerange "
       "2 begincidrange <00> <7f> 0 <8000> <80ff> 1000 endcidrange",
       "<41 8001 7f>", "A 65\nA 1001\nA 127\n"},
      // Single codes; a later mapping wins; usefont picks the descendant.
      {"1 begincodespacerange <00> <ff> endcodespacerange 1 begincidrange <00> <ff> 10 endcidrange "
       "1 begincidchar <41> 7 endcidchar 1 usefont 1 begincidchar <42> 9 endcidchar",
       "<40 41 42>", "A 74\nA 7\nB 9\n"},
      // Codes no range maps take their notdef range's CID, else CID 0;
      // bytes outside the code space give CID 0 too.
      {"1 begincodespacerange <00> <7f> endcodespacerange 1 begincidrange <00> <3f> 100 endcidrange "
       "1 beginnotdefrange <40> <4f> 3 endnotdefrange",
       "<01 45 55 90>", "A 101\nA 3\nA 0\nA 0\n"},
      // A bf mapping to a string gives that code.
      {"1 begincodespacerange <00> <ff> endcodespacerange 1 beginbfchar <41> <0062> endbfchar", "<41>", "A 98\n"},
  };
  for (const Case& c : cases) {
    const std::string body = std::string(kFonts) + "/T {" + c.body +
                             "} cmap /C /T [/FA /FB] composefont pop /C findfont setfont " + c.string +
                             " stringwidth pop =\n";
    const std::string out = run2(body);
    EXPECT_EQ(out.substr(0, std::string(c.expected).size()), c.expected) << c.body << "\n" << out;
  }
}

// usecmap takes the mappings of another CMap; the CMap's own come first.
TEST(CMaps, UsecmapInheritsAndOverrides) {
  const std::string out = run2(std::string(kFonts) +
                               "/P {1 begincodespacerange <00> <ff> endcodespacerange 1 begincidrange <00> <ff> 500 "
                               "endcidrange} cmap\n"
                               "/Q {/P usecmap 1 begincidchar <42> 2 endcidchar} cmap\n"
                               "/C /Q [/FA] composefont 10 scalefont setfont <41 42> stringwidth pop =\n"
                               "/Identity-V /CMap findresource /WMode get =\n");
  EXPECT_EQ(out, "A 565\nA 2\n10.0\n1\n");
}

// Broken CMaps end the show in invalidfont, and the next job prints.
TEST(CMaps, BadCMapsEndInInvalidfont) {
  const char* bodies[] = {
      // usecmap loops: P uses Q, which uses P.
      "/P {1 begincodespacerange <00> <ff> endcodespacerange} cmap /Q {/P usecmap} cmap "
      "/P /CMap findresource /UseCMap /Q /CMap findresource put /M /Q",
      // A CMap that uses itself.
      "/S {1 begincodespacerange <00> <ff> endcodespacerange currentdict /UseCMap currentdict put} cmap /M /S",
      // A code space range of zero bytes.
      "/Z {1 begincodespacerange <> <> endcodespacerange 1 begincidrange <00> <ff> 0 endcidrange} cmap /M /Z",
      // No code space at all.
      "/N {1 begincidrange <00> <ff> 0 endcidrange} cmap /M /N",
      // A range whose ends differ in length.
      "/L {1 begincodespacerange <00> <ffff> endcodespacerange} cmap /M /L",
  };
  for (const char* b : bodies) {
    const std::string job =
        std::string(kFonts) + "{ " + b +
        " [/FA] composefont setfont 0 0 moveto <4142> show } stopped { $error /errorname get = } if\n";
    const qvtest::RunResult r = qvtest::runQvoxJobs({job, "(next) = showpage"}, {}, kLevel2);
    EXPECT_EQ(r.out, "invalidfont\nnext\n") << b;
  }
}

// Fonts, CIDFonts and CMaps are resources: defined, found, listed and
// undefined through the resource operators; undefinefont.
TEST(FontResources, CategoriesOfFonts) {
  const std::string out = run2(
      "/Y /Courier findfont dup length dict copy dup /FID undef /Font defineresource pop\n"
      "/Y /Font findresource /FontName get = /Y findfont /FontName get =\n"
      "/Y /Font undefineresource /Y /Font resourcestatus =\n"
      "/Z /Courier findfont dup length dict copy dup /FID undef definefont pop /Z undefinefont\n"
      "FontDirectory /Z known = /Z undefinefont\n"
      "/Identity-H /CMap resourcestatus { pop pop (Identity-H) = } if\n"
      "(Ident*) { = } 20 string /CMap resourceforall\n"
      "/Nothing /CIDFont resourcestatus =\n"
      "{ /Nothing /CIDFont findresource } stopped { $error /errorname get = } if\n"
      "/FontSetInit /ProcSet resourcestatus { pop pop (FontSetInit) = } if\n"
      "{ /Identity-H /Identity-H [/Courier] composefont } stopped { $error /errorname get = } { /FMapType get = } "
      "ifelse\n");
  EXPECT_EQ(out,
            "Courier\nCourier\nfalse\nfalse\nIdentity-H\nIdentity-H\nIdentity-V\nfalse\nundefinedresource\n"
            "FontSetInit\n9\n");
}

// Type 1 charstrings from their text: numbers and operator names.
std::string charstring(const std::string& text) {
  static const std::pair<const char*, int> ops[] = {{"hsbw", 13},    {"rmoveto", 21},  {"rlineto", 5}, {"closepath", 9},
                                                    {"endchar", 14}, {"callsubr", 10}, {"return", 11}};
  std::string out;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    bool op = false;
    for (auto& [name, code] : ops)
      if (word == name) out += char(code), op = true;
    if (op) continue;
    const int v = std::stoi(word);
    if (v >= -107 && v <= 107) {
      out += char(v + 139);
    } else if (v >= 108 && v <= 1131) {
      out += char((v - 108) / 256 + 247), out += char((v - 108) % 256);
    } else {
      out += char((-v - 108) / 256 + 251), out += char((-v - 108) % 256);
    }
  }
  return out;
}

// A square of 400 units at (100, 100), advance 600; the subroutine draws
// the same square.
const std::string kSquare =
    charstring("0 600 hsbw 100 100 rmoveto 400 0 rlineto 0 400 rlineto -400 0 rlineto closepath endchar");
const std::string kSubr = charstring("100 100 rmoveto 400 0 rlineto 0 400 rlineto -400 0 rlineto closepath return");
const std::string kBySubr = charstring("0 600 hsbw 0 callsubr endchar");

// FD 0 at a thousandth, FD 1 at half that: the squares of CID 1 and 3 are
// 40 pixels at 100 points, CID 2's 20; CID 0 has no glyph.
std::string cidFontType0(const std::string& glyphs, const std::string& privExtra = "/Subrs [" + hex(kSubr) + "]") {
  return "/CIDInit /ProcSet findresource begin 20 dict begin /CIDFontName /Sq def /CIDFontType 0 def\n"
         "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Test) def /Supplement 0 def end def\n"
         "/FontMatrix [1 0 0 1 0 0] def /FontBBox [0 0 1000 1000] def /CIDCount 4 def /FDBytes 1 def\n"
         "/FDArray [ << /FontType 1 /FontMatrix [0.001 0 0 0.001 0 0] /PaintType 0 /Private << /lenIV -1 " +
         privExtra +
         " >> >>\n"
         "  << /FontType 1 /FontMatrix [0.0005 0 0 0.0005 0 0] /PaintType 0 /Private << /lenIV -1 >> >> ] def\n" +
         glyphs + "\n";
}

const char* kDefineAndShow =
    "CIDFontName currentdict end /CIDFont defineresource pop end\n"
    "[1 0 0 -1 0 0] setmatrix /SqF /Identity-H [/Sq] composefont 100 scalefont setfont\n"
    "100 -300 moveto <0001 0002 0003 0000 0001> show currentpoint exch = =\n";

// Binary glyph data: the CIDMap (FD byte, 2-byte offset) for CIDs 0-4, the
// subroutine map, then the charstrings.
std::string glyphData() {
  const std::string cs[4] = {"", kSquare, kSquare, kBySubr};
  const int fds[4] = {0, 0, 1, 0};
  const size_t mapSize = 5 * 3, subrMapSize = 2 * 2;
  std::string data, body;
  size_t at = mapSize + subrMapSize;
  auto put16 = [&](size_t v) { data += char(v >> 8), data += char(v & 255); };
  for (int c = 0; c < 5; ++c) {
    data += char(c < 4 ? fds[c] : 0);
    put16(at);
    if (c < 4) at += cs[c].size(), body += cs[c];
  }
  put16(at);
  put16(at + kSubr.size());
  return data + body + kSubr;
}

void expectSquares(const qvtest::Page& page, const std::string& out, const std::string& what) {
  ASSERT_GT(page.width, 400) << what;
  EXPECT_EQ(out, "310.0\n-300.0\n") << what;
  EXPECT_EQ(page.count(112, 252, 148, 288), 36 * 36) << what;  // CID 1
  EXPECT_EQ(page.count(167, 277, 183, 293), 16 * 16) << what;  // CID 2, from FD 1 at half size
  EXPECT_EQ(page.count(158, 250, 164, 276), 0) << what;
  EXPECT_EQ(page.count(202, 252, 238, 288), 36 * 36) << what;  // CID 3, through its subroutine
  EXPECT_EQ(page.count(262, 252, 298, 288), 36 * 36) << what;  // CID 1 again after CID 0 drew nothing
  EXPECT_NEAR(page.count(), 3 * 40 * 40 + 20 * 20, 300) << what;
  EXPECT_EQ(page.count(0, 0, page.width, 245) + page.count(0, 300, page.width, page.height), 0) << what;
}

TEST(CidFontType0, EachGlyphDataFormDrawsTheSquares) {
  const std::string data = glyphData();
  const std::string subrs = "/SubrMapOffset 15 /SubrCount 1 /SDBytes 2";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"GlyphDirectory dictionary", cidFontType0("/GlyphDirectory << 1 " + hex('\0' + kSquare) + " 2 " +
                                                 hex('\1' + kSquare) + " 3 " + hex('\0' + kBySubr) + " >> def")},
      {"GlyphDirectory array", cidFontType0("/GlyphDirectory [ null " + hex('\0' + kSquare) + " " +
                                            hex('\1' + kSquare) + " " + hex('\0' + kBySubr) + " ] def")},
      {"GlyphData", cidFontType0("/GDBytes 2 def /CIDMapOffset 0 def /GlyphData " + hex(data) + " def", subrs)},
      {"(Hex) StartData", cidFontType0("/GDBytes 2 def /CIDMapOffset 0 def (Hex) " + std::to_string(data.size()) +
                                           " StartData " + hex(data) + "\n",
                                       subrs)},
      {"(Binary) StartData",
       cidFontType0("/GDBytes 2 def /CIDMapOffset 0 def (Binary) " + std::to_string(data.size()) + " StartData " + data,
                    subrs)},
  };
  for (const Case& c : cases) {
    // StartData defines the font and ends the two dictionaries itself.
    const bool startData = std::string(c.what).find("StartData") != std::string::npos;
    const std::string show = startData ? std::string(kDefineAndShow).substr(std::string(kDefineAndShow).find('\n') + 1)
                                       : std::string(kDefineAndShow);
    std::string out;
    const qvtest::Page page = qvtest::renderPage(c.text + show, &out, kLevel2);
    expectSquares(page, out, c.what);
  }
}

// glyphshow with a CID on the CIDFont itself; a CID past CIDCount or
// without a glyph draws nothing; a name is a typecheck.
TEST(CidFontType0, GlyphshowByCid) {
  std::string out;
  const qvtest::Page page =
      qvtest::renderPage(cidFontType0("/GlyphDirectory << 1 " + hex('\0' + kSquare) + " >> def") +
                             "CIDFontName currentdict end /CIDFont defineresource pop end\n"
                             "[1 0 0 -1 0 0] setmatrix /Sq /CIDFont findresource 100 scalefont setfont\n"
                             "100 -300 moveto 1 glyphshow 9 glyphshow 0 glyphshow currentpoint exch = =\n"
                             "{ /glyph glyphshow } stopped { $error /errorname get = } if\n",
                         &out, kLevel2);
  EXPECT_EQ(out, "160.0\n-300.0\ntypecheck\n");
  EXPECT_NEAR(page.count(), 40 * 40, 100);
}

TEST(CidFontType0, BadFontsEndInInvalidfont) {
  const std::string data = glyphData();
  std::string shortData = data;
  shortData.resize(10);
  const char* show =
      "CIDFontName currentdict end /CIDFont defineresource pop end\n"
      "/SqF /Identity-H [/Sq] composefont 100 scalefont setfont 100 300 moveto <0001 0003> show\n";
  const std::string cases[] = {
      // An FDArray index out of range.
      cidFontType0("/GlyphDirectory << 1 " + hex('\7' + kSquare) + " >> def"),
      // A GlyphDirectory entry that is not a string.
      cidFontType0("/GlyphDirectory << 1 42 >> def"),
      // Glyph data shorter than its CIDMap.
      cidFontType0("/GDBytes 2 def /CIDMapOffset 0 def /GlyphData " + hex(shortData) + " def"),
      // A subroutine map past the data.
      cidFontType0("/GDBytes 2 def /CIDMapOffset 0 def /GlyphData " + hex(data) + " def",
                   "/SubrMapOffset 60000 /SubrCount 1 /SDBytes 2"),
  };
  for (const std::string& c : cases) {
    const std::string job = "{ " + c + show + " } stopped { $error /errorname get = } if\n";
    const qvtest::RunResult r = qvtest::runQvoxJobs({job, "(next) = showpage"}, {}, kLevel2);
    EXPECT_EQ(r.out, "invalidfont\nnext\n") << c;
  }
}

// CIDFontType 2 over DejaVu Sans: the sfnts strings of 32000 bytes split
// its tables anywhere; glyphs 36-45 drawn through each CIDMap form give
// the same ink.
class CidFontType2 : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const std::string ttf = readFile(path);
    ASSERT_GT(ttf.size(), 64000u);
    sfnts_ = "/sfnts [";
    for (size_t at = 0; at < ttf.size(); at += 32000) sfnts_ += hex(ttf.substr(at, 32000)) + "\n";
    sfnts_ += "] def\n";
  }

  std::string font(const std::string& cidMap, int cidCount = 100) const {
    return "20 dict begin /CIDFontName /DV def /CIDFontType 2 def /GDBytes 2 def /CIDCount " +
           std::to_string(cidCount) +
           " def\n"
           "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Identity) def /Supplement 0 def end "
           "def\n"
           "/FontMatrix [1 0 0 1 0 0] def /FontBBox [-2090 -948 3673 2524] def /PaintType 0 def\n" +
           cidMap + "\n" + sfnts_ + "CIDFontName currentdict end /CIDFont defineresource pop\n";
  }

  std::string sfnts_;
};

// The identity map of n CIDs as a string of 2-byte glyph indices.
std::string identityMap(int n, int shift = 0) {
  std::string s;
  for (int c = 0; c < n; ++c) s += char((c + shift) >> 8), s += char((c + shift) & 255);
  return s;
}

TEST_F(CidFontType2, EachCidMapFormDrawsTheSameGlyphs) {
  const char* show =
      "/F /Identity-H [/DV] composefont 40 scalefont setfont\n"
      "72 600 moveto <0024 0025 0026 0027 0028 0029 002a 002b 002c 002d> show\n"
      "/DV /CIDFont findresource 40 scalefont setfont 72 500 moveto 36 glyphshow 45 glyphshow\n";
  const std::string map = identityMap(100);
  const std::string forms[] = {
      "/CIDMap 0 def",
      "/CIDMap " + hex(map) + " def",
      // Two strings that split the entry of CID 50.
      "/CIDMap [" + hex(map.substr(0, 101)) + " " + hex(map.substr(101)) + "] def",
      "/CIDMap << 36 36 37 37 38 38 39 39 40 40 41 41 42 42 43 43 44 44 45 45 >> def",
  };
  qvtest::Page first;
  for (const std::string& f : forms) {
    std::string out;
    const qvtest::Page page = qvtest::renderPage(font(f) + show, &out, kLevel2);
    EXPECT_EQ(out, "") << f;
    ASSERT_GT(page.width, 0) << f;
    EXPECT_GT(page.count(), 3000) << f;
    if (first.width == 0) {
      first = page;
    } else {
      EXPECT_EQ(page.pixels, first.pixels) << f;
    }
  }
  // A map shifted by one draws other glyphs.
  const qvtest::Page shifted = qvtest::renderPage(font("/CIDMap 1 def") + show, nullptr, kLevel2);
  EXPECT_NE(shifted.pixels, first.pixels);
}

// xyshow places each glyph of a composite where told; the ink of a glyph
// moved by 100 points is the same ink, moved.
TEST_F(CidFontType2, XyshowPlacesGlyphs) {
  std::string out;
  const qvtest::Page page = qvtest::renderPage(font("/CIDMap 0 def") +
                                                   "[1 0 0 -1 0 0] setmatrix /F /Identity-H [/DV] composefont 60 "
                                                   "scalefont setfont\n"
                                                   "100 -300 moveto <0024 0024 0024> [100 0 0 100 7 7] xyshow "
                                                   "currentpoint exch = =\n",
                                               &out, kLevel2);
  EXPECT_EQ(out, "207.0\n-193.0\n");
  const int a = page.count(90, 240, 190, 310);
  EXPECT_GT(a, 500);
  EXPECT_EQ(page.count(190, 240, 290, 310), a);  // 100 to the right
  EXPECT_EQ(page.count(190, 140, 290, 210), a);  // then 100 up
  EXPECT_EQ(page.count(), 3 * a);
}

TEST_F(CidFontType2, CidMapShorterThanCidCountIsInvalidfont) {
  const std::string job = "{ " + font("/CIDMap " + hex(identityMap(10)) + " def", 100) +
                          "/F /Identity-H [/DV] composefont 40 scalefont setfont 72 600 moveto <0024> show }"
                          " stopped { $error /errorname get = } if\n";
  const qvtest::RunResult r = qvtest::runQvoxJobs({job, "(next) = showpage"}, {}, kLevel2);
  EXPECT_EQ(r.out, "invalidfont\nnext\n");
}

// Incremental fonts: the glyphs in GlyphDirectory (by glyph index), the
// sfnts without glyf and loca (their tags renamed).
struct Incremental {
  std::string sfnts;                // /sfnts [...] def
  std::vector<std::string> glyphs;  // glyph data by index
};

Incremental incremental(const std::string& ttf) {
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(ttf[at])) << 8 | uint8_t(ttf[at + 1]); };
  auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
  std::string renamed = ttf;
  size_t glyf = 0, loca = 0, head = 0;
  for (uint32_t i = 0; i < u16(4); ++i) {
    const size_t rec = 12 + 16 * size_t(i);
    const std::string tag = ttf.substr(rec, 4);
    if (tag == "glyf") glyf = u32(rec + 8), renamed.replace(rec, 4, "xlyf");
    if (tag == "loca") loca = u32(rec + 8), renamed.replace(rec, 4, "xoca");
    if (tag == "head") head = u32(rec + 8);
  }
  Incremental r;
  const bool longLoca = u16(head + 50) != 0;
  for (uint32_t g = 0; g < 100; ++g) {
    const size_t from = longLoca ? u32(loca + 4 * g) : 2 * size_t(u16(loca + 2 * g));
    const size_t to = longLoca ? u32(loca + 4 * g + 4) : 2 * size_t(u16(loca + 2 * g + 2));
    r.glyphs.push_back(ttf.substr(glyf + from, to - from));
  }
  r.sfnts = "/sfnts [";
  for (size_t at = 0; at < renamed.size(); at += 32000) r.sfnts += hex(renamed.substr(at, 32000)) + "\n";
  r.sfnts += "] def\n";
  return r;
}

class GlyphDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    ttf_ = readFile(path);
    inc_ = incremental(ttf_);
    full_ = "/sfnts [";
    for (size_t at = 0; at < ttf_.size(); at += 32000) full_ += hex(ttf_.substr(at, 32000)) + "\n";
    full_ += "] def\n";
  }
  // A Type 42 font with A and B at glyphs 36 and 37.
  static std::string type42(const std::string& name, const std::string& rest) {
    return "/" + name +
           " 12 dict begin /FontType 42 def /FontMatrix [1 0 0 1 0 0] def /FontBBox [-2090 -948 3673 2524] def\n"
           "/PaintType 0 def /Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for\n"
           "Encoding 65 /A put Encoding 66 /B put /CharStrings << /.notdef 0 /A 36 /B 37 >> def\n" +
           rest + "currentdict end definefont pop\n";
  }
  std::string ttf_, full_;
  Incremental inc_;
};

TEST_F(GlyphDirectory, Type42AndCidFontType2DrawFromTheDirectory) {
  const std::string directory = "/GlyphDirectory << 36 " + hex(inc_.glyphs[36]) + " >> def\n";
  const std::string array = "/GlyphDirectory [ 36 { null } repeat " + hex(inc_.glyphs[36]) + " ] def\n";
  // The full font draws A and B; the incremental one only A (B is not
  // downloaded: a blank glyph).
  const char* show = "/F findfont 50 scalefont setfont 72 600 moveto (A) show 72 500 moveto (B) show\n";
  const qvtest::Page full = qvtest::renderPage(type42("F", full_) + show, nullptr, kLevel2);
  const qvtest::Page fullA = qvtest::renderPage(
      type42("F", full_) + "/F findfont 50 scalefont setfont 72 600 moveto (A) show\n", nullptr, kLevel2);
  ASSERT_GT(fullA.count(), 500);
  EXPECT_GT(full.count(), fullA.count());
  for (const std::string& d : {directory, array}) {
    std::string out;
    const qvtest::Page page = qvtest::renderPage(type42("F", inc_.sfnts + d) + show, &out, kLevel2);
    EXPECT_EQ(out, "") << d.substr(0, 40);
    EXPECT_EQ(page.pixels, fullA.pixels) << d.substr(0, 40);
  }
  // The same as a CIDFont.
  const std::string cid =
      "20 dict begin /CIDFontName /DV def /CIDFontType 2 def /CIDCount 100 def /CIDMap 0 def\n"
      "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Identity) def "
      "/Supplement 0 def end def\n"
      "/FontMatrix [1 0 0 1 0 0] def /FontBBox [-2090 -948 3673 2524] def\n" +
      inc_.sfnts + directory +
      "CIDFontName currentdict end /CIDFont defineresource pop\n"
      "/C /Identity-H [/DV] composefont 50 scalefont setfont 72 600 moveto <0024> show "
      "72 500 moveto <0025> show\n";
  EXPECT_EQ(qvtest::renderPage(cid, nullptr, kLevel2).pixels, fullA.pixels);
}

TEST_F(GlyphDirectory, EntryThatIsNotAStringIsInvalidfont) {
  const std::string job = "{ " + type42("F", inc_.sfnts + "/GlyphDirectory << 36 [1 2 3] >> def\n") +
                          "/F findfont 50 scalefont setfont 72 600 moveto (A) show } stopped "
                          "{ $error /errorname get = } if\n";
  const qvtest::RunResult r = qvtest::runQvoxJobs({job, "(next) = showpage"}, {}, kLevel2);
  EXPECT_EQ(r.out, "invalidfont\nnext\n");
}

// The pages a document prints (PBM files of a run of its own).
std::vector<qvtest::Page> printPages(const std::string& file) {
  const std::string dir = std::filesystem::temp_directory_path() / ("qvcid-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  qvtest::runQvoxIn(dir, {"--root", dir + "/root", "--language-level", "2", "--out", dir, "--format", "pbm", file});
  std::vector<qvtest::Page> pages;
  for (int n = 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/page-%04d.pbm", n);
    if (!std::filesystem::exists(dir + name)) break;
    pages.push_back(qvtest::readPbm(dir + name));
  }
  std::filesystem::remove_all(dir);
  return pages;
}

// Documents of poppler with CID-keyed fonts made from Debian's free fonts
// (tests/documents/NOTES.md): the Level 3 form, with CIDFonts, prints the
// same pages as the Level 1 form, with Type 42 and Type 1 pieces.
TEST(CidDocuments, LevelThreeFormsPrintAsLevelOne) {
  const std::string docs = std::string(QV_SOURCE_DIR) + "/tests/documents/";
  struct Case {
    const char* level3;
    const char* level1;
    size_t pages;
  };
  const Case cases[] = {{"pdftops3_slides.ps", "pdftops1_slides.ps", 3},
                        {"pdftops3_texttopdf_gpl.ps", "pdftops1_texttopdf_gpl.ps", 2}};
  for (const Case& c : cases) {
    const std::vector<qvtest::Page> p3 = printPages(docs + c.level3), p1 = printPages(docs + c.level1);
    ASSERT_EQ(p3.size(), c.pages) << c.level3;
    ASSERT_EQ(p1.size(), c.pages) << c.level1;
    for (size_t k = 0; k < c.pages; ++k) {
      EXPECT_GT(p3[k].count(), 5000) << c.level3 << " page " << k + 1;
      ASSERT_EQ(p3[k].pixels.size(), p1[k].pixels.size()) << c.level3;
      size_t differ = 0;
      for (size_t i = 0; i < p3[k].pixels.size(); ++i) differ += p3[k].pixels[i] != p1[k].pixels[i];
      EXPECT_LT(differ, size_t(p3[k].count()) / 50) << c.level3 << " page " << k + 1;
    }
  }
  // The CID CFF font (CIDFontType 0 from hex StartData) inks its line of
  // Greek capitals and the arrow.
  const std::vector<qvtest::Page> p = printPages(docs + "pdftops3_cidcff.ps");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_GT(p[0].count(), 5000);
}

}  // namespace
