/*
 * Lets a feeder find and attach to the interpreter's host. It checks for the host's window, reads
 * the process id from the host state file and checks that the process is still running. It opens
 * the host's standard input through /proc only when that input is a pipe. It also guesses a
 * document's job type from its first bytes.
 */
#include "monitor/host_link.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/host_state.h"
#include "platform/channel_numbers.h"
#include "platform/window.h"

namespace monitor {

bool hostWindowExists(const platform::Root& root) {
  return platform::findWindow(root, platform::kHostWindowClass, platform::kHostWindowTitle);
}

long hostPid(const platform::Root& root) {
  auto st = host::readHostState(root);
  if (!st || st->pid <= 0) return 0;
  // Signal 0 only probes the process. EPERM means the process exists but belongs to another user,
  // so it still counts as running.
  if (::kill(static_cast<pid_t>(st->pid), 0) != 0 && errno != EPERM) return 0;
  return st->pid;
}

bool hostDone(const platform::Root& root, long pid, uint64_t jobs) {
  auto st = host::readHostState(root);
  // The pid must match, so a state file left by an earlier host never reports a later one as done.
  return st && st->pid == pid && !st->busy && st->queued == 0 && st->jobs >= jobs;
}

uint64_t hostJobsServed(const platform::Root& root, long pid) {
  auto st = host::readHostState(root);
  return st && st->pid == pid ? st->jobs : 0;
}

int openHostInput(long pid, bool nonblocking) {
  if (pid <= 0) return -1;
  const std::string path = "/proc/" + std::to_string(pid) + "/fd/0";
  struct stat st {};
  // stat follows the /proc link to the object the host reads. A terminal or a regular file fails
  // here, so only a pipe gets opened.
  if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
  // Opened non-blocking: a pipe without a reader must not hold the caller.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // The pipe was already opened, so clearing O_NONBLOCK now makes later writes wait when the pipe
  // is full.
  if (!nonblocking) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool pipeFeeds(int fd, long pid) {
  if (fd < 0 || pid <= 0) return false;
  struct stat ours {
  }, theirs{};
  const std::string path = "/proc/" + std::to_string(pid) + "/fd/0";
  if (::fstat(fd, &ours) != 0 || ::stat(path.c_str(), &theirs) != 0) return false;
  // Device and inode identify the pipe itself, so two ends of the same pipe match even though
  // their descriptor numbers differ.
  return S_ISFIFO(ours.st_mode) && ours.st_dev == theirs.st_dev && ours.st_ino == theirs.st_ino;
}

uint32_t sniffJobType(std::string_view head) {
  size_t i = 0;
  while (i < head.size() && i < 64 && (head[i] == ' ' || head[i] == '\r' || head[i] == '\n' || head[i] == '\t')) ++i;
  if (head.substr(i, 2) == "%!") return platform::kJobTypePostScript;
  return i < head.size() && head[i] == '\x1b' ? platform::kJobTypePcl : platform::kJobTypePostScript;
}

}  // namespace monitor
