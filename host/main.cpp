// qvox32: the interpreter program. `qvox32 -` runs PostScript read from
// standard input to its end as one job and writes what the job prints to
// standard output.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/engine.h"
#include "core/interp.h"
#include "core/job.h"
#include "graphics/gstate.h"

namespace {

constexpr uint32_t kDefaultVM = 16u << 20;

int usage() {
  std::fputs("usage: qvox32 [--out DIR] [--root DIR] -\n"
             "  -   run PostScript from standard input as one job\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool fromStdin = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "-") {
      fromStdin = true;
    } else if ((a == "--out" || a == "--root") && i + 1 < argc) {
      ++i;  // given meaning by the page output and the platform layer
    } else {
      return usage();
    }
  }
  if (!fromStdin) return usage();

  static core::Interp ip;
  if (!ip.init(kDefaultVM) || !graphics::startGraphics(ip)) {
    std::fputs("qvox32: cannot set up interpreter memory\n", stderr);
    return 1;
  }
  ip.streams.bindStdout([](std::string_view s) { return std::fwrite(s.data(), 1, s.size(), stdout) == s.size(); });
  ip.streams.bindStdin({[](uint8_t* buf, int n) {
                          ssize_t r = ::read(0, buf, size_t(n));
                          return r > 0 ? int(r) : -1;
                        },
                        nullptr});
  core::runStdinJob(ip);
  ip.streams.flushStdout();
  std::fflush(stdout);
  return 0;
}
