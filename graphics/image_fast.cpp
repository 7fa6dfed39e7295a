// The fast renderer for 8-bit images on anisotropic devices. Instead of the
// halftone screen it uses one of four built-in screens chosen by the screen
// frequency: each has a clustered-dot order over its cell and a gray map
// that lightens the middle tones against dot gain. A tile is made for each
// of the 256 sample values; every device pixel of the image then takes the
// bit of its own tile position from the tile of its sample.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/dict.h"
#include "env/environment.h"
#include "graphics/image_render.h"

namespace graphics {

namespace {

// The cells are twice as wide as high in device pixels, which is square on
// a device with twice the resolution across: the dot grows from the cell's
// centre in physical distance, ties broken by position.
template <int W, int H>
constexpr std::array<uint16_t, W * H> clusteredOrder() {
  constexpr int n = W * H;
  std::array<int64_t, n> key{};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int64_t dx = int64_t(2 * x + 1 - W) * H, dy = int64_t(2 * y + 1 - H) * W;
      key[size_t(y * W + x)] = (dx * dx + dy * dy) * n + (y * W + x);
    }
  // The keys are distinct: a pixel's rank is its place in sorted order
  // (sorting keeps every compiler within its constant-evaluation limits).
  std::array<uint16_t, n> byKey{};
  for (int i = 0; i < n; ++i) byKey[size_t(i)] = uint16_t(i);
  std::sort(byKey.begin(), byKey.end(), [&key](uint16_t a, uint16_t b) { return key[a] < key[b]; });
  std::array<uint16_t, n> rank{};
  for (int r = 0; r < n; ++r) rank[byKey[size_t(r)]] = uint16_t(r);
  return rank;
}

// Monotone: g + lift·g·(255 − g)/255 with lift in percent.
template <int Lift>
constexpr std::array<uint8_t, 256> grayMap() {
  std::array<uint8_t, 256> map{};
  for (int g = 0; g < 256; ++g) map[size_t(g)] = uint8_t(g + g * (255 - g) * Lift / (255 * 100));
  return map;
}

constexpr auto kOrder0 = clusteredOrder<24, 12>();
constexpr auto kOrder1 = clusteredOrder<20, 10>();
constexpr auto kOrder2 = clusteredOrder<16, 8>();
constexpr auto kOrder3 = clusteredOrder<12, 6>();
constexpr auto kMap0 = grayMap<10>();
constexpr auto kMap1 = grayMap<18>();
constexpr auto kMap2 = grayMap<26>();
constexpr auto kMap3 = grayMap<34>();

struct Tier {
  int tileWidth, tileHeight, cellWidth, cellHeight;
  const uint16_t* order;
  const uint8_t* map;
};

constexpr Tier kTiers[4] = {
    {24, 24, 24, 12, kOrder0.data(), kMap0.data()},
    {40, 22, 20, 10, kOrder1.data(), kMap1.data()},
    {16, 20, 16, 8, kOrder2.data(), kMap2.data()},
    {24, 18, 12, 6, kOrder3.data(), kMap3.data()},
};

const Tier& tierFor(float frequency) {
  if (frequency < 78.0f) return kTiers[0];
  if (frequency < 96.0f) return kTiers[1];
  if (frequency < 124.0f) return kTiers[2];
  return kTiers[3];
}

bool userFlag(core::Interp& ip, const char* key) {
  const core::Object o = core::dictGet(ip, ip.userdict, key);
  return o.type() == core::kBoolType && o.value != 0;
}

// 256 tiles, one per sample value; cells are laid as bricks, every other
// row of cells shifted by half a cell.
struct Tiles {
  const Tier& tier;
  int words;
  std::vector<uint32_t> bits;

  explicit Tiles(const Tier& t) : tier(t), words((t.tileWidth + 31) / 32) {
    bits.assign(size_t(256) * size_t(t.tileHeight) * size_t(words), 0u);
    const int area = t.cellWidth * t.cellHeight;
    for (int g = 0; g < 256; ++g) {
      const int black = (255 - t.map[g]) * area / 255;
      for (int y = 0; y < t.tileHeight; ++y) {
        const int shift = (y / t.cellHeight) % 2 ? t.cellWidth / 2 : 0;
        uint32_t* row = rowOf(g, y);
        for (int x = 0; x < t.tileWidth; ++x) {
          const int cx = (x + shift) % t.cellWidth, cy = y % t.cellHeight;
          if (t.order[cy * t.cellWidth + cx] < black) row[x >> 5] |= 1u << (x & 31);
        }
      }
    }
  }
  uint32_t* rowOf(int g, int y) {
    return bits.data() + (size_t(g) * size_t(tier.tileHeight) + size_t(y)) * size_t(words);
  }
};

}  // namespace

bool fastRendererApplies(core::Interp& ip, Graphics& g, const ImageParams& p, const ImageGeometry& geo) {
  if (!deviceTraits(ip).fineRes) return false;
  if (!env::environment(ip).settings.fastHalftone && !userFlag(ip, "QVFastHalfTone")) return false;
  const Matrix& m = geo.m;
  const GState& gs = g.gs();
  // The row buffer holds one image row; steps below 1/65536 pixel are no
  // steps at all.
  return geo.inRange && double(m.b) * m.b < 0.0001 && double(m.c) * m.c < 0.0001 && p.bits == 8 &&
         gs.screenFrequency > 49.9f && gs.singleRect && p.width > 9 && p.width <= 65535 &&
         std::fabs(m.a) >= 1.0f / 65536 && std::fabs(m.d) >= 1.0f / 65536;
}

bool renderFast(ImageJob& job) {
  Tiles tiles(tierFor(job.g.gs().screenFrequency));
  const bool inverse = userFlag(job.ip, "QVDoInverse");
  const ImageParams& p = job.p;
  const Matrix& m = job.geo.m;
  const FixedBox& clip = job.g.gs().clipBox;

  // Device columns and rows painted: the image's box within the clip box.
  auto within = [](double lo, double hi, int32_t a, int32_t b, int32_t* first, int32_t* last) {
    *first = std::max<int32_t>(a, int32_t(std::floor(lo)));
    *last = std::min<int32_t>(b, int32_t(std::ceil(hi)));
    return *first <= *last;
  };
  int32_t x0 = 0, x1 = -1, top = 0, bottom = -1;
  const raster::Bitmap start = job.bitmap();
  const bool visible = start.words &&
                       within(job.geo.xmin, job.geo.xmax, std::max(0, raster::roundPixel(clip.xmin)),
                              std::min(start.width - 1, raster::roundPixel(clip.xmax)), &x0, &x1) &&
                       within(job.geo.ymin, job.geo.ymax, std::max(0, raster::roundPixel(clip.ymin)),
                              std::min(start.height - 1, raster::roundPixel(clip.ymax)), &top, &bottom);

  // The sample column of each device column (−1: none).
  std::vector<int32_t> column;
  if (visible) {
    column.resize(size_t(x1 - x0 + 1));
    for (int32_t x = x0; x <= x1; ++x) {
      const double i = std::floor((x + 0.5 - m.tx) / m.a);
      column[size_t(x - x0)] = i >= 0 && i < p.width ? int32_t(i) : -1;
    }
  }
  std::vector<uint8_t> samples(size_t(p.width));
  for (int64_t j = 0; j < p.height; ++j) {
    for (auto& s : samples)
      if (!job.reader.next(&s)) return false;
    job.reader.endRow();
    const raster::Bitmap bitmap = job.bitmap();
    if (!visible || bitmap.words != start.words || bitmap.width != start.width || bitmap.height != start.height)
      continue;
    // Device rows whose centres fall in sample row j.
    const double y0 = m.ty + double(j) * m.d - 0.5, y1 = m.ty + double(j + 1) * m.d - 0.5;
    int64_t first = m.d > 0 ? int64_t(std::ceil(y0)) : int64_t(std::floor(y1)) + 1;
    int64_t last = m.d > 0 ? int64_t(std::ceil(y1)) - 1 : int64_t(std::floor(y0));
    first = std::max<int64_t>(first, top);
    last = std::min<int64_t>(last, bottom);
    for (int64_t y = first; y <= last; ++y) {
      uint32_t* row = bitmap.row(int32_t(y));
      const int ty = int(y % tiles.tier.tileHeight);
      for (int32_t x = x0; x <= x1; ++x) {
        const int32_t i = column[size_t(x - x0)];
        if (i < 0) continue;
        const int gray = inverse ? 255 - samples[size_t(i)] : samples[size_t(i)];
        const int tx = x % tiles.tier.tileWidth;
        const bool black = (tiles.rowOf(gray, ty)[tx >> 5] >> (tx & 31)) & 1u;
        if (black)
          row[x >> 5] |= 1u << (x & 31);
        else
          row[x >> 5] &= ~(1u << (x & 31));
      }
    }
  }
  return true;
}

}  // namespace graphics
