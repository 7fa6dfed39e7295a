// qvctl feed: the port monitor's side of the job channel, for tests and for
// people until the monitor exists. It starts the background host when its
// window does not exist (with a pipe as its standard input), sends each file
// as one job — WM_COMMAND 40010 with the job type, the bytes, 40008 with
// the length plus one, a pause, the closing line feed — and waits until the
// host has served them; then it tells where the pages went.
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/qvctl_commands.h"
#include "host/host_state.h"
#include "monitor/host_link.h"
#include "platform/channel_numbers.h"
#include "platform/process.h"
#include "platform/provision.h"
#include "platform/registry.h"
#include "platform/window.h"

namespace qvctl {

namespace {

constexpr const char* kClass = platform::kHostWindowClass;
constexpr const char* kTitle = platform::kHostWindowTitle;
constexpr uint32_t kJobStart = platform::kCmdJobStart;
constexpr uint32_t kJobLength = platform::kMsgJobLength;
constexpr uint32_t kClose = platform::kCmdClose;
constexpr int kPostScript = int(platform::kJobTypePostScript);
constexpr int kWindowWaitMs = 51000;  // how long the monitor waits for a new host
constexpr int kReaderPauseMs = 20;    // see the jobs' loop below

using Clock = std::chrono::steady_clock;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits for a change in the root's run folder, where the host rewrites its
// state file and appends its job records, so that a served job is seen at
// once; without inotify it falls back to a short poll.
class RunFolderWatch {
 public:
  explicit RunFolderWatch(const platform::Root& root) {
    std::string error;
    if (!platform::ensureRunDir(root, &error)) return;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && ::inotify_add_watch(fd_, platform::runDir(root).c_str(),
                                        IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RunFolderWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  RunFolderWatch(const RunFolderWatch&) = delete;
  RunFolderWatch& operator=(const RunFolderWatch&) = delete;

  // Returns after a change, or after at most ms milliseconds.
  void wait(int ms) {
    if (fd_ < 0) return sleepMs(std::min(ms, 20));
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) > 0) {
      char buf[4096];
      while (::read(fd_, buf, sizeof buf) > 0) {}
    }
  }

 private:
  int fd_ = -1;
};

struct Job {
  std::string file;
  std::string bytes;
  int type = 0;                    // 0: by the content
  std::optional<uint32_t> length;  // announced instead of size + 1
  std::optional<size_t> cut;       // only this many bytes, then the channel closes
};

struct FeedOptions {
  std::vector<Job> jobs;
  int waitMs = 0;                     // before the closing line feed
  int timeoutS = 600;                 // for the host to serve the jobs
  std::vector<std::string> hostArgs;  // --out, --format for a host started here
  bool stop = false;
};

const char* typeName(int type) {
  return type == kPostScript ? "PostScript" : (type == 1 || type == 2) ? "PCL" : "unknown type";
}

bool parseOptions(const Args& args, FeedOptions& o) {
  int type = 0;
  std::optional<uint32_t> length;
  std::optional<size_t> cut;
  enum : int { kOptPcl = 256, kOptType, kOptLength, kOptCut, kOptWait, kOptTimeout, kOptOut, kOptFormat, kOptStop };
  static const option options[] = {
      {"pcl", no_argument, nullptr, kOptPcl},
      {"type", required_argument, nullptr, kOptType},
      {"length", required_argument, nullptr, kOptLength},
      {"cut", required_argument, nullptr, kOptCut},
      {"wait", required_argument, nullptr, kOptWait},
      {"timeout", required_argument, nullptr, kOptTimeout},
      {"out", required_argument, nullptr, kOptOut},
      {"format", required_argument, nullptr, kOptFormat},
      {"stop", no_argument, nullptr, kOptStop},
      {nullptr, 0, nullptr, 0},
  };
  std::vector<std::string> words{"qvctl feed"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  optind = 0;
  opterr = 0;
  // "-": the files come in order, since the job options apply to the files after them.
  for (int c; (c = getopt_long(int(words.size()), argv.data(), "-:", options, nullptr)) != -1;) {
    const std::string v = optarg ? optarg : "";
    uint32_t n = 0;
    switch (c) {
      case kOptPcl: type = int(platform::kJobTypePcl); break;
      case kOptType:
        if (v == "auto")
          type = 0;
        else if (parseNumber(v, n))
          type = int(n);
        else
          return false;
        break;
      case kOptLength:
        if (v == "auto")
          length.reset();
        else if (parseNumber(v, n))
          length = n;
        else
          return false;
        break;
      case kOptCut:
        if (!parseNumber(v, n)) return false;
        cut = n;
        break;
      case kOptWait:
        if (!parseNumber(v, n) || n > 600000) return false;
        o.waitMs = int(n);
        break;
      case kOptTimeout:
        if (!parseNumber(v, n) || n == 0 || n > 86400) return false;
        o.timeoutS = int(n);
        break;
      case kOptOut:
      case kOptFormat:
        o.hostArgs.push_back(c == kOptOut ? "--out" : "--format");
        o.hostArgs.push_back(v);
        break;
      case kOptStop: o.stop = true; break;
      case 1:
        o.jobs.push_back(Job{v, {}, type, length, cut});
        cut.reset();
        break;
      default: return false;
    }
  }
  for (size_t i = size_t(optind); i < words.size(); ++i) o.jobs.push_back(Job{argv[i], {}, type, length, cut});
  return !o.jobs.empty();
}

// Reads the job files; one that cannot be read is told and left out, the
// others are sent. False when one was left out.
bool readJobs(std::vector<Job>& jobs) {
  bool all = true;
  for (auto it = jobs.begin(); it != jobs.end();) {
    std::ifstream in(it->file, std::ios::binary);
    std::error_code ec;
    if (!in || std::filesystem::is_directory(it->file, ec)) {
      std::fprintf(stderr, "qvctl feed: cannot read %s: %s\n", it->file.c_str(),
                   std::filesystem::is_directory(it->file, ec) ? "it is a folder" : std::strerror(errno));
      it = jobs.erase(it);
      all = false;
      continue;
    }
    Job& j = *it++;
    j.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (j.bytes.size() >= 0xFFFFFFFFu) {
      std::fprintf(stderr, "qvctl feed: %s is too large for one job\n", j.file.c_str());
      return false;
    }
    if (j.type == 0) j.type = int(monitor::sniffJobType(std::string_view(j.bytes).substr(0, 64)));
  }
  return all;
}

std::string quoteArg(const std::string& a) {
  return a.find_first_of(" \t\"") == std::string::npos ? a : "\"" + a + "\"";
}

// The host's state once it is ready (the one of process pid when pid > 0).
std::optional<host::HostState> waitReady(const platform::Root& root, long pid, platform::Process* child) {
  RunFolderWatch watch(root);
  const auto until = Clock::now() + std::chrono::milliseconds(kWindowWaitMs);
  while (Clock::now() < until) {
    auto st = host::readHostState(root);
    if (st && st->ready && (pid <= 0 || st->pid == pid) && platform::findWindow(root, kClass, kTitle)) return st;
    if (child && !child->running()) return std::nullopt;
    watch.wait(50);
  }
  return std::nullopt;
}

// The host's standard output when it is a file (a host started here writes
// it to ROOT/run/qvox32.out): the job output can then be shown.
int openHostOutput(long pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/fd/1";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= size_t(w);
  }
  return true;
}

// Two feeds into one host would mix their bytes on the channel and each
// would take the other's jobs for its own: a feed waits for the one before
// it. The lock goes with the descriptor when the feed ends, however it ends.
class FeedLock {
 public:
  explicit FeedLock(const platform::Root& root) {
    std::string error;
    if (!platform::ensureRunDir(root, &error)) return;
    const std::string path = (platform::runDir(root) / "feed.lock").string();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    std::fprintf(stderr, "qvctl feed: another feed is sending to this root; waiting for it\n");
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
  }
  ~FeedLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FeedLock(const FeedLock&) = delete;
  FeedLock& operator=(const FeedLock&) = delete;

 private:
  int fd_ = -1;
};

bool processAlive(long pid) { return ::kill(pid_t(pid), 0) == 0 || errno == EPERM; }

bool post(const platform::Root& root, uint32_t message, uint32_t wparam, uint32_t lparam) {
  return platform::postMessage(root, kClass, kTitle, platform::Message{message, wparam, lparam}) ==
         platform::PostResult::ok;
}

}  // namespace

int feed(const platform::Root& root, const Args& args) {
  FeedOptions o;
  if (!parseOptions(args, o)) return 2;
  const bool allRead = readJobs(o.jobs);
  if (o.jobs.empty()) return 1;
  std::string error;
  if (!platform::ensureProvisioned(root, &error)) {
    std::fprintf(stderr, "qvctl feed: cannot prepare the system root %s: %s\n", root.dir.c_str(), error.c_str());
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const FeedLock lock(root);

  // The channel: start the host, or reach the one that runs.
  int channel = -1;
  std::optional<host::HostState> state;
  if (!platform::findWindow(root, kClass, kTitle)) {
    std::string note;
    std::optional<std::string> command = platform::hostCommandLine(root, &note);
    if (!note.empty()) std::fprintf(stderr, "qvctl feed: %s\n", note.c_str());
    if (!command) {
      std::fprintf(stderr, "qvctl feed: no \"QVOX Command Line\" in the registry\n");
      return 1;
    }
    for (const std::string& a : o.hostArgs) *command += " " + quoteArg(a);
    platform::Pipe pipe;
    if (!platform::createPipe(pipe, &error) || !platform::ensureRunDir(root, &error)) {
      std::fprintf(stderr, "qvctl feed: %s\n", error.c_str());
      return 1;
    }
    const std::string outLog = (platform::runDir(root) / "qvox32.out").string();
    const std::string errLog = (platform::runDir(root) / "qvox32.err").string();
    int out = ::open(outLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int err = ::open(errLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    platform::SpawnOptions spawn;
    spawn.stdinFd = pipe.readFd;
    spawn.stdoutFd = out;
    spawn.stderrFd = err;
    std::optional<platform::Process> child = platform::startProcess(root, *command, spawn, &error);
    platform::closeFd(pipe.readFd);
    platform::closeFd(out);
    platform::closeFd(err);
    if (!child) {
      platform::closeFd(pipe.writeFd);
      std::fprintf(stderr, "qvctl feed: could not start the host: %s\n", error.c_str());
      return 1;
    }
    channel = pipe.writeFd;
    state = waitReady(root, long(child->pid()), &*child);
    if (!state) {
      platform::closeFd(channel);
      std::fprintf(stderr, "qvctl feed: the host did not come up; see %s and qvctl messages\n", errLog.c_str());
      if (child->running()) child->terminate();
      return 1;
    }
    std::printf("host: started, pid %ld\n", state->pid);
  } else {
    state = waitReady(root, 0, nullptr);
    // A running host keeps its own output: options meant for a new host
    // are an error, not something to drop without a word.
    for (size_t i = 0; state && i + 1 < o.hostArgs.size(); i += 2) {
      const std::string& name = o.hostArgs[i];
      const std::string& value = o.hostArgs[i + 1];
      std::error_code ec;
      const bool same = name == "--out" ? std::filesystem::weakly_canonical(value, ec) ==
                                              std::filesystem::weakly_canonical(state->outputDir, ec)
                                        : value == state->format;
      if (!same) {
        std::fprintf(stderr,
                     "qvctl feed: %s %s is for a host that feed starts; the running host (pid %ld) writes %s pages "
                     "into %s (end it with qvctl stop first)\n",
                     name.c_str(), value.c_str(), state->pid, state->format.c_str(), state->outputDir.c_str());
        return 1;
      }
    }
    if (state) channel = monitor::openHostInput(state->pid, false);
    if (channel < 0) {
      std::fprintf(stderr, "qvctl feed: the running host takes no jobs from here (its standard input is no pipe)\n");
      return 1;
    }
    std::printf("host: running, pid %ld\n", state->pid);
  }
  const long pid = state->pid;
  // Jobs of other senders that the host has already taken come before ours.
  const uint64_t before = state->jobs + (state->busy ? 1 : 0) + state->queued;
  int hostOut = openHostOutput(pid);
  off_t outStart = 0;
  if (hostOut >= 0) outStart = ::lseek(hostOut, 0, SEEK_END);

  // Watched from before the first job, so that no change is missed.
  RunFolderWatch watch(root);
  // Bytes an earlier sender left in the pipe beyond its job's length are dropped by the idle
  // host within its 250 ms loop; ours must not join them, or they would start our first job.
  if (!state->busy && state->queued == 0) {
    const auto until = Clock::now() + std::chrono::seconds(3);
    int unread = 0;
    while (::ioctl(channel, FIONREAD, &unread) == 0 && unread > 0 && Clock::now() < until) watch.wait(50);
  }
  // The jobs, one after another, as the monitor sends its documents.
  uint64_t posted = 0;
  bool ok = allRead;
  for (const Job& j : o.jobs) {
    if (!post(root, platform::WM_COMMAND, kJobStart, uint32_t(j.type))) {
      std::fprintf(stderr, "qvctl feed: could not post the start of %s\n", j.file.c_str());
      ok = false;
      break;
    }
    ++posted;
    // The bytes of a job must not reach the pipe before the host knows the
    // job: a job still being read that announced more bytes than it sent
    // would take them. The monitor's writer thread leaves that pause by
    // finding its ring empty; here the host's state tells when it has taken
    // the announcement, and a short pause lets its reader see the pipe empty.
    if (posted > 1) {
      const auto until = Clock::now() + std::chrono::seconds(5);
      while (Clock::now() < until) {
        auto st = host::readHostState(root);
        if (!st || st->pid != pid) break;
        if (st->jobs + (st->busy ? 1 : 0) + st->queued >= before + posted) break;
        watch.wait(50);
      }
      sleepMs(kReaderPauseMs);
    }
    const size_t n = j.cut ? std::min(*j.cut, j.bytes.size()) : j.bytes.size();
    if (!writeAll(channel, j.bytes.data(), n)) {
      std::fprintf(stderr, "qvctl feed: the host stopped reading during %s\n", j.file.c_str());
      ok = false;
      break;
    }
    if (j.cut) {
      // A monitor that went away in the middle of a document.
      std::printf("%s: channel closed after %zu bytes\n", j.file.c_str(), n);
      platform::closeFd(channel);
      break;
    }
    const uint32_t length = j.length.value_or(uint32_t(j.bytes.size()) + 1);
    if (!post(root, kJobLength, 0, length)) {
      std::fprintf(stderr, "qvctl feed: could not post the end of %s\n", j.file.c_str());
      ok = false;
      break;
    }
    if (o.waitMs > 0) sleepMs(o.waitMs);
    if (!writeAll(channel, "\n", 1)) {
      std::fprintf(stderr, "qvctl feed: could not end %s\n", j.file.c_str());
      ok = false;
      break;
    }
  }

  // Until the host has served every notification sent.
  const auto until = Clock::now() + std::chrono::seconds(o.timeoutS);
  bool served = false;
  while (Clock::now() < until) {
    auto st = host::readHostState(root);
    // A host that died leaves its window behind: its process tells.
    if (!st || st->pid != pid || !platform::findWindow(root, kClass, kTitle) || !processAlive(pid)) break;
    state = st;
    if (st->jobs >= before + posted && !st->busy && st->queued == 0) {
      served = true;
      break;
    }
    watch.wait(100);
  }
  platform::closeFd(channel);

  // Where the pages went, job by job.
  size_t index = 0;
  for (const host::JobRecord& r : host::readJobRecords(root)) {
    if (r.pid != pid || r.sequence <= before) continue;
    const std::string name = index < o.jobs.size() ? o.jobs[index].file : "(another sender's job)";
    ++index;
    if (!r.ran) {
      std::printf("%s: job %llu, type %d: dropped\n", name.c_str(), static_cast<unsigned long long>(r.sequence),
                  r.type);
      std::fprintf(stderr, "qvctl feed: %s: the host did not run the job (type %d)\n", name.c_str(), r.type);
      ok = false;
      continue;
    }
    if (r.error == "cancelled") {
      std::fprintf(stderr, "qvctl feed: %s: the job was cancelled\n", name.c_str());
      ok = false;
    } else if (!r.error.empty()) {
      std::fprintf(stderr, "qvctl feed: %s: the job failed: %s\n", name.c_str(), r.error.c_str());
      ok = false;
    }
    std::printf("%s: job %llu, %s, %llu bytes read, %s", name.c_str(), static_cast<unsigned long long>(r.sequence),
                typeName(r.type), static_cast<unsigned long long>(r.bytes),
                r.error.empty()          ? ""
                : r.error == "cancelled" ? "cancelled, "
                                         : ("failed: " + r.error + ", ").c_str());
    if (r.pages.empty()) {
      std::printf("no pages\n");
      continue;
    }
    std::printf("%zu page%s:\n", r.pages.size(), r.pages.size() == 1 ? "" : "s");
    for (const std::string& page : r.pages) std::printf("  %s/%s\n", state->outputDir.c_str(), page.c_str());
  }
  if (hostOut >= 0) {
    std::string text;
    char buf[4096];
    ::lseek(hostOut, outStart, SEEK_SET);
    for (ssize_t n; (n = ::read(hostOut, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    ::close(hostOut);
    if (!text.empty()) {
      std::printf("job output:\n%s", text.c_str());
      if (text.back() != '\n') std::printf("\n");
    }
  }
  if (!served) {
    std::fprintf(stderr, "qvctl feed: the host %s\n",
                 platform::findWindow(root, kClass, kTitle) && processAlive(pid) ? "did not finish the jobs in time"
                                                                                 : "has ended");
    ok = false;
  }
  if (o.stop) {
    post(root, platform::WM_COMMAND, kClose, 0);
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (platform::findWindow(root, kClass, kTitle) && Clock::now() < end) sleepMs(50);
  }
  std::fflush(stdout);
  return ok ? 0 : 1;
}

}  // namespace qvctl
