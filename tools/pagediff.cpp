// pagediff: how far a printed page is from a reference rendering.
//
//   pagediff PAGE.pbm REFERENCE.pbm[.gz] [--crop X Y] [--diff OUT.pbm]
//
// The reference is cut at (X, Y) to the size of the page (a reference of
// a full letter page at 300 dpi holds the printable bitmap at 59, 32).
// Prints the share of pixels that differ, and the share that still differ
// when an edge may move by one pixel (a pixel counts only when no pixel
// of the same colour lies in the other image's 3 × 3 neighbourhood).
// Then a measure that halftone screens and faces of the same metrics do
// not disturb: the ink density of every 16 × 16 block, and the share of
// inked blocks (ink in either image) whose densities differ by more than
// a quarter.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Bits {
  int width = 0, height = 0;
  std::vector<uint8_t> px;  // 1 = black
  int at(int x, int y) const { return x < 0 || y < 0 || x >= width || y >= height ? -1 : px[size_t(y) * width + x]; }
};

// Reads a binary PBM, plain or gzip-compressed (zlib reads both).
bool readPbm(const char* path, Bits* out) {
  gzFile f = gzopen(path, "rb");
  if (!f) return false;
  std::string data;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) data.append(buf, size_t(n));
  gzclose(f);
  size_t pos = 0;
  auto token = [&]() -> std::string {
    while (pos < data.size()) {
      if (data[pos] == '#') {
        while (pos < data.size() && data[pos] != '\n') ++pos;
      } else if (std::isspace(static_cast<unsigned char>(data[pos]))) {
        ++pos;
      } else {
        break;
      }
    }
    size_t start = pos;
    while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
    return data.substr(start, pos - start);
  };
  if (token() != "P4") return false;
  const long w = std::atol(token().c_str()), h = std::atol(token().c_str());
  ++pos;  // the single white space before the raster
  const size_t stride = size_t(w + 7) / 8;
  if (w <= 0 || h <= 0 || w > 100000 || h > 100000 || data.size() < pos + stride * size_t(h)) return false;
  out->width = int(w);
  out->height = int(h);
  out->px.assign(size_t(w) * size_t(h), 0);
  for (long y = 0; y < h; ++y)
    for (long x = 0; x < w; ++x)
      out->px[size_t(y) * size_t(w) + size_t(x)] =
          (uint8_t(data[pos + size_t(y) * stride + size_t(x) / 8]) >> (7 - x % 8)) & 1;
  return true;
}

bool colourNear(const Bits& b, int x, int y, int colour) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (b.at(x + dx, y + dy) == colour) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: pagediff PAGE.pbm REFERENCE.pbm[.gz] [--crop X Y] [--diff OUT.pbm]\n", stderr);
    return 2;
  }
  int cropX = 0, cropY = 0;
  const char* diffPath = nullptr;
  for (int i = 3; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--crop") && i + 2 < argc) {
      cropX = std::atoi(argv[++i]);
      cropY = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--diff") && i + 1 < argc) {
      diffPath = argv[++i];
    } else {
      std::fprintf(stderr, "pagediff: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  Bits page, full;
  if (!readPbm(argv[1], &page) || !readPbm(argv[2], &full)) {
    std::fputs("pagediff: cannot read the images (binary PBM expected)\n", stderr);
    return 1;
  }
  Bits ref;
  ref.width = page.width;
  ref.height = page.height;
  ref.px.assign(page.px.size(), 0);
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x) ref.px[size_t(y) * ref.width + x] = full.at(x + cropX, y + cropY) == 1;

  size_t differ = 0, beyondShift = 0, blackPage = 0, blackRef = 0;
  std::vector<uint8_t> diff(page.px.size(), 0);
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      const int a = page.at(x, y), b = ref.at(x, y);
      blackPage += a == 1;
      blackRef += b == 1;
      if (a == b) continue;
      ++differ;
      if (!colourNear(ref, x, y, a) || !colourNear(page, x, y, b)) {
        ++beyondShift;
        diff[size_t(y) * page.width + x] = 1;
      }
    }
  }
  const double total = double(page.px.size());
  std::printf("%dx%d pixels: %.4f%% differ, %.4f%% beyond a one-pixel shift; black %.3f%% (page) %.3f%% (reference)\n",
              page.width, page.height, 100.0 * double(differ) / total, 100.0 * double(beyondShift) / total,
              100.0 * double(blackPage) / total, 100.0 * double(blackRef) / total);
  // Block densities.
  constexpr int kBlock = 16;
  size_t inked = 0, apart = 0;
  double sumDiff = 0;
  for (int by = 0; by < page.height; by += kBlock) {
    for (int bx = 0; bx < page.width; bx += kBlock) {
      int a = 0, b = 0, n = 0;
      for (int y = by; y < std::min(by + kBlock, page.height); ++y)
        for (int x = bx; x < std::min(bx + kBlock, page.width); ++x, ++n) {
          a += page.px[size_t(y) * page.width + x];
          b += ref.px[size_t(y) * ref.width + x];
        }
      if (a == 0 && b == 0) continue;
      ++inked;
      const double d = std::abs(double(a) - double(b)) / double(n);
      sumDiff += d;
      apart += d > 0.25;
    }
  }
  std::printf("  16x16 blocks: %zu inked, %.2f%% differ in density by more than 1/4, mean density difference %.4f\n",
              inked, inked ? 100.0 * double(apart) / double(inked) : 0.0, inked ? sumDiff / double(inked) : 0.0);
  // Coverage: of the 64 x 64 blocks where the reference has ink, the share where the page has
  // ink too (in the block or a neighbour): a page that lost its text or images scores low,
  // whatever the faces and screens.
  constexpr int kCover = 64;
  const int cw = (page.width + kCover - 1) / kCover, ch = (page.height + kCover - 1) / kCover;
  std::vector<uint8_t> pageInk(size_t(cw) * size_t(ch), 0), refInk(pageInk.size(), 0);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      const size_t cell = size_t(y / kCover) * size_t(cw) + size_t(x / kCover);
      pageInk[cell] |= page.px[size_t(y) * page.width + x];
      refInk[cell] |= ref.px[size_t(y) * ref.width + x];
    }
  size_t refCells = 0, covered = 0;
  for (int cy = 0; cy < ch; ++cy)
    for (int cx = 0; cx < cw; ++cx) {
      if (!refInk[size_t(cy) * size_t(cw) + size_t(cx)]) continue;
      ++refCells;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          const int x = cx + dx, y = cy + dy;
          near = x >= 0 && y >= 0 && x < cw && y < ch && pageInk[size_t(y) * size_t(cw) + size_t(x)];
        }
      covered += near;
    }
  std::printf("  64x64 blocks: %zu inked in the reference, %.2f%% inked on the page too\n", refCells,
              refCells ? 100.0 * double(covered) / double(refCells) : 100.0);
  if (diffPath) {
    FILE* f = std::fopen(diffPath, "wb");
    if (!f) return 1;
    std::fprintf(f, "P4\n%d %d\n", page.width, page.height);
    const size_t stride = size_t(page.width + 7) / 8;
    std::vector<uint8_t> row(stride);
    for (int y = 0; y < page.height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < page.width; ++x)
        if (diff[size_t(y) * page.width + x]) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
      std::fwrite(row.data(), 1, stride, f);
    }
    std::fclose(f);
  }
  return 0;
}
