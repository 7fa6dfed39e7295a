// Every #include points to the same layer or one below it. The layers, from
// the bottom, are listed in kLayers (and in the README's table); a folder
// not listed (tests, benchmarks, fuzzers, tools) sits on top and may include
// anything.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Bottom first: the folders of the README's table, each one library.
constexpr std::array<std::string_view, 21> kLayers = {
    "codecs/",   "truetype/", "fontfiles/",   "platform/", "machine/", "core/", "env/",
    "graphics/", "device/",   "fonts/",       "filters/",  "pcl/",     "job/",  "host/",
    "monitor/",  "spooler/",  "fileprinter/", "setup/",    "control/", "cups/", "tools/",
};

// The layer of a path relative to the source root; -1 when it is above all.
int layerOf(std::string_view path) {
  for (size_t i = 0; i < kLayers.size(); ++i)
    if (path.starts_with(kLayers[i])) return int(i);
  return -1;
}

// The upward includes of the files under one folder of the source tree.
void collectUpwardIncludes(const fs::path& root, std::string_view folder, std::vector<std::string>& found) {
  static const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
  const fs::path dir = root / folder;
  if (!fs::is_directory(dir)) return;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp" && ext != ".inc") continue;
    const std::string rel = fs::relative(entry.path(), root).generic_string();
    const int from = layerOf(rel);
    std::ifstream in(entry.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      if (layerOf(m[1].str()) > from) found.push_back(rel + ":" + std::to_string(n) + " includes " + m[1].str());
    }
  }
}

TEST(Layers, EveryIncludePointsToTheSameLayerOrBelow) {
  const fs::path source = QV_SOURCE_DIR;
  ASSERT_TRUE(fs::is_directory(source / "core")) << source;
  std::vector<std::string> found;
  for (std::string_view layer : kLayers) collectUpwardIncludes(source, layer, found);
  std::string report;
  for (const std::string& f : found) report += f + "\n";
  EXPECT_TRUE(found.empty()) << report;
}

TEST(Layers, TheRuleSeesAnUpwardInclude) {
  EXPECT_LT(layerOf("core/engine.cpp"), layerOf("graphics/fill.h"));
  EXPECT_LT(layerOf("env/config.h"), layerOf("graphics/fill.h"));
  EXPECT_GT(layerOf("job/server.cpp"), layerOf("device/output.h"));
  EXPECT_EQ(layerOf("tests/e2e/run_qvox.cpp"), -1);
}

}  // namespace
