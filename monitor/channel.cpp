#include "monitor/channel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "monitor/host_link.h"
#include "platform/channel_numbers.h"
#include "platform/provision.h"
#include "platform/registry.h"
#include "platform/window.h"

namespace monitor {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWindowWaitSeconds = 51;
constexpr int kWindowLookMs = 50;  // how often the window is looked for within each second
constexpr int kHostStateWaitMs = 10000;
constexpr int kDoneWaitSeconds = 600;  // for the interpreter to finish its last jobs

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void setNonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The pipe's write end is non-blocking: the writer waits for room with poll, so it can stop.
bool newPipe(Monitor& m) {
  closeChannel(m);
  platform::Pipe pipe;
  if (!platform::createPipe(pipe, nullptr)) return false;
  m.pipeRead = pipe.readFd;
  m.pipeWrite = pipe.writeFd;
  setNonblocking(m.pipeWrite);
  m.hostPid = 0;
  return true;
}

// A write that reports a pipe without reader as EPIPE instead of a SIGPIPE to the process.
ssize_t writeQuiet(int fd, const uint8_t* data, size_t size) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  ssize_t n = ::write(fd, data, size);
  const int saved = errno;
  if (n < 0 && errno == EPIPE) {
    // Take the signal this write raised, so it is not delivered when the mask is restored.
    timespec zero{0, 0};
    while (sigtimedwait(&block, nullptr, &zero) > 0) {}
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

// The host that published its state while its window exists (waits a little for a host that
// is starting).
long runningHostPid(Monitor& m) {
  const auto until = Clock::now() + std::chrono::milliseconds(kHostStateWaitMs);
  for (;;) {
    if (!hostWindowExists(m.root)) return 0;
    if (long pid = hostPid(m.root)) return pid;
    if (Clock::now() > until) return 0;
    sleepMs(kWindowLookMs);
  }
}

bool pidAlive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

int lineFeedWaitMs() {
  if (const char* env = std::getenv("QV_MONITOR_LF_WAIT_MS"); env && *env) {
    char* end = nullptr;
    const long v = std::strtol(env, &end, 10);
    if (end && *end == '\0' && v >= 0 && v <= 600000) return static_cast<int>(v);
  }
  return 5000;
}

bool createChannel(Monitor& m) {
  if (hostWindowExists(m.root)) {
    const long pid = runningHostPid(m);
    if (pid && m.pipeWrite >= 0 && (pid == m.hostPid || pipeFeeds(m.pipeWrite, pid))) {
      m.hostPid = pid;
      return true;
    }
    // A host the monitor did not start (or one whose pipe it lost): feed its own input.
    closeChannel(m);
    if (!pid) return false;
    const int fd = openHostInput(pid, true);
    if (fd < 0) return false;
    m.pipeWrite = fd;
    m.hostPid = pid;
    m.hostJobsBase = hostJobsServed(m.root, pid);
    m.jobsPosted = 0;
    return true;
  }
  if (m.pipeWrite >= 0 && m.pipeRead >= 0) return true;
  return newPipe(m);
}

bool startInterpreter(Monitor& m) {
  if (hostWindowExists(m.root)) return true;
  // An interpreter of ours that runs without its window cannot take jobs: end it first.
  if (m.interpreter && m.interpreter->running()) m.interpreter->terminate();
  m.interpreter.reset();
  if (m.pipeRead < 0 && !newPipe(m)) return false;

  std::string note;
  const std::optional<std::string> command = platform::hostCommandLine(m.root, &note);
  if (!note.empty()) showBox("OpenPort: " + note);
  if (!command) return false;

  platform::SpawnOptions spawn;
  spawn.stdinFd = m.pipeRead;
  // The interpreter's output is kept in the run folder, as the host's own logs.
  int out = -1, err = -1;
  if (platform::ensureRunDir(m.root, nullptr)) {
    out = ::open((platform::runDir(m.root) / "qvox32.out").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    err = ::open((platform::runDir(m.root) / "qvox32.err").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  spawn.stdoutFd = out;
  spawn.stderrFd = err;
  std::string error;
  std::optional<platform::Process> child = platform::startProcess(m.root, *command, spawn, &error);
  platform::closeFd(out);
  platform::closeFd(err);
  if (!child) return false;
  // The read end now belongs to the interpreter alone: when it ends, writes fail at once.
  platform::closeFd(m.pipeRead);
  m.interpreter = std::move(child);
  m.hostPid = m.interpreter->pid();
  m.hostJobsBase = 0;
  m.jobsPosted = 0;

  for (int second = 0; second < kWindowWaitSeconds; ++second) {
    for (int t = 0; t < 1000; t += kWindowLookMs) {
      sleepMs(kWindowLookMs);
      if (hostWindowExists(m.root)) return true;
      if (!m.interpreter->running()) {
        // It ended at once: a second copy that found another's window counts.
        if (hostWindowExists(m.root)) return true;
        closeChannel(m);
        m.interpreter.reset();
        return false;
      }
    }
  }
  endInterpreter(m);
  closeChannel(m);
  return false;
}

bool postToHost(Monitor& m, uint32_t message, uint32_t wparam, uint32_t lparam) {
  return platform::postMessage(m.root, platform::kHostWindowClass, platform::kHostWindowTitle,
                               platform::Message{message, wparam, lparam}) == platform::PostResult::ok;
}

size_t writePipe(Monitor& m, const uint8_t* data, size_t size, const std::atomic<bool>* stop, std::string* error) {
  if (m.pipeWrite < 0) {
    if (error) *error = "no pipe";
    return 0;
  }
  int waited = 0;
  for (;;) {
    if (stop && stop->load()) {
      if (error) *error = "stopped";
      return 0;
    }
    const ssize_t n = writeQuiet(m.pipeWrite, data, size);
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      if (error) *error = n == 0 ? "the pipe took nothing" : std::string("pipe: ") + std::strerror(errno);
      return 0;
    }
    pollfd p{m.pipeWrite, POLLOUT, 0};
    ::poll(&p, 1, 200);
    // The host is reading slowly, which is fine while it is there.
    waited += 200;
    if (waited >= 1000) {
      waited = 0;
      if (!hostWindowExists(m.root)) {
        if (error) *error = "the interpreter's window is gone";
        return 0;
      }
    }
  }
}

void waitInterpreterDone(Monitor& m) {
  const auto until = Clock::now() + std::chrono::seconds(kDoneWaitSeconds);
  while (m.hostPid && m.jobsPosted > 0 && Clock::now() < until) {
    if (hostDone(m.root, m.hostPid, m.hostJobsBase + m.jobsPosted)) return;
    if (!hostWindowExists(m.root)) return;
    if (m.interpreter && !m.interpreter->running()) return;
    sleepMs(50);
  }
}

bool closeChannel(Monitor& m) {
  bool ok = true;
  if (m.pipeRead >= 0 && ::close(m.pipeRead) != 0) ok = false;
  if (m.pipeWrite >= 0 && ::close(m.pipeWrite) != 0) ok = false;
  m.pipeRead = m.pipeWrite = -1;
  return ok;
}

bool endInterpreter(Monitor& m) {
  const long pid = m.interpreter ? static_cast<long>(m.interpreter->pid()) : m.hostPid;
  const bool ours = m.interpreter.has_value();
  // A host the monitor did not start is ended only while it still publishes that process id
  // (a process id alone may have been given to another program since).
  bool alive = ours ? m.interpreter->running() : (pidAlive(pid) && hostPid(m.root) == pid);
  if (alive && hostWindowExists(m.root)) {
    // Asked first, so it takes its window and icon away itself.
    postToHost(m, platform::WM_COMMAND, platform::kCmdClose, 0);
    for (int t = 0; t < 3000 && alive; t += 20) {
      sleepMs(20);
      alive = ours ? m.interpreter->running() : (pidAlive(pid) && hostPid(m.root) == pid);
    }
  }
  bool ok = true;
  if (alive) {
    if (ours)
      ok = m.interpreter->terminate();
    else {
      ::kill(static_cast<pid_t>(pid), SIGTERM);
      for (int t = 0; t < 2000 && pidAlive(pid); t += 20) sleepMs(20);
      if (pidAlive(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
  m.interpreter.reset();
  m.hostPid = 0;
  return ok;
}

}  // namespace monitor
