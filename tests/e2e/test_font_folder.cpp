// The standard names served from the font folder of a fresh root: the
// Type 1 files installed for the families without a TrueType file define
// themselves in dictionaries of fixed capacity, and a job's reencoding of
// them (the a2ps prologue: "length 5 add dict") still has room.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/run_qvox.h"

namespace {

bool type1FontsInstalled() { return std::filesystem::exists("/usr/share/fonts/type1/urw-base35"); }

// The reencoding procedure of a2ps: every entry but FID, a new Encoding and
// five more keys, then definefont.
const std::string kReencode = R"(
/reencode { dup length 5 add dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall
  /Encoding exch def /FontBBox load aload pop FontMatrix transform /Ascent exch def pop
  FontMatrix transform /Descent exch def pop /FontHeight Ascent Descent sub def
  /UnderlinePosition 1 def /UnderlineThickness 1 def currentdict end } def
)";

}  // namespace

TEST(FontFolder, Type1FilesDefineThemselvesWithRoomForTheirIdentifier) {
  if (!type1FontsInstalled()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  // Symbol and ZapfDingbats define UniqueID besides the keys their "10 dict" counts.
  const std::string job = kReencode + R"(
/Symbol findfont dup /FontType get = /FontName get =
/ZapfDingbats findfont /FontName get =
/fSymbol StandardEncoding /Symbol findfont reencode definefont /FontType get =
)";
  EXPECT_EQ(qvtest::ps(job), "1\nSymbol\nZapfDingbats\n1\n");
}
