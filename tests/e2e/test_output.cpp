// The program prints through the simulated printer: faults set in the
// root's simulation settings reach the user as questions, and the answers
// decide whether the page comes out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_qvox.h"

namespace {

namespace fs = std::filesystem;

// mkdtemp fills in the XXXXXX of the pattern in place, giving a fresh directory; the destructor
// removes it with its contents, and removal errors go into ec instead of throwing.
struct TempDir {
  fs::path dir;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qve2e-out-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Sorted, to compare with the expected list in order; a missing directory gives an empty list,
// since the error_code iterator sets ec rather than throwing.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A missing file reads as empty, so the log checks fail instead of throwing.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Output, FaultsOfTheSimulatedPrinterAreAskedAbout) {
  struct Case {
    std::string faults, answers;
    std::vector<std::string> printed;
    std::string question;  // part of the message box's text
  };
  const Case cases[] = {
      {"PaperOut=1", "retry", {"page-0001.png"}, "out of paper"},
      {"PaperOut=1", "cancel", {}, "out of paper"},
      {"FailedTransfer=1", "retry", {"page-0001.png"}, "not printed correctly"},
      {"CommandTimeout=2", "retry", {"page-0001.png"}, "does not answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults + " " + c.answers);
    TempDir t;
    // The faults go in a [Faults] section of simulation.ini in the directory passed as --root.
    fs::create_directories(t.dir / "root");
    std::ofstream(t.dir / "root" / "simulation.ini") << "[Faults]\n" << c.faults << "\n";
    ::setenv("QV_ANSWERS", c.answers.c_str(), 1);
    qvtest::RunResult r = qvtest::runQvox("0 0 moveto 72 0 rlineto 0 72 rlineto fill showpage\n",
                                          {"--root", (t.dir / "root").string(), "--out", (t.dir / "out").string()});
    ::unsetenv("QV_ANSWERS");
    // Status 0 is expected even when the answer cancels the page; only the out listing shows
    // whether it printed.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing(t.dir / "out"), c.printed);
    // Both the question and the answer given must appear in messages.log under root/run.
    const std::string log = slurp(t.dir / "root" / "run" / "messages.log");
    EXPECT_NE(log.find(c.question), std::string::npos) << log;
    EXPECT_NE(log.find(c.answers), std::string::npos) << log;
  }
}

}  // namespace
