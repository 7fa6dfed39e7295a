/*
 * Tests for path translation between Windows-style names and the host tree under a root. mapPath
 * turns a drive letter into a drive_<letter> folder and matches each later part without regard to
 * case, returning the host path and whether it exists. toWindowsPath and windowsJoin go the other
 * way. liesInside checks containment after following links. takeRootOption and chooseRoot choose
 * the root from the command line, the environment or a default under the home folder.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/root.h"
#include "test_root.h"

namespace fs = std::filesystem;
using namespace platform;
using platform_test::TempRoot;

namespace {

// This creates the parent folders and a one-byte file, so the case-insensitive lookup has real
// entries to match.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

}  // namespace

TEST(Paths, WindowsPathsResolveWithoutRegardToCase) {
  TempRoot t;
  const fs::path c = t.dir() / "drive_c";
  touch(c / "WINDOWS" / "QVDrv.ini");
  touch(c / "DRAVIK20" / "error.msg");
  touch(c / "WINDOWS" / "FONTS" / "ARIAL.TTF");
  touch(t.dir() / "drive_d" / "Jobs" / "page.ps");

  struct Case {
    const char* windows;
    fs::path expected;
    bool exists;
  };
  // Paths without a drive letter go to C. Forward slashes work as separators, repeated separators
  // and "." parts are dropped, and ".." removes the part before it.
  const Case cases[] = {
      {"C:\\WINDOWS\\QVDrv.ini", c / "WINDOWS" / "QVDrv.ini", true},
      {"c:\\windows\\qvdrv.INI", c / "WINDOWS" / "QVDrv.ini", true},
      {"C:/Windows/Fonts/arial.ttf", c / "WINDOWS" / "FONTS" / "ARIAL.TTF", true},
      {"\\DRAVIK20\\ERROR.MSG", c / "DRAVIK20" / "error.msg", true},
      {"C:\\DRAVIK20\\\\.\\error.msg", c / "DRAVIK20" / "error.msg", true},
      {"d:\\JOBS\\Page.PS", t.dir() / "drive_d" / "Jobs" / "page.ps", true},
      // Missing parts keep their spelling after the part that was found.
      {"C:\\windows\\New Folder\\X.INI", c / "WINDOWS" / "New Folder" / "X.INI", false},
      // ".." stops at the drive folder: no way out of the root.
      {"C:\\..\\..\\..\\etc\\passwd", c / "etc" / "passwd", false},
      {"C:\\WINDOWS\\..\\DRAVIK20\\error.msg", c / "DRAVIK20" / "error.msg", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.windows);
    // mapPath returns an optional holding the mapped host path and an exists flag.
    auto mapped = mapPath(t.root(), k.windows);
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(mapped->path, k.expected);
    EXPECT_EQ(mapped->exists, k.exists);
  }
}

TEST(Paths, ExactSpellingWinsAmongCaseVariants) {
  TempRoot t;
  touch(t.dir() / "drive_c" / "a.txt");
  touch(t.dir() / "drive_c" / "A.txt");
  // When folder entries differ only in case, an exact spelling is taken first.
  EXPECT_EQ(mapPath(t.root(), "C:\\A.txt")->path, t.dir() / "drive_c" / "A.txt");
  EXPECT_EQ(mapPath(t.root(), "C:\\a.txt")->path, t.dir() / "drive_c" / "a.txt");
  // With no exact match, the first in byte order wins: 'A' (0x41) sorts before 'a' (0x61).
  EXPECT_EQ(mapPath(t.root(), "C:\\a.TXT")->path, t.dir() / "drive_c" / "A.txt");  // first in byte order
}

TEST(Paths, LinuxPathsAndNonFilePaths) {
  TempRoot t;
  // A name starting with '/' is taken as a host path and left unchanged.
  auto linuxPath = mapPath(t.root(), "/tmp");
  ASSERT_TRUE(linuxPath);
  EXPECT_EQ(linuxPath->path, fs::path("/tmp"));
  EXPECT_TRUE(linuxPath->exists);

  // A device name, a network share and the empty string each give no value, and they fill the
  // error text.
  for (const char* bad : {"\\\\.\\qvh.vxd", "\\\\server\\share\\x", ""}) {
    std::string error;
    EXPECT_FALSE(mapPath(t.root(), bad, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST(Paths, WindowsSpellingOfHostPaths) {
  TempRoot t;
  EXPECT_EQ(toWindowsPath(t.root(), t.dir() / "drive_c" / "DRAVIK20" / "QVOX32.EXE"), "C:\\DRAVIK20\\QVOX32.EXE");
  // The drive folder itself becomes "C:\", and a host path outside the root is returned in its
  // host spelling.
  EXPECT_EQ(toWindowsPath(t.root(), t.dir() / "drive_c"), "C:\\");
  EXPECT_EQ(toWindowsPath(t.root(), "/usr/share/x"), "/usr/share/x");
  // windowsJoin puts exactly one backslash between the parts, whether the left part ends with one
  // or the right part starts with one.
  EXPECT_EQ(windowsJoin("C:\\DRAVIK20\\", "error.msg"), "C:\\DRAVIK20\\error.msg");
  EXPECT_EQ(windowsJoin("C:\\WINDOWS", "\\QVDrv.ini"), "C:\\WINDOWS\\QVDrv.ini");
}

TEST(Paths, LiesInsideSeesThroughLinks) {
  TempRoot t;
  fs::create_directories(t.dir() / "drive_c");
  fs::create_directories(t.base() / "outside");
  // This link inside drive_c points to a folder outside the root.
  fs::create_directory_symlink(t.base() / "outside", t.dir() / "drive_c" / "escape");
  // A path whose last parts do not exist yet still counts as inside when the existing part is
  // inside.
  EXPECT_TRUE(liesInside(t.dir(), t.dir() / "drive_c" / "new" / "file"));
  EXPECT_FALSE(liesInside(t.dir(), t.dir() / "drive_c" / "escape" / "file"));
  // A sibling of the root folder does not lie inside it, even though it sits next to the root.
  EXPECT_FALSE(liesInside(t.dir(), t.base() / "rootx"));
}

TEST(Root, OptionThenEnvironmentThenDefault) {
  std::vector<std::string> args{"post", "--root", "/r/one", "X"};
  std::string error;
  // takeRootOption removes "--root" and its value from the arguments. It accepts both the two-word
  // form and the "=" form.
  auto option = takeRootOption(args, &error);
  EXPECT_EQ(option, std::optional<std::string>("/r/one"));
  EXPECT_EQ(args, (std::vector<std::string>{"post", "X"}));
  std::vector<std::string> args2{"--root=/r/two"};
  EXPECT_EQ(takeRootOption(args2, &error), std::optional<std::string>("/r/two"));
  std::vector<std::string> args3{"status", "--root"};
  error.clear();
  // A trailing "--root" with no value fills the error instead.
  takeRootOption(args3, &error);
  EXPECT_FALSE(error.empty());

  ::setenv("QV_ROOT", "/r/env", 1);
  // An explicit root beats QV_ROOT. Without one, QV_ROOT is used, then XDG_DATA_HOME plus "qvox",
  // then HOME/.local/share/qvox.
  EXPECT_EQ(chooseRoot(std::string("/r/one")).dir, fs::path("/r/one"));
  EXPECT_EQ(chooseRoot(std::nullopt).dir, fs::path("/r/env"));
  ::unsetenv("QV_ROOT");
  ::setenv("XDG_DATA_HOME", "/r/xdg", 1);
  EXPECT_EQ(chooseRoot(std::nullopt).dir, fs::path("/r/xdg/qvox"));
  ::unsetenv("XDG_DATA_HOME");
  // HOME is saved and restored so that later tests in this process see the original environment.
  const char* oldHome = std::getenv("HOME");
  std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", "/r/home", 1);
  EXPECT_EQ(chooseRoot(std::nullopt).dir, fs::path("/r/home/.local/share/qvox"));
  if (oldHome)
    ::setenv("HOME", savedHome.c_str(), 1);
  else
    ::unsetenv("HOME");
  // A relative root is made absolute, so that children agree on it after a cd.
  EXPECT_TRUE(chooseRoot(std::string("rel/root")).dir.is_absolute());
}
