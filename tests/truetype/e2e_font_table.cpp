// The installed TrueType fonts of the registry reach findfont under their
// own PostScript names: the faces the provisioning installs, and faces a
// test adds to the registry file of a root (a bare file name in the font
// folder, and a full path elsewhere).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/font_data.h"
#include "platform/registry.h"
#include "tests/e2e/run_qvox.h"
#include "tests/truetype/sfnt_builder.h"

namespace {

namespace fs = std::filesystem;

class InstalledFaces : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qv_installed_XXXXXX";
    base_ = mkdtemp(dir) ? dir : "";
    ASSERT_FALSE(base_.empty());
    qvtest::runQvoxJobsIn(root(), {"-"});  // provisions the root
  }
  void TearDown() override { fs::remove_all(base_); }

  std::string root() const { return base_ + "/root"; }

  // Writes a one-glyph font named psName to the host path and registers
  // "<face> (TrueType)" = data.
  void install(const std::string& psName, const std::string& hostPath, const std::string& face,
               const std::string& data) {
    ttest::FontRecipe f;
    f.glyphs = {{}, ttest::glyfSimple({{ttest::rect(0, 0, 500, 500)}, {}})};
    f.cmap = {{65, 1}};
    f.names = {".notdef", "A"};
    f.psName = psName;
    const auto bytes = ttest::buildFont(f);
    fs::create_directories(fs::path(hostPath).parent_path());
    std::ofstream(hostPath, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    platform::Registry reg = platform::Registry::forRoot(platform::Root{root()});
    platform::RegKey key;
    ASSERT_EQ(reg.openKey(platform::kInstalledFontsKey, key), platform::RegResult::ok);
    ASSERT_EQ(reg.setString(key, face + std::string(platform::kTruetypeSuffix), data), platform::RegResult::ok);
  }

  qvtest::RunResult run(const std::string& job) const { return qvtest::runQvoxJobsIn(root(), {"-"}, job); }

 private:
  std::string base_;
};

}  // namespace

TEST_F(InstalledFaces, ProvisionedFacesAnswerToTheirOwnNames) {
  if (!fs::exists("/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf"))
    GTEST_SKIP() << "fonts-liberation is not installed";
  auto r =
      run("/LiberationSerif findfont dup /FontType get = /FontName get =\n"
          "/liberationsans-bold findfont /FontName get =\n");
  EXPECT_EQ(r.out, "42\nLiberationSerif\nliberationsans-bold\n");
}

TEST_F(InstalledFaces, RegistryEntriesBecomeFontsUnderTheirPostScriptNames) {
  install("TestFont", root() + "/drive_c/WINDOWS/FONTS/TESTFACE.TTF", "Test Face", "TESTFACE.TTF");
  install("OtherTest", root() + "/drive_c/OWN/OTHER.TTF", "Other Face", "C:\\OWN\\OTHER.TTF");
  // A face whose file is gone: the scan says so on the console, the others stay.
  install("GoneFont", root() + "/drive_c/WINDOWS/FONTS/GONE.TTF", "Gone Face", "GONE.TTF");
  fs::remove(root() + "/drive_c/WINDOWS/FONTS/GONE.TTF");
  auto r =
      run("/TestFont findfont /FontName get = /OtherTest findfont dup /FontType get = /FontName get =\n"
          "/GoneFont findfont /FontName get =\n");
  EXPECT_EQ(r.out, "TestFont\n42\nOtherTest\nCourier\n");  // GoneFont is substituted
}
