// Where the shared test data lies: $QV_CORPUS, else the shared folder next
// to the repository (or next to the folder of worktrees). Empty when there
// is none; tests that need it are skipped then.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qvtest {

inline std::string corpusDir() {
  if (const char* c = std::getenv("QV_CORPUS"); c && std::filesystem::is_directory(c)) return c;
  const char* src = std::getenv("QV_SOURCE");
#ifdef QV_SOURCE_DIR
  if (!src) src = QV_SOURCE_DIR;
#endif
  const std::filesystem::path root = src ? src : ".";
  for (const auto& p : {root / "../shared/corpus", root / "../../shared/corpus"})
    if (std::filesystem::is_directory(p)) return std::filesystem::canonical(p).string();
  return {};
}

inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace qvtest
