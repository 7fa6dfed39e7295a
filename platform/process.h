// Pipes and processes. An anonymous pipe is a POSIX pipe; starting a program with an
// inherited handle is posix_spawn with the pipe as the child's standard input. A Windows
// command line ("C:\DRAVIK20\QVOX32.EXE -x") names its program through the path mapping;
// it is never given to a shell. The child gets QV_ROOT, so it works on the same root.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/root.h"

namespace platform {

struct Pipe {
  int readFd = -1;   // both ends are close-on-exec: only what is handed over explicitly
  int writeFd = -1;  // reaches a child (so the child never holds the write end open)
};

bool createPipe(Pipe& out, std::string* error);
void closeFd(int& fd);  // closes and sets -1; ignores -1

// Splits a command line as Windows does for argv: blanks separate, double quotes group,
// backslashes are literal except before a quote.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// The host file of a program named by a Windows or Linux path; it must exist and be executable.
std::optional<std::filesystem::path> resolveProgram(const Root& root, std::string_view program, std::string* error);

struct SpawnOptions {
  int stdinFd = -1;              // -1: the child inherits this process's standard input
  int stdoutFd = -1;             // -1: inherited
  int stderrFd = -1;             // -1: inherited
  std::vector<std::string> env;  // extra NAME=VALUE entries, after QV_ROOT
};

class Process {
 public:
  Process() = default;
  explicit Process(pid_t pid) : pid_(pid) {}

  pid_t pid() const { return pid_; }
  // True while the child runs (reaps it when it has ended).
  bool running();
  // Waits for the end; returns the exit code (128 + signal for a killed child), -1 when unknown.
  int wait();
  // TerminateProcess: SIGTERM, then SIGKILL when it has not ended after graceMs; reaps it.
  bool terminate(int graceMs = 2000);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;  // exit code once reaped
};

std::optional<Process> startProcess(const Root& root, std::string_view commandLine, const SpawnOptions& options,
                                    std::string* error);

}  // namespace platform
