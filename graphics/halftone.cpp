// Halftone screens. The cell is the parallelogram of the two cell vectors
// (A, B) and (C, D), found by rounding the ideal screen vector to whole
// pixels; a rectangular brick of W × H pixels made of the cell tiles the
// plane, and a repeat tile of RW × RH pixels holds whole bricks without a
// shift. Each cell pixel is ranked by its spot function value; gray level
// `level` paints the pixels of rank below it white. The sort that ranks
// the samples fixes the order of equal values, so its exact steps are kept.
#include "graphics/halftone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "graphics/fill.h"
#include "graphics/transfer.h"

namespace graphics {

using core::Error;
using core::Object;

namespace {

// One spot-function sample: its scaled value and its pixel index in the brick.
struct Sample {
  int32_t value;
  uint16_t pixel;  // y × W + x in the brick
};

// Quicksort with an explicit stack: the pivot is the last value; the
// larger part waits on the stack while the smaller is sorted.
void sortSamples(std::vector<Sample>& s) {
  // The partition scans i up to a value at least v and j down to a value at most v. The order the
  // swaps leave among equal values is what fixes their ranks later.
  if (s.size() < 2) return;
  std::vector<std::pair<int, int>> stack;
  stack.reserve(size_t(std::log2(double(s.size()))) + 2);
  int lo = 0, hi = int(s.size()) - 1;
  for (;;) {
    if (hi > lo) {
      const int32_t v = s[size_t(hi)].value;
      // j starts at hi, so the first --j reads hi - 1.
      int i = lo - 1, j = hi;
      for (;;) {
        do ++i;
        while (s[size_t(i)].value < v);
        do --j;
        while (s[size_t(j)].value > v && j > i);
        if (j > i)
          std::swap(s[size_t(i)], s[size_t(j)]);
        else
          break;
      }
      // The pivot goes to i: values to its left are at most v, values to its right at least v.
      std::swap(s[size_t(i)], s[size_t(hi)]);
      // The smaller part is sorted next while the larger one waits, which keeps the stack near
      // log2(n) deep, as reserved.
      if (hi - i < i - lo) {
        stack.emplace_back(lo, i - 1);
        lo = i + 1;
      } else {
        stack.emplace_back(i + 1, hi);
        hi = i - 1;
      }
    } else {
      if (stack.empty()) return;
      std::tie(lo, hi) = stack.back();
      stack.pop_back();
    }
  }
}

// ratio is xRes / yRes; cs and sn are the screen direction with a divided by ratio and scaled by
// norm.
struct Geometry {
  HalftoneCell cell;
  double norm = 1, cs = 1, sn = 0, ratio = 1;
};

// Clamps to ±32767, then converts toward zero.
int32_t truncated(double v) { return int32_t(std::clamp(v, -32767.0, 32767.0)); }

// Of (a, b), (a + 1, b), (a, b + 1), (a + 1, b + 1) the first closest to
// the ideal length 1/f; on an axis angle a zero component stays zero.
void adjust(int32_t& a, int32_t& b, double rx, double ry, double f, bool axisAngle) {
  const int32_t ca[4] = {a, a + 1, a, a + 1}, cb[4] = {b, b, b + 1, b + 1};
  // The squared ideal period in inches; x and y convert pixel counts to inches.
  const double target = 1.0 / (f * f);
  int best = -1;
  double bestDistance = 0;
  for (int k = 0; k < 4; ++k) {
    // Candidate 0 always passes this test, so best is set after the loop.
    if (axisAngle && ((a == 0 && ca[k] != 0) || (b == 0 && cb[k] != 0))) continue;
    const double x = ca[k] / rx, y = cb[k] / ry;
    const double d = std::fabs(x * x + y * y - target);
    // The strict comparison keeps the earlier candidate on a tie.
    if (best < 0 || d < bestDistance) best = k, bestDistance = d;
  }
  a = ca[best];
  b = cb[best];
}

// Steps 1 to 8 of the builder for one frequency; false when the cell is too
// big for the tables.
bool computeGeometry(double f, double angle, int xRes, int yRes, Geometry* out) {
  // A zero frequency is taken as 85.
  if (f == 0.0) f = 85.0;
  // The factor converts degrees to radians.
  const double rx = xRes, ry = yRes, theta = angle * 0.017453292519944444;
  const double ratio = rx / ry;
  // Only the integer part counts, so 90.5 is treated as an axis angle.
  const bool axisAngle = std::fmod(std::trunc(angle), 90.0) == 0.0;
  // Pixels per screen period along x and y. At 300 dpi, 60 lpi and 0° this gives (5, 0); adjust
  // keeps it, since 25 / 90000 equals 1/3600 and candidates that would make b non-zero are
  // skipped.
  int32_t a = truncated(rx * std::cos(theta) / f), b = truncated(ry * std::sin(theta) / f);
  adjust(a, b, rx, ry, f, axisAngle);
  if (a == 0 && b == 0) a = 1;
  const double norm = 1.0 / std::sqrt(double(a) * a / (ratio * ratio) + double(b) * b);
  out->norm = norm;
  out->cs = (a / ratio) * norm;
  out->sn = b * norm;
  out->ratio = ratio;
  // Components of the same sign are kept as magnitudes. Opposite signs are replaced by the
  // perpendicular vector (|b| × ratio, |a| / ratio) and adjusted again.
  if ((a >= 0 && b >= 0) || (a <= 0 && b <= 0)) {
    a = std::abs(a);
    b = std::abs(b);
  } else {
    const int32_t na = truncated(std::abs(b) * ratio), nb = truncated(std::abs(a) / ratio);
    a = na;
    b = nb;
    adjust(a, b, rx, ry, f, axisAngle);
  }
  // A vector shorter than 3 pixels along one axis gets a 1 in the other component.
  if (b == 0 && a < 3) b = 1;
  if (a == 0 && b < 3) a = 1;
  int32_t c, d;
  // Above 40 lpi at ±45° the second vector equals the first. Otherwise it is the perpendicular,
  // adjusted. In the 0° example (0, 5) stays (0, 5).
  if ((angle == 45.0 || angle == -45.0) && f > 40.0) {
    c = a;
    d = b;
  } else {
    c = truncated(b * ratio);
    d = truncated(a / ratio);
    adjust(c, d, rx, ry, f, axisAngle);
  }
  int64_t w, h;
  // A vector steeper than the diagonal in physical units stacks the cells into a brick of width c
  // and height d + b; otherwise the brick is c + a wide and d high. The example gives a 5 × 5
  // brick.
  if (ry * a < rx * b) {
    h = d + b;
    w = c;
  } else {
    w = c + a;
    h = d;
  }
  int64_t rw = w, rh = h;
  // With a zero component the brick tiles on its own, so the repeat tile equals the brick (5 × 5
  // in the example).
  if (a != 0 && b != 0) {
    if (c != 0) {
      const int64_t k = c / std::gcd(a, c);
      rh = int64_t(b) * k + (int64_t(a) * k / c) * d;
    }
    if (d != 0) {
      const int64_t k = d / std::gcd(b, d);
      rw = int64_t(a) * k + (int64_t(b) * k / d) * c;
    }
  }
  // Sizes beyond the tables return false, and rebuildScreen then retries 0.1 lpi finer.
  if (w >= 281 || h >= 101 || rw >= 513 || rh >= 177) return false;
  if (w < 1 || h < 1 || rw < 1 || rh < 1 || rw < w || rh < h) return false;
  HalftoneCell& cell = out->cell;
  cell.a = int16_t(a), cell.b = int16_t(b), cell.c = int16_t(c), cell.d = int16_t(d);
  cell.w = int16_t(w), cell.h = int16_t(h), cell.rw = int16_t(rw), cell.rh = int16_t(rh);
  // The brick area minus its corner x ≥ a, y ≥ b, which repeats cell pixels; 25 in the example.
  cell.n = int16_t(w * h + (h - b) * (a - w));
  return true;
}

// Folds v into [-1, 1] in steps of 2: 2.5 becomes 0.5 and -1.5 becomes 0.5. fmod first shortens
// the loop for huge values.
double intoUnitRange(double v) {
  if (std::fabs(v) > 1e6) v = std::fmod(v, 2.0);
  while (v > 1.0) v -= 2.0;
  while (v < -1.0) v += 2.0;
  return v;
}

// The spot function's value at (sx, sy), scaled by 16384.
ProcRun spotValue(core::Interp& ip, const Object& spot, float sx, float sy, int32_t* value) {
  if (spot.type() == core::kNullType) {
    *value = int32_t(std::floor((1.0f - (sx * sx + sy * sy)) * 16384.0f));
    return {true, 0};
  }
  if (!ip.needOperandRoom(2)) return {};
  const uint16_t depth = ip.ostack.depth;
  ip.ostack.push(ip.realObj(sx));
  ip.ostack.push(ip.realObj(sy));
  ProcRun run = runProcedure(ip, spot);
  if (!run.ok) return run;
  // The two operands were pushed on top of depth and consumed by the procedure, so a result leaves
  // depth + 1.
  if (ip.ostack.depth < depth + 1) return ip.raise(Error::stackunderflow), ProcRun{};
  const Object r = ip.ostack.top();
  double scaled;
  // Integers are scaled exactly and reals are floored. The range check allows values slightly
  // beyond ±1, up to 16388 / 16384.
  if (r.type() == core::kIntType)
    scaled = double(r.integer()) * 16384.0;
  else if (r.type() == core::kRealType)
    scaled = std::floor(double(r.real()) * 16384.0);
  else
    return ip.raise(Error::typecheck), ProcRun{};
  if (!(scaled >= -16388.0 && scaled <= 16388.0)) return ip.raise(Error::rangecheck), ProcRun{};
  // The result is popped only once it passes the checks.
  ip.ostack.pop();
  *value = int32_t(scaled);
  return {true, 0};
}

void emptyTileCache(ColourState& c, uint32_t tileBytes) {
  c.bucketFirst.fill(-1);
  c.bucketLast.fill(-1);
  c.tilesUsed = 0;
  c.tileBytes = tileBytes;
  // Capacity is the number of whole tiles the tile area holds, at most kTileSlots; zero tile bytes
  // give capacity 0, so every tile then goes to the fallback buffer.
  c.tileCapacity = tileBytes ? int(std::min<uint32_t>(kTileSlots, kTileAreaBytes / tileBytes)) : 0;
}

// Renders the tile of a gray level: white where the rank is below the
// level; bricks are laid from (0, 0) along (A, B), and a run that comes
// back to its start moves on by (-C, D).
void renderTile(const ColourState& c, const HalftoneCell& cell, uint16_t level, uint8_t* tile) {
  // Tile rows are padded to whole 32-bit words, counted in bytes.
  const int rowBytes = ((cell.rw + 31) / 32) * 4;
  std::memset(tile, 0, size_t(rowBytes) * size_t(cell.rh));
  const uint16_t* ranks = &c.thresholds[size_t(cell.start)];
  // The number of cells that cover the tile; 25 / 25 gives one brick in the 5 × 5 example.
  const int bricks = (cell.rw * cell.rh) / std::max<int>(cell.n, 1);
  int startX = 0, startY = 0, px = 0, py = 0;
  for (int n = 0; n < bricks; ++n) {
    for (int y = 0; y < cell.h; ++y) {
      // Rows wrap at rh and columns at rw, so a brick crossing the tile edge continues on the far
      // side.
      uint8_t* row = tile + size_t((py + y) % cell.rh) * size_t(rowBytes);
      for (int x = 0; x < cell.w; ++x) {
        // A bit is set only where the rank is at least level; lower-ranked pixels stay clear.
        if (level > ranks[size_t(y * cell.w + x)]) continue;
        const int tx = (px + x) % cell.rw;
        row[tx >> 3] = uint8_t(row[tx >> 3] | (1u << (tx & 7)));
      }
    }
    px = (px + cell.a) % cell.rw;
    py = (py + cell.b) % cell.rh;
    if (px == startX && py == startY) {
      // The double modulo keeps the column non-negative when c exceeds the start.
      startX = ((startX - cell.c) % cell.rw + cell.rw) % cell.rw;
      startY = (startY + cell.d) % cell.rh;
      px = startX;
      py = startY;
    }
  }
}

// Steps 9 to 12 of the builder: samples, ranks and the threshold block.
ProcRun rankCell(core::Interp& ip, Graphics& g, const Geometry& geo, const Object& spot) {
  GState& gs = g.gs();
  ColourState& c = g.colour;
  HalftoneCell cell = geo.cell;
  std::vector<Sample> samples;
  samples.reserve(size_t(cell.w) * size_t(cell.h));
  for (int y = 0; y < cell.h; ++y) {
    for (int x = 0; x < cell.w; ++x) {
      if (x >= cell.a && y >= cell.b) continue;
      // Sample points sit 0.1 pixel short of each pixel's far corner, with x scaled by ratio. They
      // are rotated by (cs, sn), scaled so that a cell spans about two units, and folded into [-1,
      // 1].
      const double u = (x + 1) / geo.ratio - 0.1, v = (y + 1) - 0.1;
      const float sx = float(intoUnitRange(2.0 * geo.norm * (v * geo.sn + u * geo.cs)));
      const float sy = float(intoUnitRange(2.0 * geo.norm * (v * geo.cs - u * geo.sn)));
      int32_t value;
      ProcRun run = spotValue(ip, spot, sx, sy, &value);
      if (!run.ok) return run;
      samples.push_back({value, uint16_t(y * cell.w + x)});
    }
  }
  sortSamples(samples);
  cell.n = int16_t(samples.size());
  // A level that already built its own screen since its push reuses its block. Otherwise the block
  // is taken at the end of the pool.
  const int32_t start = (gs.screenChanged && gs.cell.builtHere) ? gs.cell.start : c.nextThreshold;
  const int32_t size = int32_t(cell.w) * cell.h;
  if (start + size > kThresholdPoolSize) return ip.raise(Error::limitcheck), ProcRun{};
  uint16_t* block = &c.thresholds[size_t(start)];
  // The k-th smallest sample gets rank k.
  for (size_t k = 0; k < samples.size(); ++k) block[samples[k].pixel] = uint16_t(k);
  for (int y = cell.b; y < cell.h; ++y)
    for (int x = cell.a; x < cell.w; ++x) block[y * cell.w + x] = block[(y - cell.b) * cell.w + (x - cell.a)];
  cell.start = int16_t(start);
  cell.builtHere = 1;
  c.nextThreshold = start + size;
  gs.cell = cell;
  gs.screenChanged = 1;
  // kNoScreen makes rebuildGrayPattern empty the tile cache before the next tile is made.
  gs.halftoneSlot = kNoScreen;
  return {true, 0};
}

// The span writers repeat a tile every whole number of words: widen it to
// the smallest such multiple of its width.
void buildStrip(ColourState& c) {
  // The strip width is lcm(rw, 32): a 5-pixel tile becomes 160 bits, 5 words per row. Bytes are
  // read LSB first and written LSB first into the words.
  const int rw = c.tileWidth, rh = c.tileHeight, rowBytes = ((rw + 31) / 32) * 4;
  const int width = std::lcm(rw, 32);
  c.stripWords = width / 32;
  c.strip.assign(size_t(c.stripWords) * size_t(rh), 0u);
  for (int y = 0; y < rh; ++y) {
    const uint8_t* src = c.tile + size_t(y) * size_t(rowBytes);
    uint32_t* dst = c.strip.data() + size_t(y) * size_t(c.stripWords);
    for (int x = 0; x < width; ++x) {
      const int sx = x % rw;
      if (src[sx >> 3] & (1u << (sx & 7))) dst[x >> 5] |= 1u << (x & 31);
    }
  }
}

}  // namespace

void setDeviceResolution(Graphics& g, int xRes, int yRes) {
  g.colour.xRes = xRes;
  g.colour.yRes = yRes;
}

ProcRun rebuildScreen(core::Interp& ip, Graphics& g) {
  GState& gs = g.gs();
  Geometry geo;
  // Too big a cell for the tables: a slightly finer screen is tried.
  for (int tries = 0; !computeGeometry(gs.screenFrequency, gs.screenAngle, g.colour.xRes, g.colour.yRes, &geo);
       ++tries) {
    if (tries > 100000 || !std::isfinite(gs.screenFrequency)) return ip.raise(Error::limitcheck), ProcRun{};
    gs.screenFrequency += 0.1f;
  }
  return rankCell(ip, g, geo, gs.spotFunction);
}

ProcRun setScreen(core::Interp& ip, Graphics& g, double frequency, double angle, const Object& spot) {
  // Negative frequencies raise undefinedresult; frequencies above 240 are lowered to 240.
  if (frequency < 0.0) return ip.raise(Error::undefinedresult), ProcRun{};
  if (frequency > 240.0) frequency = 240.0;
  // At axis angles, these frequencies are replaced according to yRes and whether xRes is a whole
  // multiple of it. At 450 × 300 dpi, 9.375 becomes 12.5; at 300 × 300 dpi it stays 9.375.
  if (angle == 0.0 || angle == 90.0 || angle == -90.0) {
    const int rx = g.colour.xRes, ry = g.colour.yRes;
    const bool multiple = ry != 0 && rx % ry == 0;
    auto near = [&](double v) { return std::fabs(frequency - v) <= 0.00001; };
    if (near(9.375) && ry == 300)
      frequency = multiple ? 9.375 : 12.5;
    else if (near(9.375) && ry == 400)
      frequency = multiple ? 10.0 : 12.5;
    else if (near(18.75) && ry == 300)
      frequency = multiple ? 18.75 : 12.5;
    else if (near(18.75) && ry == 400)
      frequency = multiple ? 16.666666 : 25.0;
  }
  GState& gs = g.gs();
  const float oldFrequency = gs.screenFrequency, oldAngle = gs.screenAngle;
  const Object oldSpot = gs.spotFunction;
  gs.screenFrequency = float(frequency);
  gs.screenAngle = fit(angle);
  gs.spotFunction = spot;
  // Lets leftovers of a failed spot procedure be dropped from the operand stack.
  const uint16_t depth = ip.ostack.depth;
  ProcRun run = rebuildScreen(ip, g);
  if (!run.ok) {
    // The previous screen comes back; the error (or the stop) goes on.
    const core::Error e = ip.error;
    ip.error = Error::none;
    if (ip.ostack.depth > depth) ip.ostack.depth = depth;
    gs.screenFrequency = oldFrequency;
    gs.screenAngle = oldAngle;
    gs.spotFunction = oldSpot;
    rebuildScreen(ip, g);
    ip.error = Error::none;
    rebuildGrayPattern(g);
    ip.error = e;
    return run;
  }
  rebuildGrayPattern(g);
  return run;
}

// Ranks the given thresholds and uses them as a rectangular cell (a = width, d = height, b = c =
// 0), so bricks tile without a shift. The padded tile must fit kFallbackTileBytes.
bool setThresholdScreen(core::Interp& ip, Graphics& g, int width, int height, const std::vector<uint32_t>& thresholds) {
  GState& gs = g.gs();
  ColourState& c = g.colour;
  const int64_t n = int64_t(width) * height;
  if (width < 1 || height < 1 || size_t(n) != thresholds.size()) return ip.raise(Error::rangecheck), false;
  const int32_t start = (gs.screenChanged && gs.cell.builtHere) ? gs.cell.start : c.nextThreshold;
  if (width > 0x7FFF || height > 0x7FFF || start + n > kThresholdPoolSize ||
      int64_t((width + 31) / 32) * 4 * height > kFallbackTileBytes)
    return ip.raise(Error::limitcheck), false;
  std::vector<uint16_t> order(static_cast<size_t>(n));
  for (size_t k = 0; k < order.size(); ++k) order[k] = uint16_t(k);
  // The stable sort gives equal thresholds ranks in index order.
  std::stable_sort(order.begin(), order.end(), [&](uint16_t x, uint16_t y) { return thresholds[x] < thresholds[y]; });
  uint16_t* block = &c.thresholds[size_t(start)];
  for (size_t k = 0; k < order.size(); ++k) block[order[k]] = uint16_t(k);
  HalftoneCell cell;
  cell.builtHere = 1;
  cell.start = int16_t(start);
  cell.a = int16_t(width), cell.b = 0, cell.c = 0, cell.d = int16_t(height);
  cell.w = cell.rw = int16_t(width);
  cell.h = cell.rh = int16_t(height);
  cell.n = int16_t(std::min<int64_t>(n, 0x7FFF));
  c.nextThreshold = start + int32_t(n);
  gs.cell = cell;
  gs.screenChanged = 1;
  gs.halftoneSlot = kNoScreen;
  rebuildGrayPattern(g);
  return true;
}

void rebuildGrayPattern(Graphics& g) {
  GState& gs = g.gs();
  ColourState& c = g.colour;
  const HalftoneCell& cell = gs.cell;
  const int n = std::max<int>(cell.n, 1);
  // Gray selects one of 256 entries of the current transfer table; the level follows from that
  // entry, T. L is the number of distinct steps (at most 256), q the width of a step in 16384ths
  // and r the remainder, which is dropped above the middle. For n = 25 and T = 8192: q = 655, r =
  // 9, and t = 8183 gives level 12.
  const int idx = std::clamp(int(gs.gray * 255.0f + 0.001f), 0, 255);
  const int T = c.transfer[size_t(std::clamp<int>(gs.transferIndex, 0, kTransferTables - 1))][size_t(idx)];
  const int L = std::min(n, 256), q = 16384 / L, r = 16384 % L;
  const int t = T > (L / 2) * q + r ? T - r : T;
  const uint16_t level = uint16_t(std::min(((t + 31) / q) * n / L, n));
  // The same level with a tile in place needs no work. White and black leave no tile, so they are
  // redone on each call.
  if (level == gs.halftoneSlot && c.tile) return;
  // The cache is emptied and resized to the new tile (padded row bytes × rh) after a screen
  // change, or when it was never sized.
  if (gs.halftoneSlot == kNoScreen || c.tileBytes == 0) {
    emptyTileCache(c, uint32_t(((cell.rw + 31) / 32) * 4) * uint32_t(cell.rh));
  }
  gs.halftoneSlot = level;
  c.tileWidth = uint16_t(cell.rw);
  c.tileHeight = uint16_t(cell.rh);
  // At level n no rank reaches the level, so every pixel is white. At level 0 every pixel is
  // black.
  if (level == n) {
    c.paint = PaintKind::white;
    c.tile = nullptr;
    return;
  }
  if (level == 0) {
    c.paint = PaintKind::black;
    c.tile = nullptr;
    return;
  }
  c.paint = PaintKind::pattern;
  // Buckets group levels in runs of n / 64 + 1. With n = 200, level 13 goes to bucket 3; with n =
  // 25 each level has its own bucket.
  const int bucket = level / (n / 64 + 1);
  for (int16_t d = c.bucketFirst[size_t(bucket)]; d >= 0; d = c.tiles[size_t(d)].next) {
    if (c.tiles[size_t(d)].level == level) {
      c.tile = &c.tileArea[c.tiles[size_t(d)].offset];
      return;
    }
  }
  // When the cache is full the tile is rendered into the fallback buffer, which the next uncached
  // level overwrites.
  uint8_t* tile = c.fallback.data();
  if (c.tilesUsed < c.tileCapacity) {
    const int16_t d = int16_t(c.tilesUsed++);
    TileDescriptor& desc = c.tiles[size_t(d)];
    desc = {level, uint32_t(d) * c.tileBytes, -1};
    if (c.bucketLast[size_t(bucket)] >= 0)
      c.tiles[size_t(c.bucketLast[size_t(bucket)])].next = d;
    else
      c.bucketFirst[size_t(bucket)] = d;
    c.bucketLast[size_t(bucket)] = d;
    tile = &c.tileArea[desc.offset];
  }
  renderTile(c, cell, level, tile);
  c.tile = tile;
  c.stripOf = nullptr;  // the fallback buffer may hold another level now
}

// Gives the paint source for the current gray. The level is rebuilt when it is marked none or
// stale, and the strip only when the tile pointer or level differs from the one it was built for.
// A pattern of at least 32 pixels wide is passed beside it.
raster::PaintSource paintFor(Graphics& g) {
  GState& gs = g.gs();
  ColourState& c = g.colour;
  if (gs.halftoneSlot == kNoScreen || gs.halftoneSlot == kStalePattern) rebuildGrayPattern(g);
  raster::PaintSource paint;
  switch (c.paint) {
    case PaintKind::white: paint.mode = raster::PaintMode::white; break;
    case PaintKind::black: paint.mode = raster::PaintMode::black; break;
    case PaintKind::pattern:
      if (c.stripOf != c.tile || c.stripLevel != gs.halftoneSlot) {
        buildStrip(c);
        c.stripOf = c.tile;
        c.stripLevel = gs.halftoneSlot;
      }
      paint = {raster::PaintMode::pattern, c.strip.data(), c.stripWords, c.tileHeight};
      break;
  }
  if (c.patternMode != 0 && c.patternWidth >= 32 && c.patternHeight > 0) {
    paint.patternMode = c.patternMode;
    paint.pattern = c.pattern.data();
    paint.patternStride = kPatternMaxWidth / 32;
    paint.patternWords = c.patternWidth / 32;
    paint.patternRows = c.patternHeight;
  }
  return paint;
}

void paintWholePage(Graphics& g) {
  const raster::Bitmap& page = pageBitmap(g);
  if (!page.words || page.height <= 0) return;
  rebuildGrayPattern(g);
  const raster::PaintSource paint = paintFor(g);
  const size_t rowBytes = size_t(page.strideBytes);
  uint8_t* base = reinterpret_cast<uint8_t*>(page.words);
  // The pattern's first rows are painted, then the filled part is copied
  // onto the rest, doubling each time.
  const int32_t first = std::min<int32_t>(page.height, paint.mode == raster::PaintMode::pattern ? paint.tileRows : 1);
  for (int32_t y = 0; y < first; ++y) {
    std::memset(base + size_t(y) * rowBytes, 0, rowBytes);
    raster::paintRun(page, paint, y, 0, page.strideBytes * 8 - 1);
  }
  int32_t done = first;
  // done stays first × 2^k until the last copy, so each copy lands on a whole number of tiles.
  // With height 100 and 5 rows painted, the copies are 5, 10, 20, 40 and 20 rows.
  while (done < page.height) {
    const int32_t n = std::min(done, page.height - done);
    std::memcpy(base + size_t(done) * rowBytes, base, size_t(n) * rowBytes);
    done += n;
  }
}

// Taken before a restore: the mapped gray and the screen parameters, which settleRendering
// compares after it.
RenderingNote noteRendering(const Graphics& g) {
  const GState& gs = g.levels[size_t(g.level)];
  return {transferMapped(g, gs.gray), gs.screenFrequency, gs.screenAngle, gs.spotFunction, false};
}

void settleRendering(core::Interp& ip, Graphics& g, const RenderingNote& before) {
  GState& gs = g.gs();
  // Frees the threshold blocks of popped levels by moving the pool end back to this level's block.
  g.colour.nextThreshold = gs.cell.start + int32_t(gs.cell.w) * gs.cell.h;
  // The spot procedure is compared field by field as an object. Only a difference rebuilds the
  // screen, with its error and any stack leftovers dropped.
  const bool screenDiffers = gs.screenFrequency != before.frequency || gs.screenAngle != before.angle ||
                             gs.spotFunction.header != before.spot.header ||
                             gs.spotFunction.value != before.spot.value || gs.spotFunction.length != before.spot.length;
  if (screenDiffers) {
    const core::Error e = ip.error;
    const uint16_t depth = ip.ostack.depth;
    rebuildScreen(ip, g);
    if (ip.ostack.depth > depth) ip.ostack.depth = depth;
    ip.error = e;
  }
  if (gs.halftoneSlot == kNoScreen || gs.halftoneSlot == kStalePattern ||
      transferMapped(g, gs.gray) != before.mappedGray)
    rebuildGrayPattern(g);
  if (g.deviceUncovered) g.deviceUncovered(ip);
}

void startColour(core::Interp& ip, Graphics& g) {
  // Transfer tables come first, because the gray pattern reads them. The cache starts with no tile
  // size, so the first gray pattern sizes it. A null spot selects the default dot.
  startTransfer(ip, g);
  emptyTileCache(g.colour, 0);
  GState& gs = g.gs();
  gs.spotFunction = core::makeNull();
  rebuildScreen(ip, g);
  rebuildGrayPattern(g);
}

}  // namespace graphics
