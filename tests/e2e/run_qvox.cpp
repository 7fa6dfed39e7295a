#include "tests/e2e/run_qvox.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

extern char** environ;

namespace qvtest {

namespace {

// The program is built next to the test binaries; QV_BIN names another folder.
std::string binary() {
  if (const char* bin = std::getenv("QV_BIN")) return std::string(bin) + "/qvox32";
  std::error_code ec;
  return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "qvox32").string();
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs the program with words as its command line and input on standard
// input, in the scratch folder dir, which it removes afterwards.
RunResult spawnIn(const std::string& dir, std::vector<std::string> words, std::string_view input,
                  bool keepDir = false) {
  RunResult r;
  const std::string in = dir + "/in.txt", out = dir + "/out.txt", err = dir + "/err.txt";
  std::ofstream(in, std::ios::binary) << input;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Pages of a run without --out land in ./out of the scratch folder.
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, words[0].c_str(), &fa, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = slurp(out);
  r.err = slurp(err);
  // A sanitizer report inside the program fails the test even when the
  // output came out right.
  for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
    if (r.err.find(report) != std::string::npos) ADD_FAILURE() << "qvox32 reported a fault:\n" << r.err;
  std::error_code ec;
  if (keepDir) {
    for (const std::string& f : {in, out, err}) std::filesystem::remove(f, ec);
  } else {
    std::filesystem::remove_all(dir, ec);
  }
  return r;
}

// A fresh root costs the setup program's run (fonts cut to size, a registry
// written value by value), which is most of a short case's time, and far
// more under the sanitizers. The first case of a test program provisions a
// template root; every case then gets a copy of it, as fresh as its own.
class TemplateRoot {
 public:
  ~TemplateRoot() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  // Makes root a fresh root; false when the template could not be made
  // (the program then provisions root itself).
  bool copyTo(const std::string& root) {
    if (!made_) make();
    if (!ok_) return false;
    std::error_code ec;
    std::filesystem::copy(dir_ + "/root", root,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
    return !ec;
  }

 private:
  void make() {
    made_ = true;
    char dir[] = "/tmp/qvtemplate-XXXXXX";
    if (!mkdtemp(dir)) return;
    dir_ = dir;
    const RunResult r = spawnIn(dir_, {binary(), "--root", dir_ + "/root", "-q", "-"}, "", true);
    ok_ = r.status == 0 && std::filesystem::exists(dir_ + "/root");
  }

  std::string dir_;
  bool made_ = false, ok_ = false;
};

void freshRoot(const std::string& root) {
  static TemplateRoot templateRoot;
  templateRoot.copyTo(root);
}

}  // namespace

RunResult runQvox(std::string_view input, const std::vector<std::string>& args) {
  char dir[] = "/tmp/qvtest-XXXXXX";
  if (!mkdtemp(dir)) return {};
  const std::string base(dir);
  freshRoot(base + "/root");
  std::vector<std::string> words{binary(), "--root", base + "/root"};
  words.insert(words.end(), args.begin(), args.end());
  words.push_back("-");
  return spawnIn(base, std::move(words), input);
}

RunResult runQvoxIn(const std::string& dir, const std::vector<std::string>& args, std::string_view input) {
  std::vector<std::string> words{binary()};
  words.insert(words.end(), args.begin(), args.end());
  return spawnIn(dir, std::move(words), input, true);
}

std::string caught(const std::string& body) {
  return ps("{ " + body + " } stopped { $error /errorname get = } { (no error) = } ifelse");
}

namespace {

RunResult runJobsWithRoot(const std::string& base, const std::string& root, const std::vector<std::string>& jobs,
                          std::string_view input, const std::vector<std::string>& args) {
  std::vector<std::string> words = {binary(), "--root", root};
  words.insert(words.end(), args.begin(), args.end());
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i] == "-") {
      words.push_back("-");
      continue;
    }
    words.push_back(base + "/job" + std::to_string(i) + ".ps");
    std::ofstream(words.back(), std::ios::binary) << jobs[i];
  }
  return spawnIn(base, std::move(words), input);
}

}  // namespace

RunResult runQvoxJobs(const std::vector<std::string>& jobs, std::string_view input,
                      const std::vector<std::string>& args) {
  char dir[] = "/tmp/qvjobs-XXXXXX";
  if (!mkdtemp(dir)) return {};
  const std::string base(dir);
  freshRoot(base + "/root");
  return runJobsWithRoot(base, base + "/root", jobs, input, args);
}

RunResult runQvoxJobsIn(const std::string& root, const std::vector<std::string>& jobs, std::string_view input,
                        const std::vector<std::string>& args) {
  char dir[] = "/tmp/qvjobs-XXXXXX";
  if (!mkdtemp(dir)) return {};
  return runJobsWithRoot(dir, root, jobs, input, args);
}

}  // namespace qvtest
