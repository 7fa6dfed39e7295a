/*
 * Keeps rasterized glyph bitmaps and scaled-font dictionaries in a fixed pool of font records
 * whose numbers are arranged in f.order. Glyph-cache fonts fill the front of that list, oldest
 * first, and scaled-font entries fill the back, with the newest at the lowest position. A glyph
 * index goes through its font's segment table to a shared 16-slot segment, then to a glyph record
 * naming a bitmap in one byte area filled by a bump pointer. When records, segments or bytes run
 * out, the least recently used font holding glyphs is emptied, and compaction reclaims the holes.
 * cacheSave and cacheRestore snapshot serials, limits and the scaled-entry count per save level,
 * and restore empties fonts and drops entries made after the save.
 */
#include "fonts/cache.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace fonts {

namespace {

// Marks a segment-table entry that has no segment; real segment numbers stay below it as long as
// kSegmentCount is at most 255.
constexpr uint8_t kNoSegment = 255;

// Besides clearing every field, marks all of the record's index groups as having no segment.
void resetRecord(FontRecord& r) {
  r = FontRecord{};
  r.segment.fill(kNoSegment);
}

// Moves the glyph-cache font at list position i to the newest place.
void makeNewest(FontState& f, int i) {
  // Shifts the entries after i down one place and puts the record last among the glyph-cache
  // fonts; order 5 7 9 with i = 0 becomes 7 9 5.
  const uint8_t rec = f.order[size_t(i)];
  for (int k = i; k + 1 < f.cacheFonts; ++k) f.order[size_t(k)] = f.order[size_t(k + 1)];
  f.order[size_t(f.cacheFonts - 1)] = rec;
}

// The least recently used glyph-cache font that is not permanent and (when
// asked) has glyphs, never the newest one; -1 when there is none.
int evictionCandidate(const FontState& f, bool needGlyphs, bool allowPermanent) {
  // Scans oldest first and stops before the last position, so the font most recently touched by
  // cacheFont is never chosen.
  for (int i = 0; i + 1 < f.cacheFonts; ++i) {
    const FontRecord& r = f.records[f.order[size_t(i)]];
    if ((!r.permanent || allowPermanent) && (!needGlyphs || r.glyphs)) return i;
  }
  return -1;
}

// Area bytes: slides every bitmap down in used-list order so the area is
// contiguous, and sets the bump pointer after the last.
void compact(FontState& f) {
  uint32_t at = 0;
  for (int i = 0; i < f.glyphsUsed; ++i) {
    GlyphRecord& g = f.glyphs[f.glyphList[size_t(i)]];
    // Bitmaps are placed at the bump pointer in the order their records come from glyphList, and
    // emptyFont keeps the survivors' order, so list order is address order and each move goes
    // downward; memmove handles a bitmap overlapping its own new place.
    if (g.bitmap != at) std::memmove(f.area.data() + at, f.area.data() + g.bitmap, g.size);
    g.bitmap = at;
    at += g.size;
  }
  f.bump = at;
}

// Room for n bytes in the area; false when it cannot be made.
bool makeRoom(FontState& f, uint32_t n) {
  // A request larger than the whole area can never fit, so no font is emptied for it.
  if (n > f.area.size()) return false;
  // bsize counts only live bytes, so eviction stops once enough is free in total, even if the free
  // bytes are scattered in holes.
  while (f.bsize + n > f.area.size()) {
    int i = evictionCandidate(f, true, false);
    if (i < 0) {
      // The newest font may be the only one with glyphs.
      if (f.cacheFonts > 0 && f.records[f.order[size_t(f.cacheFonts - 1)]].glyphs &&
          !f.records[f.order[size_t(f.cacheFonts - 1)]].permanent)
        i = f.cacheFonts - 1;
      else
        return false;
    }
    emptyFont(f, f.order[size_t(i)]);
  }
  // Free bytes may lie in holes below bump. Example: area 1000, bsize 600, bump 950, n 300: 900
  // fits but 1250 does not, so compact runs and bump drops to 600.
  if (f.bump + n > f.area.size()) compact(f);
  return true;
}

// Run-length form: pairs (count 1..255, byte), a 0 count, padding to 4.
std::vector<uint8_t> compress(const uint8_t* p, uint32_t n) {
  // Example: bytes 00 00 00 FF give pairs (3,00) (1,FF), the closing 0 and three padding bytes, 8
  // in all; runs longer than 255 are split.
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < n;) {
    uint32_t run = 1;
    while (i + run < n && run < 255 && p[i + run] == p[i]) ++run;
    out.push_back(uint8_t(run));
    out.push_back(p[i]);
    i += run;
  }
  out.push_back(0);
  while (out.size() % 4) out.push_back(0);
  return out;
}

// Lets matrixMatches read the exponent field and compare neighbouring floats as integers.
uint32_t bitsFor(float v) { return std::bit_cast<uint32_t>(v); }

}  // namespace

void initCache(FontState& f) {
  // Every order, glyph-list and free-segment entry starts as the identity, so all records, glyph
  // records and segments are free and are taken in numeric order.
  for (int i = 0; i < kFontRecords; ++i) {
    f.order[size_t(i)] = uint8_t(i);
    resetRecord(f.records[size_t(i)]);
  }
  for (auto& s : f.segments) s.fill(0xFFFF);
  for (int i = 0; i < kSegmentCount; ++i) f.freeSegments[size_t(i)] = uint8_t(i);
  for (int i = 0; i < kGlyphRecordCount; ++i) f.glyphList[size_t(i)] = uint16_t(i);
  f.area.assign(kBitmapAreaSize, 0);
}

bool matrixMatches(const float* want, const float* have, int n) {
  for (int i = 0; i < n; ++i) {
    const uint32_t w = bitsFor(want[i]);
    // e is the biased exponent; below 115 the magnitude is under 2^-12 and only an exact zero in
    // have matches.
    const int e = int((w >> 23) & 0xFF);
    if (e < 115) {
      if (have[i] != 0.0f) return false;
      continue;
    }
    // The tolerance in units of the last place shrinks as the exponent grows, keeping the allowed
    // difference near 2^-13: for 1.0 (e = 127) it is 0x7FFFFF >> 13 = 1023 units, about 1.2e-4;
    // from e = 137 on it is 0 and the bits must be equal.
    const int32_t tolerance = e < 138 ? int32_t(0x7FFFFF >> (e - 114)) : 0;
    // Differences of the bit patterns count representable steps; values of opposite sign lie far
    // apart and fail.
    const int64_t diff = int64_t(int32_t(w)) - int64_t(int32_t(bitsFor(have[i])));
    if (diff > tolerance || diff < -tolerance) return false;
  }
  return true;
}

void emptyFont(FontState& f, int rec) {
  FontRecord& r = f.records[size_t(rec)];
  int kept = 0;
  // Compacts the used prefix of glyphList in place, dropping this font's glyph records and taking
  // their bytes out of bsize; the bitmap bytes stay in the area until compact overwrites them.
  for (int i = 0; i < f.glyphsUsed; ++i) {
    const uint16_t g = f.glyphList[size_t(i)];
    if (f.glyphs[g].font == rec) {
      f.bsize -= f.glyphs[g].size;
      continue;
    }
    f.glyphList[size_t(kept++)] = g;
  }
  // The freed record numbers go after the used ones.
  int freed = f.glyphsUsed - kept;
  // Refills the free tail with every record number absent from the used prefix, in ascending
  // order, so each number appears exactly once in the list.
  if (freed > 0) {
    std::vector<uint16_t> rest;
    std::vector<bool> used(kGlyphRecordCount, false);
    for (int i = 0; i < kept; ++i) used[f.glyphList[size_t(i)]] = true;
    int at = kept;
    for (int g = 0; g < kGlyphRecordCount; ++g)
      if (!used[size_t(g)]) f.glyphList[size_t(at++)] = uint16_t(g);
  }
  f.glyphsUsed = kept;
  // Each of the font's segments goes back onto the free stack just below segmentsUsed with its
  // slots cleared.
  for (uint8_t& s : r.segment) {
    if (s == kNoSegment) continue;
    f.segments[s].fill(0xFFFF);
    if (f.segmentsUsed > 0) f.freeSegments[size_t(--f.segmentsUsed)] = s;
    s = kNoSegment;
  }
  r.glyphs = 0;
  // With no live glyphs the whole area is free, so the bump pointer restarts without compacting.
  if (f.glyphsUsed == 0) f.bump = 0;
}

int cacheFont(FontState& f, uint32_t id, const graphics::Matrix& key) {
  const float want[4] = {key.a, key.b, key.c, key.d};
  // Searches newest first and compares only the four linear elements, so keys differing only in
  // translation share a glyph-cache font.
  for (int i = f.cacheFonts - 1; i >= 0; --i) {
    const FontRecord& r = f.records[f.order[size_t(i)]];
    if (r.id == id && matrixMatches(want, r.matrix.data(), 4)) {
      makeNewest(f, i);
      return f.order[size_t(f.cacheFonts - 1)];
    }
  }
  // Every record is taken by one cache or the other, so one entry must be given up.
  if (f.cacheFonts + f.scaledFonts >= kFontRecords) {
    int i = evictionCandidate(f, false, false);
    if (i >= 0) {
      emptyFont(f, f.order[size_t(i)]);
      // The emptied record moves to the last glyph-cache position and the decrement leaves it just
      // past the list, where the allocation below takes it.
      makeNewest(f, i);
      --f.cacheFonts;
    } else if (f.scaledFonts > 0) {
      // With the pool full, the position after the glyph-cache fonts holds the newest scaled-font
      // entry; shrinking the scaled count hands that record over.
      --f.scaledFonts;
    } else {
      // Every record is a permanent glyph-cache font: reuse the oldest.
      emptyFont(f, f.order[0]);
      makeNewest(f, 0);
      --f.cacheFonts;
    }
  }
  // The first position after the glyph-cache fonts becomes the newest glyph-cache font.
  const uint8_t rec = f.order[size_t(f.cacheFonts++)];
  FontRecord& r = f.records[rec];
  resetRecord(r);
  r.id = id;
  r.matrix = {key.a, key.b, key.c, key.d, key.tx, key.ty};
  return rec;
}

const GlyphRecord* cachedGlyph(const FontState& f, int rec, uint32_t index) {
  if (index >= uint32_t(kCachedIndexLimit)) return nullptr;
  // index >> 4 picks a group of 16 and index & 15 a slot: index 37 reads slot 5 of the segment for
  // group 2.
  const uint8_t s = f.records[size_t(rec)].segment[index >> 4];
  if (s == kNoSegment) return nullptr;
  const uint16_t g = f.segments[s][index & 15];
  return g == 0xFFFF ? nullptr : &f.glyphs[g];
}

bool storeGlyph(FontState& f, int rec, uint32_t index, GlyphRecord g, const std::vector<uint32_t>& bits) {
  // Refuses indices beyond the segment table and glyphs already cached, so a glyph is never stored
  // twice.
  if (index >= uint32_t(kCachedIndexLimit) || cachedGlyph(f, rec, index)) return false;
  // Rows times whole bytes of width; the bits of a width that is not a multiple of 8 beyond the
  // last whole byte are not stored.
  const uint32_t raw = uint32_t(g.height) * (g.width / 8u);
  const uint8_t* src = reinterpret_cast<const uint8_t*>(bits.data());
  std::vector<uint8_t> packed;
  // Bitmaps of ordinary text sizes stay plain: they are painted many times
  // over, and each paint of a coded one would expand it first.
  if (raw > kPlainGlyphBytes) packed = compress(src, raw);
  // Coding is kept only when no larger than the plain bitmap padded to 4; both sizes are multiples
  // of 4, so every bitmap starts word aligned. Example: 100 zero bytes code to 4.
  const bool useCompressed = !packed.empty() && packed.size() <= ((raw + 3u) & ~3u);
  const uint32_t size = useCompressed ? uint32_t(packed.size()) : ((raw + 3u) & ~3u);

  // Free a glyph record when all are in use.
  if (f.glyphsUsed >= kGlyphRecordCount) {
    int i = evictionCandidate(f, true, false);
    // When no older font holds glyphs or all are permanent, the newest glyph-cache font is emptied
    // instead.
    emptyFont(f, f.order[size_t(i >= 0 ? i : f.cacheFonts - 1)]);
  }
  // Done before a segment is taken, so failing here leaves the font's segment table unchanged.
  if (!makeRoom(f, size)) return false;
  FontRecord& r = f.records[size_t(rec)];
  uint8_t& s = r.segment[index >> 4];
  if (s == kNoSegment) {
    if (f.segmentsUsed >= kSegmentCount) {
      // Unlike bytes and glyph records, a segment may be taken by emptying a permanent font.
      int i = evictionCandidate(f, true, true);
      if (i < 0) return false;
      emptyFont(f, f.order[size_t(i)]);
    }
    // The emptied font may have held no segment, so the count is checked again.
    if (f.segmentsUsed >= kSegmentCount) return false;
    s = f.freeSegments[size_t(f.segmentsUsed++)];
    f.segments[s].fill(0xFFFF);
  }
  // Checked again because the emptying above may not have freed a glyph record.
  if (f.glyphsUsed >= kGlyphRecordCount) return false;
  const uint16_t gr = f.glyphList[size_t(f.glyphsUsed++)];
  g.bitmap = f.bump;
  g.size = size;
  g.flags = useCompressed ? kGlyphCompressed : 0;
  g.font = uint8_t(rec);
  g.index = uint16_t(index);
  // The plain copy moves only raw bytes; the padding bytes keep whatever the area held.
  if (raw) std::memcpy(f.area.data() + f.bump, useCompressed ? packed.data() : src, useCompressed ? size : raw);
  f.bump += size;
  f.bsize += size;
  f.glyphs[gr] = g;
  f.segments[s][index & 15] = gr;
  ++r.glyphs;
  return true;
}

void glyphBits(const FontState& f, const GlyphRecord& g, std::vector<uint32_t>& out) {
  const uint32_t raw = uint32_t(g.height) * (g.width / 8u);
  out.resize((raw + 3) / 4);
  uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
  const uint8_t* src = f.area.data() + g.bitmap;
  if (!(g.flags & kGlyphCompressed)) {
    std::memcpy(dst, src, raw);
    return;
  }
  uint32_t at = 0;
  // Reads (count, byte) pairs until a 0 count, the stored size or the raw length; a count that
  // would run past raw is cut short.
  for (uint32_t i = 0; i + 1 < g.size && src[i] != 0 && at < raw; i += 2) {
    const uint32_t n = std::min<uint32_t>(src[i], raw - at);
    const uint8_t v = src[i + 1];
    for (uint32_t k = 0; k < n; ++k) dst[at + k] = v;
    at += n;
  }
  // Bytes the pairs did not reach come out as zero.
  if (at < raw) std::memset(dst + at, 0, raw - at);
}

core::Object findScaledFont(FontState& f, uint32_t id, const core::Object& base, const graphics::Matrix& scale) {
  const float want[6] = {scale.a, scale.b, scale.c, scale.d, scale.tx, scale.ty};
  // Walks the scaled region from its newest entry to its oldest, matching identifier, base object
  // and all six elements, translation included.
  for (int i = kFontRecords - f.scaledFonts; i < kFontRecords; ++i) {
    const FontRecord& r = f.records[f.order[size_t(i)]];
    if (r.id == id && r.base == base && matrixMatches(want, r.matrix.data(), 6)) return r.derived;
  }
  return core::makeNull();
}

void addScaledFont(FontState& f, uint32_t id, const core::Object& base, const graphics::Matrix& scale,
                   const core::Object& derived) {
  uint8_t rec;
  if (f.cacheFonts + f.scaledFonts >= kFontRecords) {
    // A glyph-cache font needs no glyphs to be taken here, but never a permanent or the newest
    // one.
    int i = evictionCandidate(f, false, false);
    if (i >= 0) {
      rec = f.order[size_t(i)];
      emptyFont(f, rec);
      // Removes the record from the glyph-cache list; the freed position sits just below the
      // scaled region and becomes its newest entry.
      for (int k = i; k + 1 < f.cacheFonts; ++k) f.order[size_t(k)] = f.order[size_t(k + 1)];
      --f.cacheFonts;
      f.order[size_t(kFontRecords - f.scaledFonts - 1)] = rec;
      ++f.scaledFonts;
    } else if (f.scaledFonts > 0) {
      rec = f.order[size_t(kFontRecords - f.scaledFonts)];  // the newest is overwritten
    } else {
      // Only permanent or just-used glyph-cache fonts fill the pool, so the scaled font is not
      // cached.
      return;
    }
  } else {
    // Takes the free record just below the scaled region as its newest entry.
    rec = f.order[size_t(kFontRecords - ++f.scaledFonts)];
  }
  FontRecord& r = f.records[rec];
  resetRecord(r);
  r.id = id;
  r.matrix = {scale.a, scale.b, scale.c, scale.d, scale.tx, scale.ty};
  r.derived = derived;
  r.base = base;
}

bool cacheSave(core::Interp& ip, FontState& f) {
  // Levels at or past kFontSaveDepth keep no snapshot, and cacheRestore does nothing at them.
  if (ip.saveLevel >= kFontSaveDepth) return true;
  // Running out of either serial raises limitcheck and records nothing; otherwise both advance by
  // one per save.
  if (f.serial + 1 >= kSerialLimit || f.serial10 + 1 > kClass10SerialLimit) {
    ip.raise(core::Error::limitcheck);
    return false;
  }
  ++f.serial;
  ++f.serial10;
  // Written at saves[saveLevel], while cacheRestore reads saves[saveLevel - 1], so the two pair up
  // when the level at restore is one above the level at save.
  f.saves[ip.saveLevel] = {f.serial, f.serial10, f.scaledFonts, f.blimit, f.lower};
  return true;
}

void cacheRestore(core::Interp& ip, FontState& f) {
  if (ip.saveLevel == 0 || ip.saveLevel > kFontSaveDepth) return;
  const unsigned popped = ip.saveLevel;  // objects of this level and above go
  const FontSave& s = f.saves[popped - 1];
  f.serial = s.serial;
  f.serial10 = s.serial10;
  f.blimit = s.blimit;
  f.lower = s.lower;
  for (int i = 0; i < f.cacheFonts; ++i) {
    FontRecord& r = f.records[f.order[size_t(i)]];
    const uint32_t cls = r.id >> 30;
    // The top two bits give the identifier's class: class 0 compares the whole identifier with the
    // saved serial, class 2 compares bits 16 to 29 with serial10. Example: 0x80050000 is class 2
    // with field 5, emptied when the saved serial10 is 5 or less.
    const bool newer = (cls == 0 && r.id >= s.serial) || (cls == 2 && ((r.id >> 16) & 0x3FFF) >= s.serial10);
    // Such fonts keep their place in the list; only their glyphs and segments go.
    if (newer && r.glyphs) emptyFont(f, f.order[size_t(i)]);
  }
  // Scaled-font entries whose dictionaries the restore frees are dropped
  // (the saved count, and any entry overwritten since with a newer one).
  int kept = 0;
  std::vector<uint8_t> keep, drop;
  // From the oldest entry on, an entry stays while fewer than the saved count are kept and both
  // its dictionaries belong to levels below the one popped.
  for (int i = kFontRecords - 1; i >= kFontRecords - f.scaledFonts; --i) {
    const uint8_t rec = f.order[size_t(i)];
    const FontRecord& r = f.records[rec];
    if (kept < s.scaled && r.derived.level() < popped && r.base.level() < popped) {
      keep.push_back(rec);
      ++kept;
    } else {
      drop.push_back(rec);
    }
  }
  // Oldest entries sit at the end of the list; rebuild the back of it.
  f.scaledFonts = kept;
  // Kept entries return to the end in the same oldest-first order; dropped ones are reset and fill
  // the positions just below, outside the new scaled region, as free records.
  int at = kFontRecords - 1;
  for (uint8_t rec : keep) f.order[size_t(at--)] = rec;
  for (uint8_t rec : drop) {
    resetRecord(f.records[rec]);
    f.order[size_t(at--)] = rec;
  }
  f.validated.clear();
  f.current.reset();
}

}  // namespace fonts
