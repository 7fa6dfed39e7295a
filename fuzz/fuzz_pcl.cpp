// libFuzzer target: one input is one PCL job. A template emulation is
// started once (with the internal font file when QV_PCL_FONTS names it, so
// that text paths are reached too) and copied into the working emulation
// before every input: each input sees a fresh emulation without paying for
// the start and the fonts again. QV_FUZZ_FRESH=1 starts a new emulation for
// every input instead (the slow way, for reproducing a finding).
//   build-fuzz/bin/fuzz_pcl RUN fuzz/corpus-pcl -dict=fuzz/pcl.dict -max_len=65536 -len_control=0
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

std::string fontFile() {
  const char* path = std::getenv("QV_PCL_FONTS");
  if (!path) return std::string();
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A started emulation on a bitmap of its own, pages counted.
std::unique_ptr<pcl::Emulation> started(const std::string& fonts, size_t heap) {
  auto e = std::make_unique<pcl::Emulation>(heap);
  pcl::lendBitmap(*e, nullptr, 0);
  if (!fonts.empty()) {
    e->downloadFile = true;
    pcl::parseBytes(*e, reinterpret_cast<const uint8_t*>(fonts.data()), fonts.size());
    pcl::endJob(*e);
    e->downloadFile = false;
  }
  pcl::startEmulation(*e);
  return e;
}

struct Harness {
  std::string fonts;
  bool alwaysFresh = false;
  std::unique_ptr<pcl::Emulation> templ, work;
  uint64_t pages = 0;
};

Harness& harness() {
  static Harness h = [] {
    Harness made;
    made.fonts = fontFile();
    const char* fresh = std::getenv("QV_FUZZ_FRESH");
    made.alwaysFresh = fresh && *fresh && *fresh != '0';
    // The template's heap holds the internal fonts; the working copy's
    // holds them and the input's budget on top.
    made.templ = started(made.fonts, made.fonts.size() * 4 + kFuzzHeap);
    made.work = std::make_unique<pcl::Emulation>(made.templ->heap.used() + kFuzzHeap);
    pcl::lendBitmap(*made.work, nullptr, 0);
    return made;
  }();
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = harness();
  std::unique_ptr<pcl::Emulation> fresh;
  pcl::Emulation* e = h.work.get();
  if (h.alwaysFresh) {
    fresh = started(h.fonts, kFuzzHeap + h.templ->heap.used());
    e = fresh.get();
  } else if (!pcl::copyEmulation(*e, *h.templ)) {
    std::abort();  // the working heap is sized to hold the template
  }
  e->hooks.printPage = [&h](const pcl::PageOut&) { ++h.pages; };
  e->macroBytesLeft = kFuzzMacroBytes;
  pcl::parseBytes(*e, data, size);
  pcl::endJob(*e);
  return 0;
}
