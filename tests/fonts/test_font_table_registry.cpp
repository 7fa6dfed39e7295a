// The installed TrueType fonts of the registry in the font table: which
// values count, the paths they name, the PostScript names of their faces.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "fonts/font_table.h"
#include "fonts/font_table_registry.h"

namespace {

platform::RegValue value(const std::string& name, const std::string& data,
                         platform::RegType type = platform::RegType::string) {
  platform::RegValue v{name, type, {data.begin(), data.end()}};
  if (type == platform::RegType::string) v.data.push_back(0);
  return v;
}

// Faces and their PostScript names; files that exist.
struct Machine {
  std::vector<platform::RegValue> values;
  std::map<std::string, std::string> names;  // face -> PostScript name ("!" : unreadable)
  std::set<std::string> files;
  fonts::InstalledFonts source() const {
    fonts::InstalledFonts f;
    f.values = [this](std::vector<platform::RegValue>& out) { return out = values, true; };
    f.postscriptName = [this](std::string_view face, std::string& name) {
      auto it = names.find(std::string(face));
      if (it == names.end() || it->second == "!") return false;
      return name = it->second, true;
    };
    f.exists = [this](const std::string& path) { return files.count(path) > 0; };
    return f;
  }
};

}  // namespace

TEST(FontTableRegistry, ValuesBecomeRecordsUnderTheFacesPostScriptNames) {
  Machine m;
  m.values = {value("Arial (TrueType)", "ARIAL.TTF"),                     // bare name: the font folder
              value("Serif Face (TrueType)", "D:\\OWN\\SERIF.TTF"),       // full path
              value("Some Bitmap Font", "SOME.FON"),                      // not TrueType: skipped
              value("Broken (TrueType)", "BROKEN.TTF"),                   // name cannot be read: failure
              value("Gone (TrueType)", "GONE.TTF"),                       // no file: failure, no record
              value("Arial Again (TrueType)", "ARIAL2.TTF"),              // same name: the first record stays
              value("Long (TrueType)", std::string(250, 'L') + ".TTF")};  // path too long: skipped quietly
  m.names = {{"Arial", "ArialMT"}, {"Serif Face", "SerifPS"},  {"Broken", "!"},
             {"Gone", "GonePS"},   {"Arial Again", "ArialMT"}, {"Long", "LongPS"}};
  m.files = {"C:\\WINDOWS\\FONTS\\ARIAL.TTF", "D:\\OWN\\SERIF.TTF", "C:\\WINDOWS\\FONTS\\BROKEN.TTF",
             "C:\\WINDOWS\\FONTS\\ARIAL2.TTF", "C:\\WINDOWS\\FONTS\\" + std::string(250, 'L') + ".TTF"};
  EXPECT_EQ(fonts::countInstalledFonts(m.values), 6u);
  std::vector<fonts::FontTableRecord> table;
  EXPECT_FALSE(fonts::scanInstalledFonts(table, m.source()));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].name, "ArialMT");
  EXPECT_EQ(table[0].file, "C:\\WINDOWS\\FONTS\\ARIAL.TTF");
  EXPECT_EQ(table[1].name, "SerifPS");
  EXPECT_EQ(table[1].file, "D:\\OWN\\SERIF.TTF");

  // Without the two failing values the scan succeeds.
  m.values.erase(m.values.begin() + 3, m.values.begin() + 5);
  table.clear();
  EXPECT_TRUE(fonts::scanInstalledFonts(table, m.source()));
  EXPECT_EQ(table.size(), 2u);
}

TEST(FontTableRegistry, AValueOfAnotherTypeMeansNoRegistryFonts) {
  Machine m;
  m.values = {value("Arial (TrueType)", "ARIAL.TTF"), value("Odd (TrueType)", "x", platform::RegType::binary)};
  m.names = {{"Arial", "ArialMT"}};
  m.files = {"C:\\WINDOWS\\FONTS\\ARIAL.TTF"};
  EXPECT_EQ(fonts::countInstalledFonts(m.values), 0u);
  std::vector<fonts::FontTableRecord> table;
  EXPECT_TRUE(fonts::scanInstalledFonts(table, m.source()));  // no scan, no failure message
  EXPECT_TRUE(table.empty());
}

TEST(FontTableRegistry, ConfigurationLinesComeFirstAndAliasesAfter) {
  Machine m;
  m.values = {value("Arial (TrueType)", "ARIAL.TTF"), value("Plain (TrueType)", "PLAIN.TTF"),
              value("Nameless (TrueType)", "NONAME1.TTF"), value("Nameless Too (TrueType)", "NONAME2.TTF")};
  m.names = {{"Arial", "Helvetica"}, {"Plain", "PlainPS"}, {"Nameless", ""}, {"Nameless Too", ""}};
  m.files = {"C:\\WINDOWS\\FONTS\\ARIAL.TTF", "C:\\WINDOWS\\FONTS\\PLAIN.TTF", "C:\\WINDOWS\\FONTS\\NONAME1.TTF",
             "C:\\WINDOWS\\FONTS\\NONAME2.TTF", "C:\\X\\HELV.TTF"};
  env::Config cfg;
  cfg.fontLines = {{"truetypefonts", "Helvetica", "C:\\X\\HELV.TTF"}};
  cfg.aliasLines = {{"psalias", "Plain", "PlainPS"}};
  auto table = fonts::buildFontTable(
      cfg, [&](const std::string& f) { return m.files.count(f) > 0; },
      [&](std::vector<fonts::FontTableRecord>& t) { fonts::scanInstalledFonts(t, m.source()); });
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].file, "C:\\X\\HELV.TTF");  // the configuration's file for the same name
  EXPECT_EQ(table[1].name, "PlainPS");
  EXPECT_EQ(table[1].alias, "Plain");  // aliases reach registry records too
  EXPECT_EQ(table[2].name, "");        // faces without a name share one record: the later path
  EXPECT_EQ(table[2].file, "C:\\WINDOWS\\FONTS\\NONAME2.TTF");
}
