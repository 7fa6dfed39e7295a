// Running the spooler, the backend and the control command in a temporary root of their own.
// A SpoolRoot stops the spooler service and ends every process that works on its root when it
// goes, so no test leaves a process behind, and it can tell which processes still do.
#pragma once

#include <string>
#include <vector>

#include "platform/root.h"

namespace spooltest {

struct Run {
  int status = -1;
  std::string out, err;
};

std::string bin(const std::string& program);
std::string slurp(const std::string& path);

class SpoolRoot {
 public:
  SpoolRoot();
  ~SpoolRoot();
  SpoolRoot(const SpoolRoot&) = delete;
  SpoolRoot& operator=(const SpoolRoot&) = delete;

  const platform::Root& root() const { return root_; }
  const std::string& dir() const { return dir_; }  // the scratch folder around the root
  std::string file(const std::string& name, const std::string& bytes) const;

  // Runs a program of the build with --root ROOT first (unless noRoot), standard input from
  // `input` (a file; empty: /dev/null), extra environment entries after the test's own.
  Run run(const std::string& program, const std::vector<std::string>& words, const std::vector<std::string>& env = {},
          const std::string& input = "", bool noRoot = false) const;

  // Sets "QVOX Command Line" (provisions the root first).
  void setCommandLine(const std::string& command) const;
  // Makes the fake host the interpreter of this root.
  void useFakeHost() const;

  // Processes other than this test whose environment names this root.
  std::vector<long> processes() const;
  // Waits (bounded) until no process works on the root; true when none does.
  bool waitNoProcesses(int timeoutMs = 15000) const;

  // The host's job records (qvox32.jobs) and the page files of the output folder.
  std::vector<std::string> pages() const;

  // What the fake host received and logged (without its "eof" lines).
  std::string fakeBytes() const;
  std::string fakeLog() const;

 private:
  std::string dir_;
  platform::Root root_;
};

}  // namespace spooltest
