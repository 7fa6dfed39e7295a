// The PCL emulation's state: the current and default page records, the
// cursor, the escape-sequence parser, the page bitmap it paints into, the
// font slots and the macros. One record per emulation, so a test or the
// fuzzer can run a fresh one without an interpreter; the job glue
// (pcl/pcl_job.h) lends it the frame buffer and the page output.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pcl/heap.h"

namespace pcl {

// Positions and distances are in 1/7200 inch; a dot is 24 units.
inline constexpr int32_t kUnitsPerDot = 24;
inline constexpr int kPaperSizes = 8;
inline constexpr int kCursorStack = 20;
inline constexpr int kFontSlots = 56;
inline constexpr int kMacroSlots = 32;
inline constexpr int kMacroNesting = 2;
inline constexpr uint8_t kNoNationalSet = 255;
inline constexpr uint16_t kAny = 32768;
inline constexpr uint16_t kFreeSlot = 0xFFFF;
inline constexpr int kMaxMacroRunDepth = 8;
inline constexpr uint64_t kMacroBytesPerJob = 64u << 20;

// One row of the paper table.
struct Paper {
  int code;                               // PCL page-size code
  const char* name;                       // as the printer-defaults page prints it
  int32_t portraitWidth, portraitLength;  // logical page in dots
  int32_t landscapeWidth, landscapeLength;
  uint32_t stride, rows;  // the page bitmap
  int paperClass;         // for the page output
};
extern const std::array<Paper, kPaperSizes> kPapers;
int paperIndexForCode(int code);  // -1: unknown code

// Font criteria (primary and secondary).
struct Criteria {
  uint16_t symbolSet = 277;  // number × 32 + letter − 64 (8U)
  uint16_t spacing = 0;      // 0 fixed, 1 proportional
  uint16_t pitch = 120;      // quarter dots: 1200 / characters per inch
  uint16_t height = 1200;    // hundredths of a point
  uint16_t style = 0;
  int16_t weight = 0;  // −7..7
  uint16_t typeface = 3;
};

// The PCL page state; a reset copies the default record over the current one.
struct PageRecord {
  uint8_t copies = 1;
  uint8_t paperSource = 1;
  uint8_t paperIndex = 0;
  uint8_t orientation = 0;  // 0 portrait, 1 landscape
  int32_t leftMargin = 0;
  int32_t rightMargin = 2400 * kUnitsPerDot;
  int32_t topMargin = 3600;
  int32_t textLength = 3300 * kUnitsPerDot - 7200;
  uint8_t perforationSkip = 1;
  uint32_t hmi = 720;
  int32_t vmi = 1200;       // default record: −n means n lines per page
  uint8_t underline = 255;  // 0 fixed, 3 floating, 255 off
  uint16_t downloadFontId = 0;
  uint8_t downloadChar = 0;
  uint8_t rasterResolution = 0;  // 0 = 300, 1 = 150, 2 = 100, 3 = 75 dpi
  uint16_t patternId = 0;
  uint16_t ruleWidth = 0, ruleHeight = 0;  // dots
  uint16_t macroId = 0xFFFF;
  int16_t macroSlot = -1;
  uint8_t lineTermination = 0;
  uint8_t wrap = 0;  // 1: end-of-line wrap on
  uint8_t displayFunctions = 0;
  Criteria primary, secondary;
  // Kept beside the record and saved with it: the national sets in force.
  uint8_t primaryNational = kNoNationalSet, secondaryNational = kNoNationalSet;
};

// A character record: the 16-byte character descriptor's fields, then the
// rows of the bitmap, (width + 7) / 8 bytes each, leftmost dot in the most
// significant bit.
struct CharRecord {
  int16_t leftOffset = 0, topOffset = 0;
  uint16_t width = 0, height = 0;
  int16_t deltaX = 0;  // quarter dots
  uint8_t orientation = 0;
  uint32_t rowBytes() const { return (uint32_t(width) + 7) / 8; }
  uint8_t* bits() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* bits() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

// A font slot: id, status, the first 64 bytes of the font descriptor (its
// 16-bit fields in host order) and the character records by code.
struct FontSlot {
  uint16_t id = kFreeSlot;
  uint16_t status = 0;  // bit 0 permanent, bit 1 internal
  std::array<uint8_t, 64> descriptor{};
  std::array<CharRecord*, 256> chars{};

  bool inUse() const { return id != kFreeSlot; }
  uint16_t field16(int offset) const {
    return uint16_t(descriptor[size_t(offset)] | descriptor[size_t(offset) + 1] << 8);
  }
  uint8_t field8(int offset) const { return descriptor[size_t(offset)]; }
  int fontType() const { return field8(3); }
  int orientation() const { return field8(12); }
  int spacing() const { return field8(13); }
  uint16_t symbolSet() const { return field16(14); }
  uint16_t pitch() const { return field16(16); }
  uint16_t height() const { return field16(18); }
  int style() const { return field8(23); }
  int weight() const { return int8_t(field8(24)); }
  int typeface() const { return field8(25); }
  int underlineDistance() const { return int8_t(field8(30)); }
  std::string name() const;
};

inline constexpr uint16_t kPermanent = 1, kInternal = 2;

struct Macro {
  uint16_t id = 0xFFFF;
  uint16_t flags = 0;  // bit 0 permanent
  uint32_t length = 0, capacity = 0;
  uint8_t* data = nullptr;
  bool free() const { return id == 0xFFFF; }
};

// A finished page for the page output.
struct PageOut {
  const uint8_t* bitmap;
  uint32_t stride, rows;
  int copies;
  int paperSource;  // the page output's tray
  int paperClass;
};

// What the emulation needs from outside.
struct Hooks {
  // Prints a finished page (not called for font-download files).
  std::function<void(const PageOut&)> printPage;
  // The paper size index that the printer reports for tray 0, or −1.
  std::function<int()> trayPaper;
  // The configured default paper size index, or −1.
  int defaultPaper = -1;
  // True when the job is to stop at once (the job abort flag).
  std::function<bool()> aborted;
};

enum class ParseState : uint8_t { normal, escape, parameterised };

// A parsed value field: an optional sign (which makes it relative), the
// integer part (kept at most 65535) and up to 5 fraction digits.
struct Value {
  int32_t whole = 0;
  bool sign = false;  // + or − given
  bool negative = false;
  uint32_t fraction = 0;
  int fractionDigits = 0;
  bool relative() const { return sign; }
  int32_t integer() const { return negative ? -whole : whole; }
  // value × factor, truncated toward zero.
  int64_t times(int64_t factor) const;
};

// The escape-sequence parser. A macro's bytes run with a parser of their
// own, so a sequence or a transfer cut off inside a macro ends with it.
struct Parser {
  ParseState state = ParseState::normal;
  std::string sequence;      // the bytes of the sequence (kept for recording)
  bool sequenceCut = false;  // longer than kSequenceMax: the middle is not kept
  uint8_t paramChar = 0, group = 0;
  bool firstAfterParam = false;
  bool inFraction = false;
  Value value;
  // The parameters of a combined command before its upper-case terminator:
  // they take effect only when it arrives.
  struct Pending {
    uint8_t letter;
    Value value;
  };
  std::array<Pending, 16> pending{};
  uint8_t pendingCount = 0;
  bool displayEscape = false;  // display functions: the last byte was ESC
  // Bytes of a data-carrying sequence still to be routed to its handler.
  uint32_t dataLeft = 0;
  uint8_t dataKind = 0;
  std::vector<uint8_t> data;  // what a transfer has gathered so far
};
inline constexpr size_t kSequenceMax = 256;

// Raster graphics: where rows go, how they arrive, and the seed row (the
// last row decoded, which delta-row data change and which every row
// replaces). The row holds at most kRasterRowBytes: no row can reach
// further on any page.
inline constexpr uint32_t kRasterRowBytes = 510;  // 4080 dots, the widest logical page
struct Raster {
  bool active = false;
  int32_t left = 0;           // dots
  uint8_t compression = 0;    // 0 unencoded, 1 run-length, 2 packbits, 3 delta row
  uint8_t presentation = 0;   // ESC * r # F, kept for what asks
  uint32_t sourceWidth = 0;   // dots; 0: as wide as the page
  uint32_t sourceHeight = 0;  // rows; 0: no limit
  uint32_t rowsDone = 0;      // rows since the start, against the source height
  uint32_t seedBytes = 0;     // bytes of the row in use
  std::array<uint8_t, kRasterRowBytes> seed{};
};

struct Emulation {
  explicit Emulation(size_t heapBudget = kDefaultHeapBudget);
  ~Emulation();
  Emulation(const Emulation&) = delete;
  Emulation& operator=(const Emulation&) = delete;

  Hooks hooks;

  // The page bitmap: lent (the frame buffer) or owned.
  uint8_t* bitmap = nullptr;
  size_t bitmapCapacity = 0;
  std::vector<uint8_t> ownBitmap;
  bool pageMarked = false;
  // Bytes from the bitmap's start known to be clear (nothing was painted
  // since they were cleared); 0 when others may have written there.
  size_t clearBytes = 0;
  bool downloadFile = false;  // a font-download file: pages neither cleared nor printed
  uint64_t pagesPrinted = 0;
  // Set from outside (a job limit was reached): parsing stops at once and
  // the rest of the job's bytes are not looked at.
  bool stopped = false;

  PageRecord current, defaults, builtIn;
  bool defaultsMade = false;

  // Cursor, y on the baseline.
  int32_t x = 0, y = 0;
  std::array<std::pair<int32_t, int32_t>, kCursorStack> cursorStack{};
  int cursorDepth = 0;

  Parser parser;

  Raster raster;

  // Fonts.
  Heap heap;
  // Bumped by every change to the font slots, so that a copy of another
  // emulation's fonts can be kept while neither side changed them.
  uint64_t fontEdits = 0;
  uint64_t serial;  // this emulation, among all
  uint64_t fontsCopiedFrom = 0, fontsCopiedEdits = 0, fontEditsAfterCopy = 0;
  std::array<FontSlot, kFontSlots> slots{};
  int activeSlot[2] = {-1, -1};  // the primary and secondary font's slots, −1 none
  int inUse = 0;                 // 0 primary (SI), 1 secondary (SO)
  bool internalMark = false;     // ESC R

  // Macros.
  std::array<Macro, kMacroSlots> macros{};
  bool recording = false;
  uint16_t overlaySlot = 0xFFFF;
  int nesting = 0;
  std::array<PageRecord, kMacroNesting> callSave{};
  bool overlayRunning = false;
  PageRecord overlaySave{};
  // Bounds on running macros: the depth of macros running inside each
  // other, and the bytes that macros may still feed the parser in this job.
  int runDepth = 0;
  uint64_t macroBytesLeft = kMacroBytesPerJob;

  // Geometry of the current paper and orientation, in dots.
  // The active font (0 primary, 1 secondary); an empty slot when none.
  const FontSlot& activeFont(int which) const;
  const FontSlot& fontInUse() const { return activeFont(inUse); }

  const Paper& paper() const { return kPapers[current.paperIndex]; }
  int32_t pageWidthDots() const { return current.orientation ? paper().landscapeWidth : paper().portraitWidth; }
  int32_t pageLengthDots() const { return current.orientation ? paper().landscapeLength : paper().portraitLength; }
};

inline constexpr uint8_t kDataRaster = 1, kDataTransparent = 2, kDataCharacter = 3, kDataFont = 4, kDataSkip = 5,
                         kDataRecord = 6;

// Sets up the emulation for its first job: the built-in defaults and the
// first reset. The bitmap must be in place.
void startEmulation(Emulation& e);
// Lends a bitmap of at least capacity bytes (the largest page needs
// 1224000); null makes the emulation use a bitmap of its own.
void lendBitmap(Emulation& e, uint8_t* base, size_t capacity);
// Makes to the same emulation as from (page state, parser, fonts and
// macros, copied into to's heap), keeping to's hooks and its own bitmap,
// which is left clear. A fuzzer or a benchmark copies a started template
// instead of starting (and loading fonts) again. False when to's heap
// cannot hold what from's holds.
bool copyEmulation(Emulation& to, const Emulation& from);
// Feeds bytes of a job (none once the job is stopped).
void parseBytes(Emulation& e, const uint8_t* data, size_t n);
void parseByte(Emulation& e, uint8_t b);
// End of a job: a marked page is printed; a sequence or a transfer cut off
// by the end is dropped.
void endJob(Emulation& e);

}  // namespace pcl
