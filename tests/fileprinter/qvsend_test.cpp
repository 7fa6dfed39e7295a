// qvsend end to end through the spooler's raw-document calls: the documents it leaves in the
// spool folder, its messages, Ctrl-C, the recent-file list, and a fresh machine.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/ini.h"
#include "spooler/spool_store.h"
#include "spooler/spooler.h"
#include "tests/platform/test_root.h"

namespace fs = std::filesystem;
namespace sp = platform::spooler;
using platform_test::TempRoot;

// Declared so posix_spawn can pass the test's own environment, including the QV_SPOOLER value set
// in SetUp, on to the child.
extern "C" char** environ;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets its own TempRoot, so the spool folder and the profile start empty and the counts
// checked below are cumulative only within one test.
class QvSend : public ::testing::Test {
 protected:
  // No spooler service runs: a queued document stays in the spool folder to be looked at.
  void SetUp() override { ::setenv("QV_SPOOLER", "/bin/true", 1); }
  // Unset again so later tests in the same process do not inherit it.
  void TearDown() override { ::unsetenv("QV_SPOOLER"); }

  // Runs qvsend on this test's root with stdin from /dev/null, so a run without file arguments
  // finds no input to wait on, and with stderr merged into the captured text. The returned value
  // is what runCapture reports; the tests compare it with exit codes 0, 1, 2 and 130.
  int qvsend(const std::string& args, std::string* out = nullptr) {
    int status = -1;
    std::string text =
        platform_test::runCapture(platform_test::quoted(platform_test::binProgram("qvsend")) + " --root " +
                                      platform_test::quoted(tmp.dir()) + " " + args + " </dev/null 2>&1",
                                  &status);
    if (out) *out = text;
    return status;
  }
  // Returns the full path, so output checks match on the file name alone, as in "Printing a.ps".
  fs::path write(const std::string& name, const std::string& data) {
    const fs::path p = tmp.base() / name;
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }
  // The documents in the spool folder: (port, data) of each queued one.
  std::vector<std::pair<std::string, std::string>> queued() {
    std::vector<std::pair<std::string, std::string>> out;
    // Results keep the order listJobs gives; tests index them by that order, such as docs[2] to
    // docs[4] being the three copies sent last.
    for (uint32_t id : sp::listJobs(tmp.root())) {
      auto job = sp::getJob(tmp.root(), id);
      if (job && job->state == sp::JobState::queued)
        out.emplace_back(job->port, slurp(sp::spoolDataFile(tmp.root(), id)));
    }
    return out;
  }
  // Counts .SPL data files directly, so a data file left behind without a queued job is still
  // caught. The error_code form makes a missing spool folder count as zero instead of throwing.
  size_t spoolFiles() {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sp::spoolDir(tmp.root()), ec)) n += e.path().extension() == ".SPL";
    return n;
  }
  TempRoot tmp;
};

}  // namespace

TEST_F(QvSend, PostScriptAndPclFilesGoUnchangedToTheirPrinters) {
  const std::string ps = "%!PS\n/Times-Roman findfont 12 scalefont setfont 72 720 moveto (QV) show showpage\n";
  const std::string pcl =
      "\x1b"
      "E\x1b&l0OHello\r\n\x0c\x1b"
      "E";
  std::string out;
  // Two files in one run: each goes to the printer for its kind, PostScript to DKS: and PCL to
  // DKCL:, and the data must arrive byte for byte.
  ASSERT_EQ(qvsend(platform_test::quoted(write("a.ps", ps)) + " " + platform_test::quoted(write("b.pcl", pcl)), &out),
            0)
      << out;
  const std::vector<std::pair<std::string, std::string>> want = {{"DKS:", ps}, {"DKCL:", pcl}};
  EXPECT_EQ(queued(), want);
  EXPECT_NE(out.find("Printing a.ps on DKS: on the Dravik 2.0 PostScript"), std::string::npos) << out;
  // A chosen printer and copies.
  ASSERT_EQ(qvsend("--printer 'dravik 2.0 pcl' --copies 3 " + platform_test::quoted(write("c.ps", ps)), &out), 0)
      << out;
  // Two documents from the first run plus three copies: each copy is its own job on DKCL:, with
  // the PostScript data unchanged, so --printer overrides the choice by kind.
  auto docs = queued();
  ASSERT_EQ(docs.size(), 5u);
  for (size_t i = 2; i < 5; ++i) EXPECT_EQ(docs[i], std::make_pair(std::string("DKCL:"), ps));
}

// The cases run in order against one spool, so the queued column is a running total: 0 until the
// two-copy run makes it 2, and the "--" run makes it 3. Usage errors exit with 2 and queue nothing
// even when a valid file is named.
TEST_F(QvSend, CommandLine) {
  const std::string ps = platform_test::quoted(write("o.ps", "%!PS\nshowpage\n"));
  struct Case {
    std::string args;
    int status;
    const char* output;  // a part of what the program writes
    size_t queued;       // documents queued by then
  } cases[] = {
      {"--help", 0, "usage: qvsend", 0},
      {"-h", 0, "usage: qvsend", 0},
      {"--version", 0, "QV Send Version 1.0", 0},
      {"--bogus " + ps, 2, "qvsend: unknown option --bogus", 0},
      {"-x " + ps, 2, "qvsend: unknown option -x", 0},
      {ps + " --copies", 2, "qvsend: --copies needs a value", 0},
      {"--copies 0 " + ps, 2, "--copies takes a number from 1 to 999", 0},
      {"--copies 1000 " + ps, 2, "--copies takes a number from 1 to 999", 0},
      {"--copies 2x " + ps, 2, "--copies takes a number from 1 to 999", 0},
      {"--printers", 0, "Dravik 2.0 PostScript\tDKS:", 0},
      // Options after the file, and the --opt=value form.
      {ps + " --copies=2 --printer='dravik 2.0 pcl'", 0, "on DKCL:", 2},
      {"-- " + ps, 0, "on DKS:", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    EXPECT_EQ(qvsend(c.args, &out), c.status) << out;
    EXPECT_NE(out.find(c.output), std::string::npos) << out;
    EXPECT_EQ(queued().size(), c.queued);
  }
}

// Failures to open a file or a printer exit with 1, unlike usage errors. spoolFiles checks that no
// partial data file is left behind.
TEST_F(QvSend, FailuresGiveTheirMessageAndPrintNothing) {
  const fs::path folder = tmp.base() / "a-folder";
  fs::create_directories(folder);
  struct Case {
    const char* what;
    std::string args;
    std::string message;
  } cases[] = {
      {"missing file", platform_test::quoted(tmp.base() / "missing.ps"), "QV Send: Cannot open file."},
      {"a folder", platform_test::quoted(folder), "QV Send: Cannot open file."},
      {"no such printer", "--printer 'No Such Printer' " + platform_test::quoted(write("x.ps", "%!\n")),
       "QV Send: Cannot open printer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(qvsend(c.args, &out), 1) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(spoolFiles(), 0u);
  }
  // A process running as root can read a file whatever its mode bits, so the unreadable-file case
  // can only fail as expected for other users.
  if (::geteuid() != 0) {  // the owner of every file reads it anyway
    const fs::path locked = write("locked.ps", "%!\n");
    fs::permissions(locked, fs::perms::none);
    std::string out;
    EXPECT_EQ(qvsend(platform_test::quoted(locked), &out), 1);
    EXPECT_NE(out.find("QV Send: Cannot open file."), std::string::npos) << out;
    EXPECT_TRUE(queued().empty());
  }
  // A failing file does not stop the ones after it.
  std::string out;
  // The missing file comes first, yet the valid one after it is still queued. The exit status is 1
  // because one file failed.
  EXPECT_EQ(
      qvsend(platform_test::quoted(tmp.base() / "missing.ps") + " " + platform_test::quoted(write("y.ps", "%!\n")),
             &out),
      1);
  EXPECT_EQ(queued().size(), 1u);
}

TEST_F(QvSend, CtrlCHalfWayLeavesNoDocument) {
  // An endless file: only Cancel ends it.
  const std::string program = platform_test::binProgram("qvsend").string(), root = "--root=" + tmp.dir().string();
  // /dev/zero never ends, so the program is still sending when the signal comes. It is spawned
  // directly rather than through a shell, so pid is qvsend itself and SIGINT reaches it.
  std::vector<std::string> args{program, root, "--printer", "Dravik 2.0 PostScript", "/dev/zero"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stderr goes into the pipe and its copy of the read end is closed. With the
  // parent's write end closed too, read returns 0 once the child exits.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string err;
  char buf[256];
  // Waits for the progress line, so the signal is known to arrive mid-send. An EOF or read error
  // breaks out, so a child that dies early cannot hang the test.
  while (err.find("bytes sent") == std::string::npos) {
    const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    if (n <= 0) break;
    err.append(buf, size_t(n));
  }
  ASSERT_NE(err.find("bytes sent"), std::string::npos) << err;
  ::kill(pid, SIGINT);
  ssize_t n;
  while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) err.append(buf, size_t(n));
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << err;
  // 130 is 128 plus SIGINT's number 2. The program must catch the signal and exit with that code,
  // since WIFEXITED above rules out a death by signal. The cancelled job must leave neither a
  // queued job nor a data file.
  EXPECT_EQ(WEXITSTATUS(status), 130) << err;
  EXPECT_NE(err.find("printing cancelled"), std::string::npos) << err;
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(spoolFiles(), 0u);
}

TEST_F(QvSend, RecentFileListKeepsTheLastFour) {
  std::vector<std::string> names;
  for (int i = 1; i <= 5; ++i) names.push_back(write("f" + std::to_string(i) + ".ps", "%!\n").string());
  for (const auto& n : names) ASSERT_EQ(qvsend(platform_test::quoted(n)), 0);
  ASSERT_EQ(qvsend(platform_test::quoted(names[2])), 0);  // moves to the top
  platform::Profile profile(tmp.root());
  // The list is kept newest first and holds four entries. After f1 to f5 it reads f5, f4, f3, f2.
  // Printing f3 again moves it to the top, giving f3, f5, f4, f2, and f1 falls off.
  const std::vector<std::string> want = {names[2], names[4], names[3], names[1]};
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(profile.getString("QVSEND.INI", "Recent File List", "File" + std::to_string(i + 1)), want[i]);
  EXPECT_EQ(profile.getString("QVSEND.INI", "Recent File List", "File5", "none"), "none");
  // The menu: recent file 2 printed, About, Exit.
  std::string out;
  // With no file argument the program reads menu choices from stdin. "2" prints recent entry 2,
  // which is f5, "a" shows About with the version, and "x" exits.
  const fs::path input = write("menu.txt", "2\na\nx\n");
  int status = -1;
  out = platform_test::runCapture(platform_test::quoted(platform_test::binProgram("qvsend")) + " --root " +
                                      platform_test::quoted(tmp.dir()) + " < " + platform_test::quoted(input) + " 2>&1",
                                  &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("QV Send Version 1.0"), std::string::npos) << out;
  EXPECT_NE(out.find("Printing f5.ps"), std::string::npos) << out;
}

TEST_F(QvSend, FreshMachineSetupThenPrint) {
  int status = -1;
  // setup runs unattended on an empty root. The print that follows expects it to have installed
  // the PostScript printer on DKS:.
  std::string out = platform_test::runCapture(platform_test::quoted(platform_test::binProgram("setup")) + " --root " +
                                                  platform_test::quoted(tmp.dir()) + " --unattended 2>&1",
                                              &status);
  ASSERT_EQ(status, 0) << out;
  ASSERT_EQ(qvsend(platform_test::quoted(write("doc.ps", "%!\nshowpage\n")), &out), 0) << out;
  const std::vector<std::pair<std::string, std::string>> want = {{"DKS:", "%!\nshowpage\n"}};
  EXPECT_EQ(queued(), want);
}
