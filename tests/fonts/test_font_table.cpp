// The font table from the configuration's font lines, and the text of a
// segmented Type 1 file in font-file mode.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fontfiles/type1_reduce.h"
#include "fonts/font_table.h"

namespace {

env::Config config() {
  env::Config c;
  c.fontLines = {
      {"truetypefonts", "Helvetica", "C:\\F\\ARIAL.TTF"},
      {"truetypefonts", "Helvetica", "C:\\F\\OTHER.TTF"},  // the first line keeps the name
      {"truetypefonts", "Gone", "C:\\F\\MISSING.TTF"},     // no file: no record
      {"type1fonts", "font1", "1,P052-Roman,C:\\F\\P052.PFB"},
      {"type1fonts", "font2", "1,Helvetica,C:\\F\\H.PFB"},  // bound to an existing file: unchanged
      {"type1fonts", "xfont", "1,Nope,C:\\F\\N.PFB"},       // not a fontN key
  };
  c.aliasLines = {{"psalias", "Palatino-Roman", "P052-Roman"}, {"psalias", "Helvetica", "P052-Roman"}};
  return c;
}

TEST(FontTable, LinesAndAliases) {
  const std::set<std::string> present = {"C:\\F\\ARIAL.TTF", "C:\\F\\OTHER.TTF", "C:\\F\\P052.PFB"};
  auto table = fonts::buildFontTable(config(), [&](const std::string& f) { return present.count(f) > 0; });
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].name, "Helvetica");
  EXPECT_EQ(table[0].file, "C:\\F\\ARIAL.TTF");
  EXPECT_EQ(table[1].name, "P052-Roman");
  EXPECT_EQ(table[1].alias, "Palatino-Roman");  // an alias that names a record is ignored
  bool byAlias = false;
  EXPECT_EQ(fonts::findInTable(table, "palatino-roman", &byAlias), &table[1]);
  EXPECT_TRUE(byAlias);
  EXPECT_EQ(fonts::findInTable(table, "helvetica", &byAlias), &table[0]);
  EXPECT_FALSE(byAlias);
  EXPECT_EQ(fonts::findInTable(table, "Courier", &byAlias), nullptr);
}

std::string segment(uint8_t type, const std::string& body) {
  std::string s = {char(0x80), char(type)};
  for (int i = 0; i < 4; ++i) s.push_back(char((body.size() >> (8 * i)) & 0xFF));
  return s + body;
}

TEST(FontTable, FontFileModeText) {
  const std::string file = segment(1, "/FontName /Times-Roman def\r/Times-Roman Times-Roman\r") +
                           segment(2, std::string("\x3A\xF0", 2)) + segment(1, "x") + std::string("\x80\x03", 2);
  EXPECT_EQ(fonts::fontFileText(file, "Times-Roman", ""),
            "/FontName /Times-Roman def\r/Times-Roman Times-Roman\r3AF0x");
  EXPECT_EQ(fonts::fontFileText(file, "Times-Roman", "Body"), "/FontName /Body def\r/Body Times-Roman\r3AF0x");
  // Cut short inside a segment: what is there is delivered.
  EXPECT_EQ(fonts::fontFileText(file.substr(0, 10), "x", ""), "/Fon");
}

}  // namespace
