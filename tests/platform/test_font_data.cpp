/*
 * Builds a tiny TrueType file and damaged copies of it, to check that font names and table bytes
 * come only from well-formed data. It then checks the conversion of Type 1 font text into
 * segmented form and the enlarging of its font dictionary. One test reads an installed system font
 * and is skipped without it.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "fontfiles/type1_reduce.h"
#include "fontfiles/type1_segments.h"
#include "platform/font_data.h"
#include "test_root.h"

namespace fs = std::filesystem;
using namespace platform;
using platform_test::TempRoot;

namespace {

// Both helpers write big-endian, the byte order of every sfnt field, so put32(s, 0x00010000)
// appends 00 01 00 00.
void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v & 0xFF);
}
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v >> 16));
  put16(s, static_cast<uint16_t>(v));
}

// A minimal sfnt with one "name" table: a Windows record (UTF-16) and a Macintosh one.
std::string tinyFont(const std::string& psNameUtf16Source, const std::string& macFull) {
  // The UTF-16 text is made by putting a zero byte before each character, which gives big-endian
  // UTF-16 only for ASCII input.
  std::string names;
  std::string storage;
  std::string utf16;
  for (char c : psNameUtf16Source) {
    utf16 += '\0';
    utf16 += c;
  }
  put16(names, 0);
  put16(names, 2);                                                     // two records
  put16(names, 6 + 2 * 12);                                            // storage offset
  // Each record is platform, encoding, language, name ID, length and offset into storage; the Mac
  // full name sits at storage offset 0 and the Windows name right after it, at macFull.size().
  put16(names, 1), put16(names, 0), put16(names, 0), put16(names, 4);  // Mac, full name
  put16(names, static_cast<uint16_t>(macFull.size())), put16(names, 0);
  put16(names, 3), put16(names, 1), put16(names, 0x409), put16(names, 6);  // Windows, PostScript name
  put16(names, static_cast<uint16_t>(utf16.size())), put16(names, static_cast<uint16_t>(macFull.size()));
  names += macFull + utf16;

  std::string font;
  put32(font, 0x00010000);
  put16(font, 1), put16(font, 16), put16(font, 0), put16(font, 0);
  font += "name";
  put32(font, 0);
  put32(font, 12 + 16);
  put32(font, static_cast<uint32_t>(names.size()));
  return font + names;
}

void writeBytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace

TEST(FontData, NamesAndTablesOfATrueTypeFile) {
  TempRoot t;
  const fs::path file = t.base() / "tiny.ttf";
  const std::string font = tinyFont("Tiny-Regular", "Tiny Regular");
  writeBytes(file, font);
  EXPECT_EQ(readFontName(file, 6), "Tiny-Regular");
  EXPECT_EQ(readFontName(file, 4), "Tiny Regular");  // only a Macintosh record
  EXPECT_EQ(readFontName(file, 1), std::nullopt);

  uint8_t buf[4096];
  // Tag 0 reads the whole file from offset 0; the name-table read at offset 2 gets the big-endian
  // record count 00 02.
  auto n = readFontData(file, 0, 0, buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, font.size());
  n = readFontData(file, tableTag("name"), 2, std::span<uint8_t>(buf, 2));
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(buf[1], 2);  // the record count
  EXPECT_FALSE(readFontData(file, tableTag("glyf"), 0, buf));
  EXPECT_FALSE(readFontData(file, tableTag("name"), 100000, buf));
}

TEST(FontData, DamagedFontsGiveNoName) {
  TempRoot t;
  const std::string good = tinyFont("Tiny-Regular", "Tiny Regular");
  // Cutting at 20 ends inside the table record, and cutting at 40 ends inside the first name
  // record.
  std::vector<std::string> bad = {"", "abc", good.substr(0, 20), good.substr(0, 40)};
  std::string hugeCount = good;
  // Bytes 4 and 5 are the table count; byte 20 is the high byte of the name table's offset.
  hugeCount[4] = '\xFF', hugeCount[5] = '\xFF';  // 65535 tables in a tiny file
  bad.push_back(hugeCount);
  std::string wildOffset = good;
  wildOffset[12 + 8] = '\x7F';  // the name table far beyond the end
  bad.push_back(wildOffset);
  for (size_t i = 0; i < bad.size(); ++i) {
    const fs::path file = t.base() / ("bad" + std::to_string(i) + ".ttf");
    writeBytes(file, bad[i]);
    EXPECT_EQ(readFontName(file, 6), std::nullopt) << i;
  }
  EXPECT_EQ(readFontName(t.base() / "missing.ttf", 6), std::nullopt);
}

TEST(FontData, LiberationFontsNameThemselves) {
  const fs::path file = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
  if (!fs::exists(file)) GTEST_SKIP() << "fonts-liberation is not installed";
  EXPECT_EQ(readFontName(file, 6), "LiberationSans");
  EXPECT_EQ(readFontName(file, 4), "Liberation Sans");
}

TEST(Type1Segments, ClearTextEncryptedPartAndTrailer) {
  // The clear part ends with eexec and a line break; the encrypted bytes follow, up to the run of
  // 512 '0' characters, which forms the plain trailer together with cleartomark.
  const std::string clear = "%!PS-AdobeFont-1.0: Test 001\n/FontName /Test-Font def\ncurrentfile eexec\r\n";
  std::string encrypted = "\x9a\x01\x02";
  encrypted += "000";  // encrypted bytes may end in '0' characters
  std::string zeros;
  for (int i = 0; i < 8; ++i) zeros += std::string(64, '0') + "\r";
  const std::string trailer = zeros + "cleartomark\n";
  std::string out, error;
  ASSERT_TRUE(type1ToSegments(clear + encrypted + trailer, out, &error)) << error;

  std::string expected;
  // Each expected segment is 0x80, its type (1 text, 2 binary) and a four-byte little-endian
  // length; 0x80 0x03 ends the file.
  auto segment = [&](int type, const std::string& data) {
    expected += '\x80';
    expected += static_cast<char>(type);
    for (int i = 0; i < 4; ++i) expected += static_cast<char>((data.size() >> (8 * i)) & 0xFF);
    expected += data;
  };
  segment(1, clear);
  segment(2, encrypted);
  segment(1, trailer);
  expected += "\x80\x03";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(type1FontName(clear), "Test-Font");

  // Hexadecimal eexec text becomes the same bytes.
  ASSERT_TRUE(type1ToSegments(clear + "9A0102\n303030" + trailer, out, &error)) << error;
  EXPECT_EQ(out, expected);
  // A file in segmented form already is kept; others are refused with a reason.
  std::string again;
  ASSERT_TRUE(type1ToSegments(expected, again, &error));
  EXPECT_EQ(again, expected);
  // Empty input, text without eexec, and hexadecimal eexec text holding a non-hex character are
  // each refused with a message.
  for (const char* bad : {"", "not a font", "%!PS-AdobeFont no encryption", "%!x eexec\n9A0B Z1"}) {
    error.clear();
    EXPECT_FALSE(type1ToSegments(bad, out, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(type1FontName("/FontName 12 def"), std::nullopt);
}

TEST(Type1Segments, FontDictionaryGetsRoomForItsIdentifier) {
  // The font defines as many keys as "10 dict" holds; definefont's FID must fit too.
  const std::string clear =
      "%!PS-AdobeFont-1.0: Test\n10 dict begin\n/FontInfo 9 dict dup begin\nend def\n"
      "currentdict end\ncurrentfile eexec\r";
  std::string font, error;
  ASSERT_TRUE(type1ToSegments(clear + "\x9a\x01\x02" + std::string(64, '0') + "cleartomark\n", font, &error));
  makeRoomInFontDict(font);
  // The count grows from 10 to 14, while the nested FontInfo dictionary keeps its 9.
  EXPECT_NE(font.find("\n14 dict begin\n/FontInfo 9 dict dup begin"), std::string::npos);
  EXPECT_NE(font.find("\x9a\x01\x02"), std::string::npos);  // the encrypted part is untouched
  std::string again;
  ASSERT_TRUE(type1ToSegments(font, again, &error));  // still a well-formed segmented file
  for (std::string other : {std::string("not segmented"), std::string("\x80\x02\x00\x00\x00\x00\x80\x03")}) {
    const std::string before = other;
    makeRoomInFontDict(other);
    EXPECT_EQ(other, before);
  }
}
