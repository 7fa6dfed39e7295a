/*
 * Helpers for tests that run the qvctl and qvox32 programs: each HostRoot makes a fresh folder
 * under /tmp with a root subfolder, passes that root to every program it runs, and captures each
 * run's output through files in the scratch folder. The background host is no child of the test,
 * so it is found through its state file and its window; the destructor kills it, fails the test on
 * sanitizer reports in the host's error file, and then removes the whole folder.
 */
#include "tests/host/host_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "host/host_program.h"
#include "host/host_state.h"
#include "platform/window.h"

extern char** environ;

namespace hosttest {

namespace {

// The programs are built next to the test binaries; QV_BIN names another folder.
std::string bin(const std::string& program) {
  // QV_BIN wins when set; otherwise the program is looked for beside the running test binary,
  // whose path /proc/self/exe gives on Linux.
  if (const char* dir = std::getenv("QV_BIN")) return std::string(dir) + "/" + program;
  std::error_code ec;
  return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / program).string();
}

// Runs words[0] with words as its argv and standard input from /dev/null. Standard output and
// error go to run.out and run.err in the scratch folder, truncated on each spawn so a Run holds
// only its own output. The child sees the test's environment followed by extraEnv.
Run spawnCapture(const std::string& scratch, std::vector<std::string> words, const std::vector<std::string>& extraEnv) {
  Run r;
  const std::string out = scratch + "/run.out", err = scratch + "/run.err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> envStrings;
  for (char** e = environ; e && *e; ++e) envStrings.emplace_back(*e);
  for (const std::string& e : extraEnv) envStrings.push_back(e);
  std::vector<char*> argv, envp;
  // argv needs non-const char pointers into the strings, which is why words is taken by value.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  // If the spawn fails, status keeps its -1.
  if (posix_spawn(&pid, words[0].c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal also reports -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = slurp(out);
  r.err = slurp(err);
  // A sanitizer report on standard error fails the test even when the program exited with status
  // 0.
  for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
    if (r.err.find(report) != std::string::npos) ADD_FAILURE() << words[0] << " reported a fault:\n" << r.err;
  return r;
}

}  // namespace

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

HostRoot::HostRoot() {
  char tmpl[] = "/tmp/qvhost-XXXXXX";
  // mkdtemp fills in the X's in place; when it fails, dir_ stays empty and the destructor removes
  // nothing.
  if (mkdtemp(tmpl)) dir_ = tmpl;
  root_.dir = std::filesystem::path(dir_) / "root";
}

HostRoot::~HostRoot() {
  // The host is killed before its error file is read and the folder is removed.
  killHost();
  // A sanitizer report of the host (its standard error is this file when
  // the control command started it) fails the test.
  const std::string err = slurp((root_.dir / "run" / "qvox32.err").string());
  for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
    if (err.find(report) != std::string::npos) ADD_FAILURE() << "the host reported a fault:\n" << err;
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

// The name is relative to the scratch folder and may name a subfolder, but that subfolder must
// already exist.
std::string HostRoot::file(const std::string& name, const std::string& text) const {
  const std::string path = dir_ + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

Run HostRoot::qvctl(const std::vector<std::string>& words, const std::vector<std::string>& env) const {
  std::vector<std::string> all{bin("qvctl"), "--root", root_.dir.string()};
  all.insert(all.end(), words.begin(), words.end());
  return spawnCapture(dir_, all, env);
}

Run HostRoot::qvox32(const std::vector<std::string>& words) const {
  std::vector<std::string> all{bin("qvox32"), "--root", root_.dir.string()};
  all.insert(all.end(), words.begin(), words.end());
  return spawnCapture(dir_, all, {});
}

long HostRoot::hostPid() const {
  auto st = host::readHostState(root_);
  return st ? st->pid : 0;
}

bool HostRoot::hostRunning() const {
  return platform::findWindow(root_, platform::kHostWindowClass, platform::kHostWindowTitle);
}

bool HostRoot::waitHostGone() const {
  // Polls up to 400 times at 25 ms, about ten seconds, and stops early once the window is gone.
  for (int i = 0; i < 400 && hostRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return !hostRunning();
}

void HostRoot::killHost() const {
  // The host is no child of the test (the control command started it), so
  // it is found through its state file, which it writes once it is ready.
  long pid = hostPid();
  // The state file may not be written yet, so this polls for it for up to five seconds while the
  // window exists; with no window there is nothing to kill.
  for (int i = 0; i < 200 && pid == 0 && hostRunning(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    pid = hostPid();
  }
  // SIGKILL is sent without waiting, since waitpid works only on children.
  if (pid > 0 && hostRunning()) ::kill(pid_t(pid), SIGKILL);
}

}  // namespace hosttest
