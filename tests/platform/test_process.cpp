/*
 * Tests for starting processes. splitCommandLine splits one command string into arguments using
 * Windows quoting rules. startProcess maps the program name, either a Windows path under the root
 * or a host path, and starts it with SpawnOptions such as a file descriptor for standard input. It
 * returns a handle whose wait, running and terminate methods control the child.
 */
#include <unistd.h>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "test_root.h"

namespace fs = std::filesystem;
using namespace platform;
using platform_test::TempRoot;

TEST(Process, CommandLinesSplitAsWindowsDoes) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  // Quotes group spaces into one argument, and \" inside quotes is a literal quote. Backslashes
  // that are not before a quote stay as they are, as in c\\d. In x a\\"b c", the two backslashes
  // before the quote become one and the quote starts a quoted run, which gives a\b c.
  const Case cases[] = {
      {"C:\\DRAVIK20\\QVOX32.EXE", {"C:\\DRAVIK20\\QVOX32.EXE"}},
      {"  \"C:\\Program Files\\Q.EXE\"  -a  b ", {"C:\\Program Files\\Q.EXE", "-a", "b"}},
      {"x \"a \\\"q\\\" b\" c\\\\d", {"x", "a \"q\" b", "c\\\\d"}},
      {"x a\\\\\"b c\"", {"x", "a\\b c"}},
      {"", {}},
  };
  for (const auto& k : cases) EXPECT_EQ(splitCommandLine(k.line), k.args) << k.line;
}

TEST(Process, StartsAnInstalledProgramWithAPipeAsStandardInput) {
  TempRoot t;
  const fs::path install = t.dir() / "drive_c" / "DRAVIK20";
  fs::create_directories(install);
  // The installed program is a symlink to the built test program, so starting it by its Windows
  // name runs that program.
  fs::create_symlink(platform_test::binProgram("qv_platform_peer"), install / "QVOX32.EXE");
  const fs::path out = t.base() / "got.txt";

  Pipe pipe;
  std::string error;
  ASSERT_TRUE(createPipe(pipe, &error)) << error;
  SpawnOptions options;
  options.stdinFd = pipe.readFd;
  // The lowercase name still finds the installed file, because mapping ignores case. The quoted
  // host path of the output file reaches the child as one argument.
  auto child = startProcess(t.root(), "c:\\dravik20\\qvox32.exe catstdin \"" + out.string() + "\"", options, &error);
  ASSERT_TRUE(child) << error;
  closeFd(pipe.readFd);  // the child holds its own copy
  const std::string job = "%!PS\n/Helvetica findfont\n";
  ASSERT_EQ(::write(pipe.writeFd, job.data(), job.size()), static_cast<ssize_t>(job.size()));
  closeFd(pipe.writeFd);  // end of input: the child holds no write end, so it sees it
  EXPECT_EQ(child->wait(), 0);
  EXPECT_FALSE(child->running());
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  // The child writes what it read, then "|" and its root folder, which shows that it works on the
  // same root as the parent.
  EXPECT_EQ(ss.str(), job + "|" + t.dir().string());  // and it works on the same root
}

TEST(Process, MissingProgramsAndEndingAProcess) {
  TempRoot t;
  std::string error;
  EXPECT_FALSE(startProcess(t.root(), "C:\\DRAVIK20\\QVOX32.EXE", {}, &error));
  // The error names the Windows path that could not be found.
  EXPECT_NE(error.find("program not installed: C:\\DRAVIK20\\QVOX32.EXE"), std::string::npos);
  // A blank command line and a device name also fail without starting anything.
  EXPECT_FALSE(startProcess(t.root(), "   ", {}, &error));
  EXPECT_FALSE(startProcess(t.root(), "\\\\.\\qvh.vxd", {}, &error));

  auto sleeper = startProcess(t.root(), "/bin/sleep 60", {}, &error);
  ASSERT_TRUE(sleeper) << error;
  EXPECT_TRUE(sleeper->running());
  // terminate ends the child, and running is false right after it returns.
  EXPECT_TRUE(sleeper->terminate());
  EXPECT_FALSE(sleeper->running());
  // The status follows the shell convention for a signal: 128 plus the number of SIGTERM, which is
  // 15, gives 143.
  EXPECT_EQ(sleeper->wait(), 128 + 15);
}
