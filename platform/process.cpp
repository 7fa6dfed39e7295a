/*
 * Starts and controls child programs named by Windows command lines. startProcess splits the line
 * as Windows would and maps its first word to a host executable through resolveProgram. It builds
 * the child's environment with QV_ROOT set to the root, then spawns the child with the chosen
 * descriptors as its standard streams. The returned Process caches the exit code once the child is
 * reaped, so running, wait and terminate can be called in any order and more than once.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "platform/paths.h"

extern char** environ;

namespace platform {

namespace fs = std::filesystem;

bool createPipe(Pipe& out, std::string* error) {
  int fds[2];
  // O_CLOEXEC is set atomically at creation, so a child spawned by another thread in between
  // cannot inherit either end.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    if (error) *error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  out.readFd = fds[0];
  out.writeFd = fds[1];
  return true;
}

void closeFd(int& fd) {
  // Resetting to -1 makes a second call on the same variable harmless.
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      // Backslashes are counted as a run. Before a quote, each pair gives one backslash and an odd
      // one escapes the quote, so a\\\"b becomes a\"b. Otherwise the run is copied as it stands.
      if (c == '\\') {
        size_t n = 0;
        while (i + n < line.size() && line[i + n] == '\\') ++n;
        if (i + n < line.size() && line[i + n] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2)
            arg += '"';
          else
            quoted = !quoted;
          // i is left on the quote, and the loop's ++i steps past it.
          i += n;
        } else {
          arg.append(n, '\\');
          // i stops on the last backslash so that the loop's ++i lands on the next character.
          i += n - 1;
        }
      } else if (c == '"') {
        quoted = !quoted;
      } else {
        arg += c;
      }
    }
    // An argument is pushed even when empty, so "" on its own yields one empty argument, while
    // blanks alone yield none.
    args.push_back(std::move(arg));
  }
  return args;
}

std::optional<fs::path> resolveProgram(const Root& root, std::string_view program, std::string* error) {
  auto mapped = mapPath(root, program, error);
  if (!mapped) return std::nullopt;
  // The mapped file must exist and be executable by this process. Otherwise the error names both
  // the given and the host spelling.
  if (!mapped->exists || ::access(mapped->path.c_str(), X_OK) != 0) {
    if (error) *error = "program not installed: " + std::string(program) + " (" + mapped->path.string() + ")";
    return std::nullopt;
  }
  return mapped->path;
}

std::optional<Process> startProcess(const Root& root, std::string_view commandLine, const SpawnOptions& options,
                                    std::string* error) {
  std::vector<std::string> args = splitCommandLine(commandLine);
  if (args.empty()) {
    if (error) *error = "empty command line";
    return std::nullopt;
  }
  auto program = resolveProgram(root, args[0], error);
  if (!program) return std::nullopt;
  // argv[0] becomes the host path; the remaining arguments pass unchanged.
  args[0] = program->string();

  std::vector<std::string> envStrings;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "QV_ROOT=", 8) != 0) envStrings.emplace_back(*e);
  envStrings.push_back("QV_ROOT=" + root.dir.string());
  for (const auto& e : options.env) envStrings.push_back(e);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The pointers refer into args and envStrings, which outlive the posix_spawn call below.
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy, so exactly these descriptors are inherited.
  if (options.stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdinFd, 0);
  if (options.stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdoutFd, 1);
  if (options.stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stderrFd, 2);
  pid_t pid = -1;
  // posix_spawn does no PATH search, so the resolved path is given. It reports failure through its
  // return value, not errno.
  int rc = ::posix_spawn(&pid, program->c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (error) *error = "cannot start " + program->string() + ": " + std::strerror(rc);
    return std::nullopt;
  }
  return Process(pid);
}

namespace {
int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}
}  // namespace

bool Process::running() {
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  // WNOHANG polls without blocking, and 0 means the child still runs. An error returns false
  // without recording a status.
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    status_ = exitCodeOf(status);
    return false;
  }
  return r == 0;
}

int Process::wait() {
  if (pid_ <= 0) return -1;
  if (status_) return *status_;
  int status = 0;
  pid_t r;
  // The wait is retried when a signal interrupts it. Any other failure returns -1 and caches
  // nothing.
  do r = ::waitpid(pid_, &status, 0);
  while (r < 0 && errno == EINTR);
  if (r != pid_) return -1;
  status_ = exitCodeOf(status);
  return *status_;
}

bool Process::terminate(int graceMs) {
  // When the child has already ended, the result is true once it is reaped, and false when there
  // was never a child or waitpid failed.
  if (!running()) return status_.has_value();
  ::kill(pid_, SIGTERM);
  // The loop polls every 10 ms, so the default 2000 ms allows about 200 checks before SIGKILL.
  for (int waited = 0; waited < graceMs; waited += 10) {
    if (!running()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  wait();
  return true;
}

}  // namespace platform
