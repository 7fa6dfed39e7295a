// The program writes its page bitmap as PBM at the end when
// QV_DUMP_BITMAP names a file.
#include "tests/e2e/page_pixels.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/e2e/run_qvox.h"

namespace qvtest {

// Counts black pixels in the half-open rectangle [x0, x1) × [y0, y1).
int Page::count(int x0, int y0, int x1, int y1) const {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += black(x, y);
  return n;
}

// Rows are joined by newlines with none after the last one, and '#' marks black.
std::string Page::picture(int x0, int y0, int x1, int y1) const {
  std::string s;
  for (int y = y0; y < y1; ++y) {
    if (y > y0) s += '\n';
    for (int x = x0; x < x1; ++x) s += black(x, y) ? '#' : '.';
  }
  return s;
}

Page readPbmData(std::string_view data) {
  Page page;
  std::istringstream in{std::string(data)};
  std::string magic;
  int w = 0, h = 0;
  // Only binary P4 with a positive size is read; any other header returns an empty Page of width
  // 0.
  if (!(in >> magic >> w >> h) || magic != "P4" || w <= 0 || h <= 0) return page;
  in.get();  // the one whitespace byte before the bits
  // Rows are padded to whole bytes, so w = 10 gives a stride of 2; pixel x is bit 7 - x % 8 of its
  // byte.
  size_t stride = size_t(w + 7) / 8;
  std::string bits(stride * size_t(h), '\0');
  // Data shorter than stride × h also returns an empty Page.
  if (!in.read(bits.data(), std::streamsize(bits.size()))) return page;
  page.width = w;
  page.height = h;
  page.pixels.resize(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      page.pixels[size_t(y) * size_t(w) + size_t(x)] =
          (uint8_t(bits[size_t(y) * stride + size_t(x / 8)]) >> (7 - x % 8)) & 1;
  return page;
}

Page readPbm(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return readPbmData(ss.str());
}

Page renderPage(std::string_view input, std::string* out, const std::vector<std::string>& args) {
  char name[] = "/tmp/qvpage-XXXXXX";
  // mkstemp creates the file so the name is reserved; the variable is set only for this one run.
  int fd = mkstemp(name);
  if (fd < 0) return {};
  close(fd);
  setenv("QV_DUMP_BITMAP", name, 1);
  RunResult r = runQvox(input, args);
  unsetenv("QV_DUMP_BITMAP");
  if (out) *out = r.out;
  // If the program wrote nothing, the empty file reads as an empty Page; the file is removed
  // either way.
  Page page = readPbm(name);
  std::remove(name);
  return page;
}

}  // namespace qvtest
