// Bounds-checked big-endian reads over TrueType font data. Every table
// offset and count in a font comes from outside, so no read may leave the
// bytes it was given: a read past the end yields 0 and callers test `has`
// before they trust a structure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fonts::tt {

struct Bytes {
  const uint8_t* p = nullptr;  // first byte (null for an empty view)
  size_t n = 0;                // byte count

  bool empty() const { return n == 0; }
  bool has(size_t off, size_t len) const { return off <= n && len <= n - off; }
  uint8_t u8(size_t o) const { return o < n ? p[o] : 0; }
  int8_t s8(size_t o) const { return int8_t(u8(o)); }
  uint16_t u16(size_t o) const { return has(o, 2) ? uint16_t(p[o] << 8 | p[o + 1]) : 0; }
  int16_t s16(size_t o) const { return int16_t(u16(o)); }
  uint32_t u32(size_t o) const {
    return has(o, 4) ? uint32_t(p[o]) << 24 | uint32_t(p[o + 1]) << 16 | uint32_t(p[o + 2]) << 8 | p[o + 3] : 0;
  }
  int32_t s32(size_t o) const { return int32_t(u32(o)); }
  // The part [off, off + len), or an empty view when it does not lie inside.
  Bytes sub(size_t off, size_t len) const { return has(off, len) ? Bytes{p + off, len} : Bytes{}; }
  // From off to the end (empty when off lies beyond it).
  Bytes from(size_t off) const { return off <= n ? Bytes{p + off, n - off} : Bytes{}; }
};

constexpr uint32_t tag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
         uint32_t(uint8_t(t[3]));
}

}  // namespace fonts::tt
