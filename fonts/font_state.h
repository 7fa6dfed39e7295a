// The font machinery's state, one record per interpreter: font identifier
// counters, the ROM font table, the 200 font records shared by the
// scaled-font cache and the glyph cache, the glyph records and their bitmap
// area, the validated fonts, the font table and the show state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error_numbers.h"
#include "core/interp.h"
#include "graphics/glyph_scan.h"
#include "graphics/matrix.h"

namespace fonts {

namespace type42 {
struct State;
}
struct CMap;

inline constexpr int kFontRecords = 200;
inline constexpr int kSegmentCount = 255;
inline constexpr int kSegmentSlotsPerFont = 44;  // glyph indices 0..703
inline constexpr int kCachedIndexLimit = 16 * kSegmentSlotsPerFont;
inline constexpr int kGlyphRecordCount = 1450;
inline constexpr int kGlyphNameLimit = 800;
inline constexpr uint32_t kCacheLimitRange = 135960;  // setcachelimit's accepted range
inline constexpr uint32_t kBitmapAreaSize = 400000;   // bmax
inline constexpr uint32_t kCacheUpperBound = 100000;  // the limit's upper bound
inline constexpr uint32_t kSerialLimit = 0x3FFFFFFF;
inline constexpr uint32_t kClass10SerialLimit = 16383;
inline constexpr int kFontSaveDepth = 16;
inline constexpr uint32_t kPlainGlyphBytes = 2048;  // glyph bitmaps up to this size are stored uncoded

// One of the 200 records: a glyph-cache font or a scaled-font entry.
struct FontRecord {
  uint32_t id = 0;                                      // FID value of the base font
  std::array<float, 6> matrix{};                        // glyph side: ScaleMatrix x CTM; scaled side: ScaleMatrix
  uint16_t glyphs = 0;                                  // glyph side: glyphs cached
  std::array<uint8_t, kSegmentSlotsPerFont> segment{};  // 255 = none
  uint8_t permanent = 0;
  core::Object derived{}, base{};  // scaled side: the derived and the base dictionary
};

struct GlyphRecord {
  float wx = 0, wy = 0;              // device advance
  uint32_t bitmap = 0;               // offset in the bitmap area
  int32_t xOffset = 0, yOffset = 0;  // bitmap's first column / row from the glyph origin
  uint16_t width = 0;                // bits, a multiple of 16
  int16_t height = 0;                // rows
  uint16_t flags = 0;                // bit 0 compressed
  uint32_t size = 0;                 // stored bytes (a multiple of 4)
  uint8_t font = 0;                  // owning font record
  uint16_t index = 0;                // glyph index in that font
};
inline constexpr uint16_t kGlyphCompressed = 1;

// The Type 1 parameters read from a font and its Private dictionary.
struct Type1Params {
  std::array<int32_t, 4> box{};  // FontBBox truncated
  int32_t lenIV = 4;
  std::vector<std::pair<double, double>> zones;  // (flat edge, overshoot edge)
  std::vector<double> snapV, snapH;
  double stdVW = 0, stdHW = 0;
  double blueScale = 0.039625, blueShift = 7, blueFuzz = 1;
  core::Object subrs{}, otherSubrs{};
};

// The mapping keys of a composite (Type 0) font.
struct CompositeParams {
  int fmapType = 0;
  int escChar = 255, shiftIn = 15, shiftOut = 14;
  std::vector<int32_t> encoding;  // font number to FDepVector index
  core::Object fdepVector{};
  int subsBytes = 1;                 // FMapType 6: bytes per code
  std::vector<uint64_t> subsRanges;  // FMapType 6: the size of each range
  std::shared_ptr<const CMap> cmap;  // FMapType 9
};

struct ActiveFont;

// The keys of a CID-keyed font (CIDFontType 0 or 2).
struct CidParams {
  int cidType = -1;  // -1: not a CIDFont
  uint32_t cidCount = 0;
  std::vector<uint32_t> gids;  // CIDFontType 2, CIDMap as string(s): the glyph of each CID
  int32_t gidOffset = 0;       // CIDFontType 2, CIDMap as integer
  core::Object mapDict{};      // CIDFontType 2, CIDMap as dictionary
  bool byDict = false, byOffset = false;
  // CIDFontType 0: the glyphs (GlyphDirectory, or GlyphData with the
  // offsets at CIDMapOffset), the FDArray and its validated fonts.
  core::Object glyphDirectory{}, glyphData{};
  int fdBytes = 0, gdBytes = 0;
  uint32_t mapOffset = 0;
  std::vector<std::shared_ptr<ActiveFont>> fds;
};

// A font as validated by setfont: what the show walk needs of it.
struct ActiveFont {
  core::Object dict{};
  core::Error error = core::Error::none;  // kept validation error
  bool missingBuildChar = false;
  int type = 0;  // 1, 3, 4, 42; at level 2 also 0 and 2
  int paintType = 0;
  float strokeWidth = 0;
  uint32_t id = 0;  // FID value
  graphics::Matrix fontMatrix, scaleMatrix;
  std::array<int32_t, 4> bbox{};  // FontBBox x 1000, rounded away from zero
  core::Object encoding{}, charStrings{}, priv{}, metrics{}, buildChar{};
  core::Object buildGlyph{};  // FontType 3 at level 2: called instead of BuildChar
  // FontType 1/4: (name index, CharStrings entry index) sorted by name.
  std::vector<std::pair<uint16_t, uint16_t>> names;
  uint16_t namesCount = 0;    // CharStrings count when the table was built
  core::Addr namesBody = 0;   // CharStrings body when the table was built
  uint16_t unitsPerEm = 0;    // FontType 42
  Type1Params t1;             // FontType 1/2/4
  CompositeParams composite;  // FontType 0
  CidParams cid;              // CIDFonts
};

// A font table record (the PostScript name, an alias, the file).
struct FontTableRecord {
  std::string name, alias, file;
};

struct RomFont {
  uint32_t id = 0;        // the class-01 value it would get
  uint32_t identity = 0;  // value of Private / sfnts
  core::Object dict{};
};

struct FontSave {
  uint32_t serial = 0, serial10 = 0;
  int scaled = 0;
  uint32_t blimit = 0, lower = 0;
};

struct ShowBuild;  // the glyph under construction (show.cpp)

struct FontState {
  // Identifiers.
  uint32_t serial = 1;    // class-00 serial numbers
  uint32_t serial10 = 0;  // 14-bit serials of class-10 identifiers
  std::vector<RomFont> rom;

  // Font records: order[0..cacheFonts-1] glyph-cache fonts, oldest first;
  // order[200-scaledFonts..199] scaled-font entries, newest first.
  std::array<FontRecord, kFontRecords> records{};
  std::array<uint8_t, kFontRecords> order{};
  int cacheFonts = 0, scaledFonts = 0;

  // Glyph cache.
  std::array<std::array<uint16_t, 16>, kSegmentCount> segments{};
  std::array<uint8_t, kSegmentCount> freeSegments{};
  int segmentsUsed = 0;
  std::array<GlyphRecord, kGlyphRecordCount> glyphs{};
  std::array<uint16_t, kGlyphRecordCount> glyphList{};  // first glyphsUsed in use, in allocation order
  int glyphsUsed = 0;
  std::vector<uint8_t> area;  // the bitmap area
  uint32_t bsize = 0, bump = 0;
  uint32_t blimit = kCacheUpperBound, lower = 1250;

  std::array<FontSave, kFontSaveDepth> saves{};

  // Validated fonts by dictionary body, and the one validated last.
  std::unordered_map<core::Addr, std::shared_ptr<ActiveFont>> validated;
  std::shared_ptr<ActiveFont> current;

  // Encodings and dictionaries made at start-up.
  core::Object standardEncoding{}, fontDirectory{};
  std::array<int32_t, 4> substitute{0, 1, 2, 3};
  // True while persistent settings may not change (the job server says).
  std::function<bool()> settingsLocked;

  // The font table, built at the first findfont from the configuration.
  std::vector<FontTableRecord> table;
  bool tableBuilt = false;

  // Show state.
  int buildDepth = 0;          // BuildChar / glyph build nesting
  int noCache = 0;             // raised by charpath
  ShowBuild* build = nullptr;  // the glyph being built, innermost
  int eexecDepth = 0;

  type42::State* t42 = nullptr;

  // Scratch space of the show path, kept between glyphs to spare allocations.
  graphics::GlyphScanner glyphScanner;  // scan converter of the glyph being finished
  std::vector<uint32_t> inkScratch;     // a new glyph's bitmap cut to its ink
  std::vector<uint32_t> bitsScratch;    // a compressed cached glyph, expanded
  ~FontState();
};

// The font state (null before startFonts).
FontState* fontStateOf(core::Interp& ip);

// Start-up: encodings, FontDirectory, cache tables, the save hooks. Called
// once the standard dictionaries exist.
bool startFonts(core::Interp& ip);

}  // namespace fonts
