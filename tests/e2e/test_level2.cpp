// The PostScript language at level 2 (qvox32 --language-level 2 or the
// root's languagelevel=2), and the level-1 machine staying exact beside it.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::PsCase;
using qvtest::runQvox;

const std::vector<std::string> kLevel2 = {"--language-level", "2"};

std::string ps2(const std::string& input) { return runQvox(input, kLevel2).out; }
std::string caught2(const std::string& body) {
  return ps2("{ " + body + " } stopped { $error /errorname get = } { (no error) = } ifelse");
}

// A root of its own, for the setting as qvctl and qvox32 see it.
class LevelRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qvlevel-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
    ASSERT_EQ(qvctl("provision >/dev/null 2>&1"), 0);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  int qvctl(const std::string& rest) {
    const std::string cmd = std::string(std::getenv("QV_BIN")) + "/qvctl --root " + root_ + " " + rest;
    return WEXITSTATUS(std::system(cmd.c_str()));
  }
  std::string run(const std::string& input, std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--root", root_});
    return runQvox(input, args).out;
  }
  std::string root_;
};

constexpr const char* kLevelProbe = "/languagelevel where { pop languagelevel = } { (level 1) = } ifelse";

TEST_F(LevelRoot, FreshRootIsLevel1AndQvctlSetsLevel2) {
  EXPECT_EQ(run(kLevelProbe), "level 1\n");
  EXPECT_EQ(run(kLevelProbe, kLevel2), "2\n");  // the option, for one run
  EXPECT_EQ(run(kLevelProbe), "level 1\n");
  ASSERT_EQ(qvctl("language-level 2"), 0);
  EXPECT_EQ(run(kLevelProbe), "2\n");
  EXPECT_EQ(run(kLevelProbe, {"--language-level", "1"}), "level 1\n");
  EXPECT_EQ(qvctl("language-level 3 2>/dev/null"), 2);
}

TEST(Level2, OptionTakesOnlyLevelsOneAndTwo) {
  auto r = runQvox("", {"--language-level", "3"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--language-level takes 1 or 2"), std::string::npos) << r.err;
}

}  // namespace
