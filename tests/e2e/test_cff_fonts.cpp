// Compact fonts at language level 2: a font set of the free URW fonts read
// by StartData draws as its Type 1 twin does, and damaged sets end in
// invalidfont while the next job still prints.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/page_pixels.h"
#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::runQvox;

const std::vector<std::string> kLevel2 = {"--language-level", "2"};
const char* kOtf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const char* kT1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t be(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return v;
}

// The compact font set inside an OpenType file.
std::string cffTable(const std::string& otf) {
  for (uint32_t i = 0; i < be(otf, 4, 2); ++i) {
    const size_t rec = 12 + 16 * size_t(i);
    if (otf.compare(rec, 4, "CFF ") == 0) return otf.substr(be(otf, rec + 8, 4), be(otf, rec + 12, 4));
  }
  return {};
}

std::string startData(const std::string& set) {
  return "/NimbusSans-Regular " + std::to_string(set.size()) + " StartData " + set + "\n";
}

const char* kText = "/NimbusSans-Regular findfont 40 scalefont setfont 72 600 moveto (Hamburgefonstiv Qz&) show\n";

class CffFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kOtf) || !std::filesystem::exists(kT1))
      GTEST_SKIP() << "fonts-urw-base35 is not installed";
    set_ = cffTable(readFile(kOtf));
    ASSERT_FALSE(set_.empty());
  }
  std::string set_;
};

// The same outlines as FontType 2 and as Type 1: the ink agrees within a
// few per cent (the hints differ) and lies in the same place.
TEST_F(CffFonts, StartDataFontDrawsAsItsType1Twin) {
  std::string out;
  const qvtest::Page cff = qvtest::renderPage(startData(set_) + kText +
                                                  "/NimbusSans-Regular findfont dup /FontType get = "
                                                  "/CharStrings get /Aacute known =\n",
                                              &out, kLevel2);
  EXPECT_EQ(out, "2\ntrue\n");
  const qvtest::Page t1 = qvtest::renderPage(readFile(kT1) + kText, nullptr, kLevel2);
  const int a = cff.count(), b = t1.count();
  ASSERT_GT(b, 5000);
  EXPECT_NEAR(double(a) / b, 1.0, 0.04) << a << " vs " << b;
  // Ink in the same bands: the text line and nothing far from it.
  const int w = cff.width;
  for (const auto& [y0, y1] : {std::pair{0, 2000}, std::pair{2000, 2600}, std::pair{2600, cff.height}})
    EXPECT_NEAR(cff.count(0, y0, w, y1), t1.count(0, y0, w, y1), 0.04 * b + 1) << y0;
}

// Damaged sets: invalidfont, and the next job in the same process prints.
TEST_F(CffFonts, DamagedSetsAreInvalidFont) {
  // Cut in half: the charstrings INDEX and its offsets lie past the data.
  const std::string past = set_.substr(0, set_.size() / 2);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a count past the end of the file", "/X 100000 StartData " + set_.substr(0, 1000)},
      {"an INDEX past the data", startData(past)},
      {"no font set at all", "/X 8 StartData 12345678\n"},
  };
  for (const auto& [what, job] : cases) {
    const auto r =
        qvtest::runQvoxJobs({job, "(next) = 72 72 moveto 100 0 rlineto 0 100 rlineto fill showpage\n"}, {}, kLevel2);
    EXPECT_EQ(r.out.substr(0, 24), "[invalidfont]StartData]\n") << what << ": " << r.out;
    EXPECT_NE(r.out.find("next\n"), std::string::npos) << what;
  }
}

TEST(CffFontsLevel1, StartDataDoesNotExist) {
  EXPECT_EQ(runQvox("/StartData where { pop (yes) } { (no) } ifelse =\n").out, "no\n");
}

}  // namespace
