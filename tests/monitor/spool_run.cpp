/*
 * Runs the build's programs against a temporary root, sending each child's output to files that
 * are read back and searched for sanitizer reports. Any report fails the current test. Processes
 * are found through the "QV_ROOT=<root>" entry in their /proc environment. The destructor stops
 * the service, kills whatever still works on the root, searches the root's logs for the same
 * reports and then deletes the scratch folder.
 */
#include "tests/monitor/spool_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/provision.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "spooler/spool_store.h"

// The test's own environment is copied into each child from this.
extern char** environ;

namespace spooltest {

namespace fs = std::filesystem;

// QV_BIN overrides the folder; the default "build/bin" is relative to the working directory.
std::string bin(const std::string& program) {
  const char* dir = std::getenv("QV_BIN");
  return std::string(dir ? dir : "build/bin") + "/" + program;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

SpoolRoot::SpoolRoot() {
  char tmpl[] = "/tmp/qvspool-XXXXXX";
  // If mkdtemp fails, `dir_` stays empty and the destructor removes nothing.
  if (::mkdtemp(tmpl)) dir_ = tmpl;
  root_.dir = fs::path(dir_) / "root";
}

SpoolRoot::~SpoolRoot() {
  // The service is asked to stop before the remaining processes are killed, and the logs are read
  // only after both.
  if (platform::findWindow(root_, platform::spooler::kServiceClass, platform::spooler::kServiceTitle))
    run("qvspooler", {"--stop"});
  for (long pid : processes()) ::kill(pid_t(pid), SIGKILL);
  // A missing log reads as empty and so reports nothing.
  for (const char* log : {"qvox32.err", "spooler.log"}) {
    const std::string err = slurp((root_.dir / "run" / log).string());
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
      if (err.find(report) != std::string::npos) ADD_FAILURE() << log << " reports a fault:\n" << err;
  }
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

std::string SpoolRoot::file(const std::string& name, const std::string& bytes) const {
  const std::string path = dir_ + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

Run SpoolRoot::run(const std::string& program, const std::vector<std::string>& words,
                   const std::vector<std::string>& env, const std::string& input, bool noRoot) const {
  Run r;
  std::vector<std::string> all{bin(program)};
  if (!noRoot) all.insert(all.end(), {"--root", root_.dir.string()});
  all.insert(all.end(), words.begin(), words.end());
  // The pid plus a counter gives every run its own output file names, for example "run4711-3.out".
  static int serial = 0;
  const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(++serial);
  const std::string out = dir_ + "/run" + tag + ".out", err = dir_ + "/run" + tag + ".err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Standard input is never the test's own; it is either the given file or /dev/null.
  posix_spawn_file_actions_addopen(&fa, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> envStrings;
  for (char** e = environ; e && *e; ++e) envStrings.emplace_back(*e);
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  std::vector<char*> argv, envp;
  // `argv` and `envp` point into the strings of `all` and `envStrings`, so neither vector may
  // change before the spawn.
  for (std::string& w : all) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  // The program is spawned by path without a PATH search; if the spawn fails, `status` stays -1
  // and the missing output files read as empty.
  if (::posix_spawn(&pid, all[0].c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal reports -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = slurp(out);
  r.err = slurp(err);
  for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
    if (r.err.find(report) != std::string::npos) ADD_FAILURE() << program << " reported a fault:\n" << r.err;
  return r;
}

void SpoolRoot::setCommandLine(const std::string& command) const {
  std::string error;
  platform::ProvisionOptions options;
  // The root is provisioned with the build's binary folder as its program folder before the
  // monitor key is written.
  options.programDir = fs::path(bin("qvox32")).parent_path();
  platform::ProvisionReport report;
  ASSERT_TRUE(platform::provisionRoot(root_, options, report, &error)) << error;
  platform::Registry reg = platform::Registry::forRoot(root_);
  platform::RegKey key;
  ASSERT_EQ(reg.createKey(platform::kMonitorKey, key), platform::RegResult::ok);
  ASSERT_EQ(reg.setString(key, "QVOX Command Line", command), platform::RegResult::ok);
}

void SpoolRoot::useFakeHost() const { setCommandLine(fs::absolute(bin("qv_fake_host")).string()); }

std::vector<long> SpoolRoot::processes() const {
  std::vector<long> pids;
  const std::string mark = "QV_ROOT=" + root_.dir.string();
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = std::atol(name.c_str());
    if (pid == long(::getpid())) continue;
    const std::string env = slurp("/proc/" + name + "/environ");
    size_t at = 0;
    // Walks the NUL-separated entries. An entry counts only if it equals the mark exactly, so a
    // root named ".../root2" does not match ".../root".
    for (size_t nul; (nul = env.find('\0', at)) != std::string::npos; at = nul + 1) {
      if (env.compare(at, nul - at, mark) == 0) {
        // A zombie has ended already; it only waits for its parent.
        const std::string stat = slurp("/proc/" + name + "/stat");
        // The stat line is "pid (name) state …". Searching from the last ')' copes with a ')'
        // inside the name, e.g. "88 (qvox32) Z" has 'Z' two places after it.
        const size_t paren = stat.rfind(')');
        if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z') break;
        pids.push_back(pid);
        break;
      }
    }
  }
  return pids;
}

bool SpoolRoot::waitNoProcesses(int timeoutMs) const {
  // Polls every 50 ms, about 300 times for the default 15000, then checks once more.
  for (int t = 0; t < timeoutMs; t += 50) {
    if (processes().empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return processes().empty();
}

std::vector<std::string> SpoolRoot::pages() const {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(platform::outputDir(root_), ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("page-", 0) == 0) out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string SpoolRoot::fakeBytes() const { return slurp((root_.dir / "run" / "fake.bytes").string()); }
std::string SpoolRoot::fakeLog() const {
  // The end of input and the close message race when the monitor closes: "eof" is left out.
  std::string log = slurp((root_.dir / "run" / "fake.log").string());
  // Every "eof\n" is removed, 4 characters at a time, wherever it falls in the log.
  for (size_t at; (at = log.find("eof\n")) != std::string::npos;) log.erase(at, 4);
  return log;
}

}  // namespace spooltest
