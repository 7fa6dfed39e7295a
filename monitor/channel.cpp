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

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The pipe's write end is non-blocking: the writer waits for room with poll, so it can stop.
bool new_pipe(Monitor& m) {
  close_channel(m);
  platform::Pipe pipe;
  if (!platform::create_pipe(pipe, nullptr)) return false;
  m.pipe_read = pipe.read_fd;
  m.pipe_write = pipe.write_fd;
  set_nonblocking(m.pipe_write);
  m.host_pid = 0;
  return true;
}

// A write that reports a pipe without reader as EPIPE instead of a SIGPIPE to the process.
ssize_t write_quiet(int fd, const uint8_t* data, size_t size) {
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
long running_host_pid(Monitor& m) {
  const auto until = Clock::now() + std::chrono::milliseconds(kHostStateWaitMs);
  for (;;) {
    if (!host_window_exists(m.root)) return 0;
    if (long pid = host_pid(m.root)) return pid;
    if (Clock::now() > until) return 0;
    sleep_ms(kWindowLookMs);
  }
}

bool pid_alive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

int line_feed_wait_ms() {
  if (const char* env = std::getenv("QV_MONITOR_LF_WAIT_MS"); env && *env) {
    char* end = nullptr;
    const long v = std::strtol(env, &end, 10);
    if (end && *end == '\0' && v >= 0 && v <= 600000) return static_cast<int>(v);
  }
  return 5000;
}

bool create_channel(Monitor& m) {
  if (host_window_exists(m.root)) {
    const long pid = running_host_pid(m);
    if (pid && m.pipe_write >= 0 && (pid == m.host_pid || pipe_feeds(m.pipe_write, pid))) {
      m.host_pid = pid;
      return true;
    }
    // A host the monitor did not start (or one whose pipe it lost): feed its own input.
    close_channel(m);
    if (!pid) return false;
    const int fd = open_host_input(pid, true);
    if (fd < 0) return false;
    m.pipe_write = fd;
    m.host_pid = pid;
    m.host_jobs_base = host_jobs_served(m.root, pid);
    m.jobs_posted = 0;
    return true;
  }
  if (m.pipe_write >= 0 && m.pipe_read >= 0) return true;
  return new_pipe(m);
}

bool start_interpreter(Monitor& m) {
  if (host_window_exists(m.root)) return true;
  // An interpreter of ours that runs without its window cannot take jobs: end it first.
  if (m.interpreter && m.interpreter->running()) m.interpreter->terminate();
  m.interpreter.reset();
  if (m.pipe_read < 0 && !new_pipe(m)) return false;

  std::string note;
  const std::optional<std::string> command = platform::host_command_line(m.root, &note);
  if (!note.empty()) show_box("OpenPort: " + note);
  if (!command) return false;

  platform::SpawnOptions spawn;
  spawn.stdin_fd = m.pipe_read;
  // The interpreter's output is kept in the run folder, as the host's own logs.
  int out = -1, err = -1;
  if (platform::ensure_run_dir(m.root, nullptr)) {
    out = ::open((platform::run_dir(m.root) / "qvox32.out").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    err = ::open((platform::run_dir(m.root) / "qvox32.err").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  spawn.stdout_fd = out;
  spawn.stderr_fd = err;
  std::string error;
  std::optional<platform::Process> child = platform::start_process(m.root, *command, spawn, &error);
  platform::close_fd(out);
  platform::close_fd(err);
  if (!child) return false;
  // The read end now belongs to the interpreter alone: when it ends, writes fail at once.
  platform::close_fd(m.pipe_read);
  m.interpreter = std::move(child);
  m.host_pid = m.interpreter->pid();
  m.host_jobs_base = 0;
  m.jobs_posted = 0;

  for (int second = 0; second < kWindowWaitSeconds; ++second) {
    for (int t = 0; t < 1000; t += kWindowLookMs) {
      sleep_ms(kWindowLookMs);
      if (host_window_exists(m.root)) return true;
      if (!m.interpreter->running()) {
        // It ended at once: a second copy that found another's window counts.
        if (host_window_exists(m.root)) return true;
        close_channel(m);
        m.interpreter.reset();
        return false;
      }
    }
  }
  end_interpreter(m);
  close_channel(m);
  return false;
}

bool post_to_host(Monitor& m, uint32_t message, uint32_t wparam, uint32_t lparam) {
  return platform::post_message(m.root, platform::kHostWindowClass, platform::kHostWindowTitle,
                                platform::Message{message, wparam, lparam}) == platform::PostResult::ok;
}

size_t write_pipe(Monitor& m, const uint8_t* data, size_t size, const std::atomic<bool>* stop, std::string* error) {
  if (m.pipe_write < 0) {
    if (error) *error = "no pipe";
    return 0;
  }
  int waited = 0;
  for (;;) {
    if (stop && stop->load()) {
      if (error) *error = "stopped";
      return 0;
    }
    const ssize_t n = write_quiet(m.pipe_write, data, size);
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      if (error) *error = n == 0 ? "the pipe took nothing" : std::string("pipe: ") + std::strerror(errno);
      return 0;
    }
    pollfd p{m.pipe_write, POLLOUT, 0};
    ::poll(&p, 1, 200);
    // The host is reading slowly, which is fine while it is there.
    waited += 200;
    if (waited >= 1000) {
      waited = 0;
      if (!host_window_exists(m.root)) {
        if (error) *error = "the interpreter's window is gone";
        return 0;
      }
    }
  }
}

void wait_interpreter_done(Monitor& m) {
  const auto until = Clock::now() + std::chrono::seconds(kDoneWaitSeconds);
  while (m.host_pid && m.jobs_posted > 0 && Clock::now() < until) {
    if (host_done(m.root, m.host_pid, m.host_jobs_base + m.jobs_posted)) return;
    if (!host_window_exists(m.root)) return;
    if (m.interpreter && !m.interpreter->running()) return;
    sleep_ms(50);
  }
}

bool close_channel(Monitor& m) {
  bool ok = true;
  if (m.pipe_read >= 0 && ::close(m.pipe_read) != 0) ok = false;
  if (m.pipe_write >= 0 && ::close(m.pipe_write) != 0) ok = false;
  m.pipe_read = m.pipe_write = -1;
  return ok;
}

bool end_interpreter(Monitor& m) {
  const long pid = m.interpreter ? static_cast<long>(m.interpreter->pid()) : m.host_pid;
  const bool ours = m.interpreter.has_value();
  // A host the monitor did not start is ended only while it still publishes that process id
  // (a process id alone may have been given to another program since).
  bool alive = ours ? m.interpreter->running() : (pid_alive(pid) && host_pid(m.root) == pid);
  if (alive && host_window_exists(m.root)) {
    // Asked first, so it takes its window and icon away itself.
    post_to_host(m, platform::WM_COMMAND, platform::kCmdClose, 0);
    for (int t = 0; t < 3000 && alive; t += 20) {
      sleep_ms(20);
      alive = ours ? m.interpreter->running() : (pid_alive(pid) && host_pid(m.root) == pid);
    }
  }
  bool ok = true;
  if (alive) {
    if (ours)
      ok = m.interpreter->terminate();
    else {
      ::kill(static_cast<pid_t>(pid), SIGTERM);
      for (int t = 0; t < 2000 && pid_alive(pid); t += 20) sleep_ms(20);
      if (pid_alive(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
  m.interpreter.reset();
  m.host_pid = 0;
  return ok;
}

}  // namespace monitor
