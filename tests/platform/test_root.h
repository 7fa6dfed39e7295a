// A fresh, empty system root in a temporary folder, removed at the end of the test; and the
// way to run the programs of the build folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/root.h"

namespace platform_test {

class TempRoot {
 public:
  explicit TempRoot(const std::string& suffix = "") {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvroot-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    base_ = pattern;
    root_.dir = base_ / ("root" + suffix);
  }
  ~TempRoot() {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  const platform::Root& root() const { return root_; }
  const std::filesystem::path& dir() const { return root_.dir; }
  const std::filesystem::path& base() const { return base_; }  // the folder around the root

 private:
  std::filesystem::path base_;
  platform::Root root_;
};

// A program of the build's bin folder: QV_BIN, else the folder of this test binary.
inline std::filesystem::path binProgram(const std::string& name) {
  if (const char* bin = std::getenv("QV_BIN")) return std::filesystem::path(bin) / name;
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / name;
}

// Runs a shell command line and returns its standard output; *status gets the exit code.
inline std::string runCapture(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// A file's whole text, and a file written with its folders made first.
inline std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeText(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace platform_test
