// A small compact-font builder for the tests: one name-keyed font from
// charstrings and subroutines given as bytes, laid out with fixed-width
// offsets so that the offsets do not move the data.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace cfftest {

using Bytes = std::vector<uint8_t>;

inline Bytes index(const std::vector<Bytes>& items) {
  Bytes out;
  out.push_back(uint8_t(items.size() >> 8));
  out.push_back(uint8_t(items.size()));
  if (items.empty()) return out;
  out.push_back(4);
  uint32_t off = 1;
  auto put32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
  };
  put32(off);
  for (const Bytes& b : items) put32(off += uint32_t(b.size()));
  for (const Bytes& b : items) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// A DICT integer operand in the fixed five-byte form.
inline void int32(Bytes& d, int32_t v) {
  d.push_back(29);
  for (int s = 24; s >= 0; s -= 8) d.push_back(uint8_t(uint32_t(v) >> s));
}

// Charstring numbers: the one-byte form where it fits, else the 16-bit one.
inline void num(Bytes& cs, int v) {
  if (v >= -107 && v <= 107) {
    cs.push_back(uint8_t(v + 139));
  } else {
    cs.push_back(28);
    cs.push_back(uint8_t(uint16_t(v) >> 8));
    cs.push_back(uint8_t(v));
  }
}

struct FontRecipe {
  std::vector<Bytes> charStrings;  // glyph 0 first
  std::vector<Bytes> globalSubrs, localSubrs;
  std::vector<uint16_t> charset;  // SIDs of glyphs 1..; empty: ISOAdobe
  int defaultWidth = 0, nominalWidth = 0;
};

inline Bytes build(const FontRecipe& s) {
  const Bytes header = {1, 0, 4, 4};
  const Bytes names = index({Bytes{'T', 'e', 's', 't'}});
  const Bytes strings = index({});
  const Bytes gsubrs = index(s.globalSubrs);
  const Bytes charStrings = index(s.charStrings);
  // Private DICT: widths and (when given) Subrs right after it.
  Bytes priv;
  int32(priv, s.defaultWidth);
  priv.push_back(20);
  int32(priv, s.nominalWidth);
  priv.push_back(21);
  if (!s.localSubrs.empty()) {
    int32(priv, 0);  // patched below
    priv.push_back(19);
  }
  Bytes charset;
  if (!s.charset.empty()) {
    charset.push_back(0);
    for (uint16_t sid : s.charset) {
      charset.push_back(uint8_t(sid >> 8));
      charset.push_back(uint8_t(sid));
    }
  }
  // The top DICT has a fixed size: charset, CharStrings, Private.
  auto top = [&](int32_t charsetAt, int32_t csAt, int32_t privSize, int32_t privAt) {
    Bytes d;
    if (charsetAt) {
      int32(d, charsetAt);
      d.push_back(15);
    }
    int32(d, csAt);
    d.push_back(17);
    int32(d, privSize);
    int32(d, privAt);
    d.push_back(18);
    return d;
  };
  const size_t topSize = index({top(charset.empty() ? 0 : 1, 0, 0, 0)}).size();
  const size_t fixedEnd = header.size() + names.size() + topSize + strings.size() + gsubrs.size();
  const int32_t charsetAt = charset.empty() ? 0 : int32_t(fixedEnd);
  const int32_t csAt = int32_t(fixedEnd + charset.size());
  const int32_t privAt = csAt + int32_t(charStrings.size());
  if (!s.localSubrs.empty()) {
    const int32_t rel = int32_t(priv.size());
    Bytes p2;
    int32(p2, s.defaultWidth);
    p2.push_back(20);
    int32(p2, s.nominalWidth);
    p2.push_back(21);
    int32(p2, rel);
    p2.push_back(19);
    priv = p2;
  }
  Bytes out = header;
  const Bytes tops = index({top(charsetAt, csAt, int32_t(priv.size()), privAt)});
  for (const Bytes* b :
       std::initializer_list<const Bytes*>{&names, &tops, &strings, &gsubrs, &charset, &charStrings, &priv})
    out.insert(out.end(), b->begin(), b->end());
  if (!s.localSubrs.empty()) {
    const Bytes l = index(s.localSubrs);
    out.insert(out.end(), l.begin(), l.end());
  }
  return out;
}

}  // namespace cfftest
