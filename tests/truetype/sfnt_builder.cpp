/*
 * Assembles a TrueType font from a FontRecipe. The helpers head, cmap, post and name each write
 * one table as big-endian bytes. buildFont writes hhea, maxp, loca, glyf and hmtx itself, collects
 * every table in a fixed order, and then writes a table directory ahead of the data, with each
 * table padded to four bytes. Checksums are written as zero.
 */
#include "tests/truetype/sfnt_builder.h"

#include <algorithm>

#include "truetype/names.h"

namespace ttest {

namespace {

Bytes head(const FontRecipe& s) {
  Bytes b;
  put32(b, 0x00010000), put32(b, 0x00010000), put32(b, 0x00ABCDEF), put32(b, 0x5F0F3CF5);
  put16(b, 0), put16(b, s.unitsPerEm);
  for (int i = 0; i < 16; ++i) b.push_back(0);
  put16(b, uint16_t(-100)), put16(b, uint16_t(-200)), put16(b, 900), put16(b, 800);
  // indexToLocFormat is 1 here, which matches the 32-bit loca offsets that buildFont writes.
  put16(b, 0), put16(b, 8), put16(b, 2), put16(b, 1), put16(b, 0);
  return b;
}

// One encoding record (platform 3, encoding 1) whose format 4 subtable starts at byte 12. The
// std::map hands over the codes in ascending order, as format 4 requires.
Bytes cmap(const FontRecipe& s) {
  Bytes b;
  put16(b, 0), put16(b, 1), put16(b, 3), put16(b, 1), put32(b, 12);
  std::vector<std::pair<uint32_t, uint16_t>> m(s.cmap.begin(), s.cmap.end());
  uint32_t segs = uint32_t(m.size()) + 1;
  Bytes t;
  // The length is a placeholder that is patched once the subtable is complete. Each mapped code
  // gets a one-code segment, and a final 0xFFFF segment closes the list.
  put16(t, 4), put16(t, 0), put16(t, 0), put16(t, segs * 2), put16(t, 0), put16(t, 0), put16(t, 0);
  for (auto& [c, g] : m) put16(t, c);
  put16(t, 0xFFFF), put16(t, 0);
  for (auto& [c, g] : m) put16(t, c);
  put16(t, 0xFFFF);
  // idDelta works modulo 65536. For code 65 and glyph 1, the delta is 65472, and 65 + 65472 wraps
  // to 1.
  for (auto& [c, g] : m) put16(t, uint16_t(g - c));
  put16(t, 1);
  for (uint32_t i = 0; i < segs; ++i) put16(t, 0);
  set16(t, 2, uint32_t(t.size()));
  b.insert(b.end(), t.begin(), t.end());
  return b;
}

Bytes post(const FontRecipe& s, uint16_t glyphs) {
  Bytes b;
  put32(b, s.postVersion), put32(b, 0), put16(b, uint16_t(-100)), put16(b, 50), put32(b, 0);
  for (int i = 0; i < 16; ++i) b.push_back(0);
  // Only version 2.0 carries glyph names; any other version, such as 3.0, ends after the 32-byte
  // header.
  if (s.postVersion != 0x00020000) return b;
  put16(b, glyphs);
  std::vector<std::string> own;
  for (uint16_t g = 0; g < glyphs; ++g) {
    std::string n = g < s.names.size() ? s.names[g] : (g == 0 ? ".notdef" : "g" + std::to_string(g));
    // Standard names are stored by their index. Own names get 258, 259 and so on in order of first
    // use, and their Pascal strings follow in that same order.
    int std = fonts::tt::standardGlyphIndex(n);
    if (std >= 0) {
      put16(b, uint32_t(std));
    } else {
      put16(b, uint32_t(258 + own.size()));
      own.push_back(n);
    }
  }
  for (auto& n : own) {
    b.push_back(uint8_t(n.size()));
    b.insert(b.end(), n.begin(), n.end());
  }
  return b;
}

// The string storage begins after the 6-byte header and 12 bytes per record. Each character is
// stored as a zero byte followed by the character, giving two bytes each.
Bytes name(const FontRecipe& s) {
  std::vector<std::pair<uint16_t, std::string>> strings = {
      {0, "Test notice"}, {1, "Test Family"}, {2, "Regular"}, {4, "Test Family Regular"}, {6, s.psName}};
  Bytes b, store;
  put16(b, 0), put16(b, uint32_t(strings.size())), put16(b, uint32_t(6 + 12 * strings.size()));
  for (auto& [id, text] : strings) {
    put16(b, 3), put16(b, 1), put16(b, 0x409), put16(b, id), put16(b, uint32_t(2 * text.size())),
        put16(b, uint32_t(store.size()));
    for (char c : text) store.push_back(0), store.push_back(uint8_t(c));
  }
  b.insert(b.end(), store.begin(), store.end());
  return b;
}

}  // namespace

Bytes buildFont(const FontRecipe& s) {
  const uint16_t glyphs = uint16_t(s.glyphs.size());
  std::vector<std::pair<std::string, Bytes>> tables;
  if (!s.omitHead) tables.push_back({"head", head(s)});
  Bytes hhea;
  put32(hhea, 0x00010000), put16(hhea, 800), put16(hhea, uint16_t(-200)), put16(hhea, 0), put16(hhea, 1000);
  put16(hhea, uint16_t(-50)), put16(hhea, 0), put16(hhea, 950);
  while (hhea.size() < 34) hhea.push_back(0);
  // numberOfHMetrics equals the glyph count, so every glyph has its own hmtx entry.
  put16(hhea, glyphs);
  tables.push_back({"hhea", hhea});
  Bytes maxp;
  put32(maxp, 0x00010000), put16(maxp, glyphs), put16(maxp, 200), put16(maxp, 20), put16(maxp, 200), put16(maxp, 20);
  // The twilight, storage, function and stack limits come from the recipe, so tests can size the
  // interpreter.
  put16(maxp, 2), put16(maxp, s.maxTwilight), put16(maxp, s.maxStorage), put16(maxp, s.maxFunctions), put16(maxp, 8);
  put16(maxp, s.maxStack), put16(maxp, 1000), put16(maxp, 4), put16(maxp, 2);
  tables.push_back({"maxp", maxp});
  Bytes loca, glyf, hmtx;
  for (uint16_t g = 0; g < glyphs; ++g) {
    put32(loca, uint32_t(glyf.size()));
    const Bytes& gd = s.glyphs[g];
    glyf.insert(glyf.end(), gd.begin(), gd.end());
    put16(hmtx, g < s.advances.size() ? s.advances[g] : 500);
    // The left side bearing is the glyph's xMin from its header; glyphs shorter than a header get
    // 0.
    put16(hmtx, gd.size() >= 10 ? uint32_t(gd[2] << 8 | gd[3]) : 0);
  }
  // The extra offset closes the last glyph, so an empty glyph has equal neighbouring offsets.
  put32(loca, uint32_t(glyf.size()));
  tables.push_back({"loca", loca});
  tables.push_back({"glyf", glyf});
  tables.push_back({"hmtx", hmtx});
  tables.push_back({"cmap", cmap(s)});
  if (!s.omitPost) tables.push_back({"post", post(s, glyphs)});
  tables.push_back({"name", name(s)});
  if (!s.fpgm.empty()) tables.push_back({"fpgm", s.fpgm});
  if (!s.prep.empty()) tables.push_back({"prep", s.prep});
  if (!s.cvt.empty()) tables.push_back({"cvt ", s.cvt});
  Bytes out;
  put32(out, 0x00010000), put16(out, uint32_t(tables.size())), put16(out, 0), put16(out, 0), put16(out, 0);
  uint32_t offset = uint32_t(12 + 16 * tables.size());
  for (auto& [tag, data] : tables) {
    for (char c : tag) out.push_back(uint8_t(c));
    put32(out, 0), put32(out, offset), put32(out, uint32_t(data.size()));
    // Offsets advance by the size rounded up to four; for example, a 54-byte table takes 56 bytes.
    offset += uint32_t((data.size() + 3) & ~size_t(3));
  }
  for (auto& [tag, data] : tables) {
    out.insert(out.end(), data.begin(), data.end());
    while (out.size() % 4) out.push_back(0);
  }
  return out;
}

}  // namespace ttest
