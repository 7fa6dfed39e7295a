// Builds small TrueType fonts for tests: a table directory over the tables
// given, and helpers for the tables a glyph needs. Fonts made here may be
// damaged on purpose by editing the bytes afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ttest {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v)); }
inline void put32(Bytes& b, uint32_t v) { put16(b, v >> 16), put16(b, v & 0xFFFF); }
inline void set16(Bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v); }
inline void set32(Bytes& b, size_t at, uint32_t v) { set16(b, at, v >> 16), set16(b, at + 2, v & 0xFFFF); }

// One contour of a simple glyph: points in font units, on-curve flags.
struct Contour {
  std::vector<std::pair<int, int>> points;
  std::vector<bool> on;  // empty: all on-curve
};

struct SimpleGlyph {
  std::vector<Contour> contours;
  Bytes instructions;
};

// A simple glyph in glyf form (long coordinates, no packing).
inline Bytes glyfSimple(const SimpleGlyph& g) {
  Bytes b;
  int n = 0, xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  bool first = true;
  for (auto& c : g.contours)
    for (auto [x, y] : c.points) {
      if (first) xmin = xmax = x, ymin = ymax = y, first = false;
      xmin = std::min(xmin, x), xmax = std::max(xmax, x), ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    }
  put16(b, uint32_t(g.contours.size()));
  put16(b, uint16_t(xmin)), put16(b, uint16_t(ymin)), put16(b, uint16_t(xmax)), put16(b, uint16_t(ymax));
  for (auto& c : g.contours) {
    n += int(c.points.size());
    put16(b, uint32_t(n - 1));
  }
  put16(b, uint32_t(g.instructions.size()));
  b.insert(b.end(), g.instructions.begin(), g.instructions.end());
  for (auto& c : g.contours)
    for (size_t i = 0; i < c.points.size(); ++i) b.push_back(c.on.empty() || c.on[i] ? 1 : 0);
  int last = 0;
  for (auto& c : g.contours)
    for (auto [x, y] : c.points) put16(b, uint16_t(x - last)), last = x;
  last = 0;
  for (auto& c : g.contours)
    for (auto [x, y] : c.points) put16(b, uint16_t(y - last)), last = y;
  while (b.size() % 4) b.push_back(0);
  return b;
}

// A rectangle contour (clockwise in y-up font space).
inline Contour rect(int x0, int y0, int x1, int y1) { return {{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}, {}}; }

struct FontRecipe {
  uint16_t unitsPerEm = 1000;
  std::vector<Bytes> glyphs;          // glyf entries (empty: empty glyph)
  std::vector<uint16_t> advances;     // per glyph (default 500)
  std::map<uint32_t, uint16_t> cmap;  // code -> glyph, written as a (3,1) format 4 subtable
  uint32_t postVersion = 0x00020000;
  std::vector<std::string> names;  // post 2.0 glyph names (own names; standard ones by index)
  Bytes fpgm, prep, cvt;
  uint16_t maxStack = 64, maxStorage = 16, maxFunctions = 16, maxTwilight = 4;
  std::string psName = "TestFont";
  bool omitPost = false, omitHead = false;
};

// Writes the tables into one font.
Bytes buildFont(const FontRecipe& s);

}  // namespace ttest
