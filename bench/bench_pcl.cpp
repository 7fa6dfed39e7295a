// The PCL emulation alone, in one process: a page of text, ten pages of
// text and the corpus's 300 dpi raster page (when the corpus is there),
// each a whole job from the first byte to the last page handed over.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "pcl/emulation.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string binFolder() {
  const char* bin = std::getenv("QV_BIN");
  return bin ? bin : "build-release/bin";
}

// 58 lines of 78 characters a page, pages separated by form feeds.
std::string textJob(int pages) {
  std::string job =
      "\x1b"
      "E";
  uint32_t s = 1;
  for (int p = 0; p < pages; ++p) {
    if (p) job += '\f';
    for (int line = 0; line < 58; ++line) {
      for (int c = 0; c < 78; ++c) {
        s = s * 1103515245u + 12345u;
        const uint32_t r = (s >> 16) % 32;
        job += r < 6 ? ' ' : char('a' + r % 26);
      }
      job += "\r\n";
    }
  }
  return job +
         "\x1b"
         "E";
}

void runJob(benchmark::State& state, const std::string& job) {
  const std::string fonts = slurp(binFolder() + "/ROMFonts.DL");
  pcl::Emulation e;
  pcl::lendBitmap(e, nullptr, 0);
  uint64_t pages = 0;
  e.hooks.printPage = [&pages](const pcl::PageOut&) { ++pages; };
  e.downloadFile = true;
  pcl::parseBytes(e, reinterpret_cast<const uint8_t*>(fonts.data()), fonts.size());
  pcl::endJob(e);
  e.downloadFile = false;
  pcl::startEmulation(e);
  for (auto _ : state) {
    pcl::parseBytes(e, reinterpret_cast<const uint8_t*>(job.data()), job.size());
    pcl::endJob(e);
  }
  state.counters["pages"] = benchmark::Counter(double(pages), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(job.size()));
}

void BM_PclTextPage(benchmark::State& state) { runJob(state, textJob(1)); }
void BM_PclTextTenPages(benchmark::State& state) { runJob(state, textJob(10)); }
void BM_PclTigerRaster(benchmark::State& state) {
  const char* src = std::getenv("QV_SOURCE");
  const std::string job = slurp(std::string(src ? src : ".") + "/../shared/corpus/pcl/pbmtolj_tiger_300dpi.pcl");
  if (job.empty()) {
    state.SkipWithError("the corpus is not there");
    return;
  }
  runJob(state, job);
}
BENCHMARK(BM_PclTextPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PclTextTenPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PclTigerRaster)->Unit(benchmark::kMillisecond);

}  // namespace
