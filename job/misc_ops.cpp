// Run, and the bitmap operators smooth4 and stretch of userdict. Bitmaps are
// 1 bit per pixel, most significant bit first, rows padded to whole bytes.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/dict.h"
#include "core/files.h"
#include "core/textform.h"
#include "job/ops.h"

namespace job {

using core::Error;
using core::Interp;
using core::Object;

namespace {

bool bitAt(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
void setBit(uint8_t* row, int32_t x) { row[x >> 3] = uint8_t(row[x >> 3] | (0x80 >> (x & 7))); }

// The 4 x 4 block (bit 15 = top left, rows of four bits) of a pixel from its
// 3 x 3 neighbourhood (bit 4 the pixel, bits 0-2 the row above, 6-8 below).
// A set pixel loses the outer corner cell where both sides of that corner
// are clear; a clear pixel gains it where both sides are set, so diagonal
// edges come out stepped by single cells instead of whole blocks.
constexpr std::array<uint16_t, 512> kSmoothTable = [] {
  std::array<uint16_t, 512> t{};
  for (int n = 0; n < 512; ++n) {
    auto at = [n](int dx, int dy) { return (n >> ((dy + 1) * 3 + (dx + 1))) & 1; };
    bool centre = at(0, 0);
    uint16_t block = centre ? 0xFFFF : 0;
    struct Corner {
      int dx, dy;
      int cell;
    } corners[] = {{-1, -1, 15}, {1, -1, 12}, {-1, 1, 3}, {1, 1, 0}};
    for (const Corner& c : corners) {
      bool sideX = at(c.dx, 0), sideY = at(0, c.dy);
      if (centre && !sideX && !sideY) block = uint16_t(block & ~(1u << c.cell));
      if (!centre && sideX && sideY) block = uint16_t(block | (1u << c.cell));
    }
    t[size_t(n)] = block;
  }
  return t;
}();

bool fits(int64_t needed, const Object& s) { return needed >= 0 && needed <= s.length; }

}  // namespace

int op_Run(Interp& ip, int) {
  Object target = ip.ostack.top();
  if (core::writePrinted(ip, target)) ip.write("\n");
  ip.error = Error::none;
  ip.streams.flushStdout();
  Object run = core::dictGet(ip, ip.systemdict, "run");
  ip.error = Error::none;
  if (run.type() == core::kOperatorType) {
    if (!ip.needExecRoom(1)) return 0;
    ip.estack.push(run);
    return 0;
  }
  // Without the file operators: a named file runs as an executable file.
  if (target.type() != core::kStringType) return ip.raise(Error::typecheck), 0;
  if (!target.readable()) return ip.raise(Error::invalidaccess), 0;
  if (!ip.needExecRoom(1)) return 0;
  Object file;
  if (core::openFile(ip, ip.mem.text(target.value, target.length), "r", file) != core::OpenStatus::opened) return 0;
  file.setExec(true);
  ip.ostack.pop();
  ip.estack.push(file);
  return 0;
}

// The bitmap operators take all their operands before they look at their
// types: too few operands is stackunderflow whatever they are. pattern
// lists the wanted types from the top down: s string, n number, i integer,
// b boolean.
namespace {
bool operandsMatch(Interp& ip, std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    const core::Type t = ip.ostack.top(int(i)).type();
    const bool ok = pattern[i] == 's'   ? t == core::kStringType
                    : pattern[i] == 'i' ? t == core::kIntType
                    : pattern[i] == 'b' ? t == core::kBoolType
                                        : t == core::kIntType || t == core::kRealType;
    if (!ok) return ip.raise(Error::typecheck), false;
  }
  return true;
}
}  // namespace

// dest source width height sourcerowbytes destrowbytes smooth smooth4
int op_smooth4(Interp& ip, int) {
  if (!operandsMatch(ip, "bnnnnss")) return 0;
  const Object smooth = ip.ostack.top(0);
  const Object dst = ip.ostack.top(6), src = ip.ostack.top(5);
  int32_t v[4];
  for (int i = 0; i < 4; ++i) {
    const Object& n = ip.ostack.top(4 - i);
    double d = n.number();
    if (!(d >= 0 && d <= 65535)) return ip.raise(Error::rangecheck), 0;
    v[i] = int32_t(d);
  }
  const int32_t width = v[0], height = v[1], srcRow = v[2], dstRow = v[3];
  if (!src.readable() || !dst.writable()) return ip.raise(Error::invalidaccess), 0;
  if (int64_t(srcRow) * 8 < width || int64_t(dstRow) * 8 < int64_t(width) * 4 || !fits(int64_t(srcRow) * height, src) ||
      !fits(int64_t(dstRow) * height * 4, dst))
    return ip.raise(Error::rangecheck), 0;
  const uint8_t* in = ip.mem.bytes(src.value, src.length);
  std::vector<uint8_t> out(size_t(dstRow) * size_t(height) * 4, 0);
  auto pixel = [&](int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < width && y < height && bitAt(in + size_t(y) * size_t(srcRow), x);
  };
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint16_t block;
      if (smooth.value) {
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (pixel(x + dx, y + dy)) n |= 1 << ((dy + 1) * 3 + (dx + 1));
        block = kSmoothTable[size_t(n)];
      } else {
        block = pixel(x, y) ? 0xFFFF : 0;
      }
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
          if (block & (1u << (15 - (r * 4 + c)))) setBit(&out[size_t(y * 4 + r) * size_t(dstRow)], x * 4 + c);
    }
  }
  if (!out.empty()) std::memcpy(ip.mem.bytes(dst.value, uint32_t(out.size())), out.data(), out.size());
  ip.ostack.pop(7);
  return 0;
}

// source sw sh srowbytes work dest dw dh drowbytes table stretch
int op_stretch(Interp& ip, int) {
  if (!operandsMatch(ip, "siiissiiis")) return 0;
  const Object table = ip.ostack.top(0);
  const int32_t dRow = ip.ostack.top(1).integer(), dh = ip.ostack.top(2).integer(), dw = ip.ostack.top(3).integer();
  const Object dst = ip.ostack.top(4), work = ip.ostack.top(5);
  const int32_t sRow = ip.ostack.top(6).integer(), sh = ip.ostack.top(7).integer(), sw = ip.ostack.top(8).integer();
  const Object src = ip.ostack.top(9);
  if (!src.readable() || !table.readable() || !dst.writable() || !work.writable())
    return ip.raise(Error::invalidaccess), 0;
  if (sw < 0 || sh < 0 || sRow < 0 || dw < 0 || dh < 0 || dRow < 0 || int64_t(sRow) * 8 < sw ||
      int64_t(dRow) * 8 < dw || !fits(int64_t(sRow) * sh, src) || !fits(int64_t(dRow) * dh, dst) || !fits(dRow, work) ||
      !fits(256, table))
    return ip.raise(Error::rangecheck), 0;
  const uint8_t* in = ip.mem.bytes(src.value, src.length);
  const uint8_t* map = ip.mem.bytes(table.value, 256);
  std::vector<uint8_t> out(size_t(dRow) * size_t(dh), 0), row(size_t(sRow), 0), scaled(size_t(dRow), 0);
  // Rows: each destination row takes the source rows that fall on it, ORed
  // together; when enlarging, a source row repeats.
  for (int32_t y = 0; y < dh && sh > 0; ++y) {
    std::fill(row.begin(), row.end(), 0);
    int64_t first = int64_t(y) * sh / dh, last = std::max<int64_t>(int64_t(y + 1) * sh / dh, first + 1);
    for (int64_t sy = first; sy < last && sy < sh; ++sy)
      for (int32_t b = 0; b < sRow; ++b) row[size_t(b)] |= in[size_t(sy) * size_t(sRow) + size_t(b)];
    std::fill(scaled.begin(), scaled.end(), 0);
    for (int32_t x = 0; x < dw && sw > 0; ++x)
      if (bitAt(row.data(), int32_t(int64_t(x) * sw / dw))) setBit(scaled.data(), x);
    for (int32_t b = 0; b < dRow; ++b) out[size_t(y) * size_t(dRow) + size_t(b)] = map[scaled[size_t(b)]];
  }
  if (dRow > 0) std::memcpy(ip.mem.bytes(work.value, uint32_t(dRow)), scaled.data(), size_t(dRow));
  if (!out.empty()) std::memcpy(ip.mem.bytes(dst.value, uint32_t(out.size())), out.data(), out.size());
  ip.ostack.pop(10);
  return 0;
}

}  // namespace job
