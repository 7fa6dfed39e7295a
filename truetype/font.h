// The tables of a TrueType font: the table directory (15 known tables by
// slot), the values of head, hhea, maxp and hmtx, glyph ranges through loca,
// character lookups through cmap, glyph names through post, and the strings
// of name. Everything reads through Bytes, so a damaged font yields missing
// tables or empty ranges, never a read outside its data.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "truetype/data.h"

namespace fonts::tt {

// Table slots of the directory, in the scaler's fixed order.
enum Slot : int {
  kHead,
  kHhea,
  kLoca,
  kMaxp,
  kCvt,
  kPrep,
  kGlyf,
  kHmtx,
  kCmap,
  kFpgm,
  kPost,
  kHdmx,
  kLtsh,
  kName,
  kOs2,
  kSlotCount
};

inline constexpr uint32_t kHeadMagic = 0x5F0F3CF5;

struct Directory {
  std::array<Bytes, kSlotCount> table{};  // empty when absent or lying outside the data
  Bytes data;                             // the whole font

  const Bytes& operator[](Slot s) const { return table[s]; }
};

// Reads the directory at the start of data. A record whose range lies
// outside the data leaves its slot empty. False when data is too short to
// hold a directory at all.
bool readDirectory(Bytes data, Directory& dir);

// The size of the font from the first bytes of its file: the largest table
// offset plus that table's length, rounded up to 4 (the scan stops at a
// record whose offset is 0). 0 when nothing usable was found.
uint32_t fontFileSize(Bytes first);

struct Maxp {
  uint16_t numGlyphs = 0;
  uint16_t maxPoints = 0, maxContours = 0, maxCompositePoints = 0, maxCompositeContours = 0;
  uint16_t maxZones = 0, maxTwilightPoints = 0, maxStorage = 0, maxFunctionDefs = 0, maxInstructionDefs = 0;
  uint16_t maxStackElements = 0, maxSizeOfInstructions = 0, maxComponentElements = 0, maxComponentDepth = 0;
};

// What every glyph operation needs of an open font.
struct Face {
  Directory dir;
  uint16_t unitsPerEm = 0;   // head offset 18 (never 0 once opened)
  bool longLoca = false;     // head indexToLocFormat
  uint16_t numGlyphs = 0;    // maxp numGlyphs, limited by what loca holds
  uint16_t numHMetrics = 0;  // hhea, limited by what hmtx holds
  Maxp maxp;

  // False when head is missing or wrong, or maxp, loca or glyf are unusable.
  // externalGlyphs: the glyphs come from glyphSource (loca and glyf may be
  // absent, maxp gives the glyph count).
  bool open(Bytes data, bool externalGlyphs = false);
  // The glyf bytes of glyph g; empty for an empty glyph or a bad range.
  // *bad is set when loca points outside glyf or runs backwards.
  Bytes glyph(uint32_t g, bool* bad = nullptr) const;
  // Where glyphs come from when the font was opened with external glyphs:
  // the bytes of glyph g (empty: no outline), *bad for data that is not a glyph.
  std::function<Bytes(uint32_t g, bool* bad)> glyphSource;
  bool externalGlyphs = false;
  uint16_t advanceWidth(uint32_t g) const;
  int16_t leftSideBearing(uint32_t g) const;
};

// cmap subtables.
Bytes cmapSubtable(Bytes cmap, int platform, int encoding);  // empty when none
Bytes cmapFirstSubtable(Bytes cmap);                         // empty when version is not 0 or none
// Glyph index of code through a subtable of format 0, 2, 4 or 6; 0 for
// other formats and for codes the subtable does not map.
uint32_t cmapLookup(Bytes subtable, uint32_t code);

// Glyph names of the post table.
struct PostNames {
  uint32_t version = 0;  // 0x00010000, 0x00020000, 0x00025000, 0x00030000...
  uint16_t count = 0;    // glyphs named (format 2.0: its count; 2.5: maxp's)
  Bytes post;
  std::vector<uint32_t> ownOffsets;  // format 2.0: offset in post of each Pascal string

  // False for a missing or truncated table.
  bool open(Bytes postTable, uint16_t numGlyphs);
  // Standard index (0..257) of glyph g's name, or -1 for a name of its own
  // (format 2.0) or when the format names none.
  int standardIndex(uint32_t g) const;
  // The own name of glyph g (format 2.0, index >= 258); empty view when none.
  Bytes ownName(uint32_t g) const;
};

// The first name record with name ID id: 8-bit records as they stand,
// 16-bit ones by their low bytes; at most max bytes; empty when none.
std::string nameString(Bytes nameTable, uint16_t id, size_t max = 99);

// The PostScript name (ID 6) read as the font table reads it from an
// installed face: 8-bit when platform 1 and encoding not 2 (shorter than 132
// bytes), else 16-bit characters whose high bytes must be 0. False when the
// font has no such record or the record is malformed.
bool postscriptName(Bytes font, std::string& out);
// The same read over the bytes of a name table alone.
bool postscriptNameOfTable(Bytes nameTable, std::string& out);

}  // namespace fonts::tt
