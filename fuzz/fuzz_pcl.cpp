// libFuzzer target: one input is one PCL job, run through a fresh
// emulation on a bitmap of its own with a small heap. The internal font
// file is loaded first when QV_PCL_FONTS names it, so text paths are
// reached too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "pcl/emulation.h"

namespace {

constexpr size_t kFuzzHeap = 256 * 1024;
// Macros may feed this much to the parser per input (a job may 64 MiB).
constexpr uint64_t kFuzzMacroBytes = 256 * 1024;

const std::string& fontFile() {
  static const std::string bytes = [] {
    const char* path = std::getenv("QV_PCL_FONTS");
    if (!path) return std::string();
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto e = std::make_unique<pcl::Emulation>(kFuzzHeap);
  pcl::lendBitmap(*e, nullptr, 0);
  uint64_t pages = 0;
  e->hooks.printPage = [&pages](const pcl::PageOut&) { ++pages; };
  const std::string& fonts = fontFile();
  if (!fonts.empty()) {
    e->downloadFile = true;
    pcl::parseBytes(*e, reinterpret_cast<const uint8_t*>(fonts.data()), fonts.size());
    pcl::endJob(*e);
    e->downloadFile = false;
  }
  pcl::startEmulation(*e);
  e->macroBytesLeft = kFuzzMacroBytes;
  pcl::parseBytes(*e, data, size);
  pcl::endJob(*e);
  return 0;
}
