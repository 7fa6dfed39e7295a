/*
 * Reads the table directory and the head, maxp, hhea, hmtx, loca, cmap, post and name tables of a
 * TrueType font through Bytes, so damaged offsets give empty views or zeros rather than reads
 * outside the data. readDirectory fills fixed slots that Face::open then reads: it takes units per
 * em and the loca format from head, the glyph count from maxp limited by loca, and the metric
 * count from hhea limited by hmtx. glyph, advanceWidth and leftSideBearing rely on those values,
 * so open must run first. cmapSubtable or cmapFirstSubtable picks a subtable for cmapLookup,
 * PostNames::open scans post once for its per-glyph queries, and the name readers work alone.
 */
#include "truetype/font.h"

#include <algorithm>

namespace fonts::tt {

namespace {

// Entry s is the tag of slot s, so this order must match the Slot enum exactly.
constexpr std::array<uint32_t, kSlotCount> kSlotTags{tag("head"), tag("hhea"), tag("loca"), tag("maxp"), tag("cvt "),
                                                     tag("prep"), tag("glyf"), tag("hmtx"), tag("cmap"), tag("fpgm"),
                                                     tag("post"), tag("hdmx"), tag("LTSH"), tag("name"), tag("OS/2")};

}  // namespace

// Table records are 16 bytes from offset 12: tag, checksum, offset at +8, length at +12. The first
// record of a tag fills its slot and later duplicates are ignored. A directory cut short stops the
// scan but still returns true.
bool readDirectory(Bytes data, Directory& dir) {
  dir = Directory{};
  dir.data = data;
  if (!data.has(0, 12)) return false;
  uint16_t count = data.u16(4);
  for (uint32_t i = 0; i < count; ++i) {
    size_t rec = 12 + 16 * size_t(i);
    if (!data.has(rec, 16)) break;
    uint32_t t = data.u32(rec);
    for (int s = 0; s < kSlotCount; ++s)
      if (kSlotTags[s] == t && dir.table[s].empty()) dir.table[s] = data.sub(data.u32(rec + 8), data.u32(rec + 12));
  }
  return true;
}

// Example: the last table lies at 1000 and is 13 bytes long, giving 1013, rounded up to 1016. Only
// records before the first zero offset count, and a sum above 0xFFFFFFF0 gives 0.
uint32_t fontFileSize(Bytes first) {
  uint16_t count = first.u16(4);
  uint32_t bestOffset = 0, bestLength = 0;
  for (uint32_t i = 0; i < count; ++i) {
    size_t rec = 12 + 16 * size_t(i);
    if (!first.has(rec, 16)) break;
    uint32_t off = first.u32(rec + 8);
    if (off == 0) break;
    if (off > bestOffset) bestOffset = off, bestLength = first.u32(rec + 12);
  }
  uint64_t size = (uint64_t(bestOffset) + bestLength + 3) & ~uint64_t(3);
  return size > 0xFFFFFFF0u ? 0 : uint32_t(size);
}

// The reset also clears glyphSource, so a caller using external glyphs must set it after open
// returns.
bool Face::open(Bytes data, bool external) {
  *this = Face{};
  externalGlyphs = external;
  if (!readDirectory(data, dir)) return false;
  const Bytes& head = dir[kHead];
  // head needs 54 bytes: the magic number at 12, units per em at 18 and the loca format at 50.
  if (!head.has(0, 54) || head.u32(12) != kHeadMagic) return false;
  unitsPerEm = head.u16(18);
  if (unitsPerEm < 16 || unitsPerEm > 16384) return false;
  longLoca = head.s16(50) != 0;
  const Bytes& m = dir[kMaxp];
  if (!m.has(0, 6)) return false;
  maxp.numGlyphs = m.u16(4);
  // The extra maxp limits exist only in a 32-byte table; a 6-byte maxp leaves them all 0.
  if (m.has(0, 32)) {
    maxp.maxPoints = m.u16(6), maxp.maxContours = m.u16(8), maxp.maxCompositePoints = m.u16(10);
    maxp.maxCompositeContours = m.u16(12), maxp.maxZones = m.u16(14), maxp.maxTwilightPoints = m.u16(16);
    maxp.maxStorage = m.u16(18), maxp.maxFunctionDefs = m.u16(20), maxp.maxInstructionDefs = m.u16(22);
    maxp.maxStackElements = m.u16(24), maxp.maxSizeOfInstructions = m.u16(26);
    maxp.maxComponentElements = m.u16(28), maxp.maxComponentDepth = m.u16(30);
  }
  size_t locaEntries = dir[kLoca].n / (longLoca ? 4 : 2);
  // loca holds one more entry than there are glyphs: a short loca of 202 bytes has 101 entries and
  // allows at most 100 glyphs, even when maxp claims more.
  numGlyphs = external ? maxp.numGlyphs : uint16_t(std::min<size_t>(maxp.numGlyphs, locaEntries ? locaEntries - 1 : 0));
  const Bytes& hhea = dir[kHhea];
  // A missing hhea reads as 0 metrics; otherwise the count is cut to the 4-byte records hmtx
  // really holds.
  numHMetrics = std::min<uint16_t>(hhea.u16(34), uint16_t(std::min<size_t>(dir[kHmtx].n / 4, 0xFFFF)));
  return numGlyphs > 0 && (external || !dir[kGlyf].empty());
}

Bytes Face::glyph(uint32_t g, bool* bad) const {
  if (bad) *bad = false;
  if (g >= numGlyphs) {
    if (bad) *bad = true;
    return {};
  }
  if (externalGlyphs) {
    bool b = false;
    Bytes d = glyphSource ? glyphSource(g, &b) : Bytes{};
    if (bad) *bad = b;
    return d;
  }
  const Bytes& loca = dir[kLoca];
  // Short loca entries store half the offset, hence the doubling.
  uint32_t start = longLoca ? loca.u32(4 * g) : 2u * loca.u16(2 * g);
  uint32_t end = longLoca ? loca.u32(4 * g + 4) : 2u * loca.u16(2 * g + 2);
  // Equal start and end is an empty glyph, not a bad one.
  if (end < start || end > dir[kGlyf].n) {
    if (bad) *bad = true;
    return {};
  }
  return dir[kGlyf].sub(start, end - start);
}

// Glyphs past the last long metric reuse its advance width.
uint16_t Face::advanceWidth(uint32_t g) const {
  if (numHMetrics == 0) return 0;
  return dir[kHmtx].u16(4 * size_t(std::min<uint32_t>(g, numHMetrics - 1u)));
}

int16_t Face::leftSideBearing(uint32_t g) const {
  if (g < numHMetrics) return dir[kHmtx].s16(4 * size_t(g) + 2);
  // Past the long metrics, hmtx continues with 2-byte bearings only. With 3 long metrics, glyph 5
  // reads at 12 + 2 × 2 = 16.
  return dir[kHmtx].s16(4 * size_t(numHMetrics) + 2 * size_t(g - numHMetrics));
}

// A subtable runs from its offset to its stated length, cut at the end of
// the cmap table.
static Bytes subtableAt(Bytes cmap, uint32_t off) {
  Bytes rest = cmap.from(off);
  if (rest.n < 6) return {};
  uint16_t format = rest.u16(0);
  // Formats 8 and up carry a 32-bit length at offset 4, older ones a 16-bit length at 2; a length
  // past the end of cmap is cut to what remains.
  size_t len = format >= 8 ? rest.u32(4) : rest.u16(2);
  return rest.sub(0, std::min(len, rest.n));
}

// Encoding records are 8 bytes from offset 4 (platform, encoding, offset); the first match wins,
// and the scan stops where the records run out of data.
Bytes cmapSubtable(Bytes cmap, int platform, int encoding) {
  uint16_t count = cmap.u16(2);
  for (uint32_t i = 0; i < count && cmap.has(4 + 8 * i, 8); ++i)
    if (cmap.u16(4 + 8 * i) == platform && cmap.u16(6 + 8 * i) == encoding)
      return subtableAt(cmap, cmap.u32(8 + 8 * i));
  return {};
}

Bytes cmapFirstSubtable(Bytes cmap) {
  // Only version 0 with at least one record is accepted.
  if (cmap.u16(0) != 0 || cmap.u16(2) == 0 || !cmap.has(4, 8)) return {};
  return subtableAt(cmap, cmap.u32(8));
}

// The 256 subHeaderKeys at offset 6 each hold a subheader index × 8; subheaders begin at 518 (6 +
// 512) and are 8 bytes each. A single-byte code is only valid when its own key is 0, and then uses
// subheader 0.
static uint32_t format2(Bytes t, uint32_t code) {
  uint32_t high = code >> 8, low = code & 0xFF;
  uint32_t key;
  if (code < 256) {
    key = t.u16(6 + 2 * code) / 8;
    if (key != 0) return 0;  // a lead byte of a two-byte code
    low = code;
  } else {
    key = t.u16(6 + 2 * high) / 8;
    if (key == 0) return 0;
  }
  size_t sub = 518 + 8 * size_t(key);
  uint32_t first = t.u16(sub), count = t.u16(sub + 2);
  int16_t delta = t.s16(sub + 4);
  uint32_t rangeOffset = t.u16(sub + 6);
  if (low < first || low >= first + count) return 0;
  // The range offset is counted from its own field at sub + 6, so the glyph array is found
  // relative to that field.
  uint32_t g = t.u16(sub + 6 + rangeOffset + 2 * (low - first));
  // A nonzero glyph gets delta added modulo 65536; 0 stays missing.
  return g ? uint16_t(g + delta) : 0;
}

static uint32_t format4(Bytes t, uint32_t code) {
  if (code > 0xFFFF) return 0;
  // The arrays follow one another: with 3 segments, end codes sit at 14, start codes at 22, deltas
  // at 28 and range offsets at 34. When the range offsets do not fit, the segment count is cut to
  // what does.
  uint32_t segs = t.u16(6) / 2;
  size_t ends = 14, starts = 16 + 2 * size_t(segs), deltas = starts + 2 * size_t(segs),
         ranges = deltas + 2 * size_t(segs);
  if (!t.has(ranges, 2 * size_t(segs))) segs = uint32_t(t.n > ranges ? (t.n - ranges) / 2 : 0);
  // The segments are sorted by end code: bisect for the first that ends at or after code.
  uint32_t lo = 0, hi = segs;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (t.u16(ends + 2 * mid) < code)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo >= segs) return 0;
  uint32_t start = t.u16(starts + 2 * lo);
  if (code < start) return 0;
  uint16_t delta = t.u16(deltas + 2 * lo);
  uint32_t rangeOffset = t.u16(ranges + 2 * lo);
  // With no range offset the glyph is code + delta modulo 65536.
  if (rangeOffset == 0) return uint16_t(code + delta);
  // As in format 2, the offset is counted from the range-offset entry itself.
  uint32_t g = t.u16(ranges + 2 * lo + rangeOffset + 2 * (code - start));
  return g ? uint16_t(g + delta) : 0;
}

uint32_t cmapLookup(Bytes t, uint32_t code) {
  switch (t.u16(0)) {
    // Format 0 is a 256-byte array at offset 6; format 6 below has its first code at 6, its count
    // at 8 and 16-bit glyphs from 10.
    case 0: return code < 256 ? t.u8(6 + code) : 0;
    case 2: return format2(t, code);
    case 4: return format4(t, code);
    case 6: {
      uint32_t first = t.u16(6), count = t.u16(8);
      return code >= first && code < first + count ? t.u16(10 + 2 * (code - first)) : 0;
    }
    default: return 0;
  }
}

// Version 2.0 keeps a name index per glyph from offset 34; indices of 258 and up name the glyph's
// own Pascal strings, which follow in order. A largest index of 260 means 3 own names, and their
// offsets are collected by walking the length bytes until the table ends.
bool PostNames::open(Bytes postTable, uint16_t numGlyphs) {
  *this = PostNames{};
  post = postTable;
  if (!post.has(0, 32)) return false;
  version = post.u32(0);
  if (version == 0x00020000) {
    count = post.u16(32);
    if (!post.has(34, 2 * size_t(count))) return false;
    uint32_t own = 0;
    for (uint32_t g = 0; g < count; ++g) own = std::max<uint32_t>(own, post.u16(34 + 2 * g));
    own = own >= 258 ? own - 257 : 0;
    size_t at = 34 + 2 * size_t(count);
    ownOffsets.reserve(own);
    for (uint32_t i = 0; i < own && at < post.n; ++i) {
      ownOffsets.push_back(uint32_t(at));
      at += 1 + size_t(post.u8(at));
    }
  } else if (version == 0x00025000) {
    // Version 2.5 stores one signed byte per glyph, so its count is the glyph count handed in.
    count = numGlyphs;
  } else if (version == 0x00010000) {
    count = 258;
  }
  // Other versions such as 3.0 succeed with count 0, so every query then answers none.
  return true;
}

int PostNames::standardIndex(uint32_t g) const {
  if (g >= count) return -1;
  if (version == 0x00010000) return int(g);
  if (version == 0x00020000) {
    uint32_t i = post.u16(34 + 2 * g);
    return i < 258 ? int(i) : -1;
  }
  if (version == 0x00025000) {
    // The signed byte is an offset from the glyph's own index: glyph 10 with offset −3 has
    // standard name 7.
    int i = int(g) + post.s8(34 + g);
    return i >= 0 && i < 258 ? i : -1;
  }
  return -1;
}

Bytes PostNames::ownName(uint32_t g) const {
  if (version != 0x00020000 || g >= count) return {};
  uint32_t i = post.u16(34 + 2 * g);
  if (i < 258 || i - 258 >= ownOffsets.size()) return {};
  uint32_t at = ownOffsets[i - 258];
  // The name is the length byte's count of bytes after it; a string running past the table gives
  // an empty view.
  return post.sub(at + 1, post.u8(at));
}

// Name records are 12 bytes from 6: platform, encoding, language, name ID at +6, length at +8 and
// offset at +10, counted from the storage offset at 4. Only the first record with the ID counts,
// even when it yields an empty string.
std::string nameString(Bytes name, uint16_t id, size_t max) {
  uint16_t count = name.u16(2), storage = name.u16(4);
  for (uint32_t i = 0; i < count; ++i) {
    size_t rec = 6 + 12 * size_t(i);
    if (!name.has(rec, 12)) break;
    if (name.u16(rec + 6) != id) continue;
    uint16_t platform = name.u16(rec), encoding = name.u16(rec + 2);
    Bytes s = name.sub(size_t(storage) + name.u16(rec + 10), name.u16(rec + 8));
    std::string out;
    // 8-bit records are platform 1 with an encoding other than 2 and platform 2 with an encoding
    // other than 1; all others are read as 16-bit, taking each low byte and writing ? where the
    // high byte is not 0.
    bool wide = !(platform == 1 && encoding != 2) && !(platform == 2 && encoding != 1);
    for (size_t k = wide ? 1 : 0; k < s.n && out.size() < max; k += wide ? 2 : 1) {
      uint8_t c = s.p[k];
      if (c == 0) break;
      if (wide && s.p[k - 1] != 0) c = '?';
      out.push_back(char(c));
    }
    return out;
  }
  return {};
}

bool postscriptName(Bytes font, std::string& out) {
  out.clear();
  Directory dir;
  if (!readDirectory(font, dir)) return false;
  const Bytes& name = dir[kName];
  // A font without a name table still succeeds, with an empty name.
  if (name.empty()) return true;  // no name table: an empty name, not a failure
  return postscriptNameOfTable(name, out);
}

bool postscriptNameOfTable(Bytes name, std::string& out) {
  out.clear();
  if (name.empty()) return true;
  uint16_t count = name.u16(2), storage = name.u16(4);
  for (uint32_t i = 0; i < count; ++i) {
    size_t rec = 6 + 12 * size_t(i);
    if (!name.has(rec, 12)) break;
    if (name.u16(rec + 6) != 6) continue;
    uint16_t platform = name.u16(rec), encoding = name.u16(rec + 2), length = name.u16(rec + 8);
    Bytes s = name.sub(size_t(storage) + name.u16(rec + 10), length);
    // A record whose bytes run past the table fails rather than being cut short.
    if (s.n != length) return false;
    if (platform == 1 && encoding != 2) {
      if (length >= 132) return false;
      out.assign(reinterpret_cast<const char*>(s.p), s.n);
    } else {
      // For 16-bit records only the first high byte is tested; the low bytes are kept, at most 255
      // of them.
      if (s.n && s.p[0] != 0) return false;
      for (size_t k = 1; k < s.n && out.size() < 255; k += 2) out.push_back(char(s.p[k]));
    }
    // The name ends at its first NUL in both forms.
    if (size_t z = out.find('\0'); z != std::string::npos) out.resize(z);
    return true;
  }
  return false;
}

}  // namespace fonts::tt
