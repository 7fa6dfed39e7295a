// The rasteriser: trapezoids in 16.16 device coordinates become rows of
// spans, and spans and masks become bits of a one-bit bitmap. It knows
// nothing of PostScript objects or the graphics state; its callers hand it a
// bitmap target and a paint source.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace graphics::raster {

static_assert(std::endian::native == std::endian::little, "bitmap words are little-endian 32-bit words in host order");

// Six 16.16 values; top has the smaller y (y grows downward).
struct Trapezoid {
  int32_t yTop = 0, xLeftTop = 0, xRightTop = 0;
  int32_t yBottom = 0, xLeftBottom = 0, xRightBottom = 0;
};

// A one-bit bitmap, 1 = black. Pixel x of row y is bit (x mod 32) of word
// x div 32 of the row at byte offset y × strideBytes (leftmost pixel in the
// least significant bit).
struct Bitmap {
  uint32_t* words = nullptr;  // first word of row 0
  int32_t strideBytes = 0;    // a multiple of 4
  int32_t width = 0;          // pixels per row, at most strideBytes × 8
  int32_t height = 0;         // rows

  uint32_t* row(int32_t y) const { return words + std::size_t(y) * std::size_t(strideBytes / 4); }
  bool pixel(int32_t x, int32_t y) const { return (row(y)[x >> 5] >> (x & 31)) & 1u; }
};

// How covered pixels change: black sets them, white clears them, pattern
// copies the bits of a tile anchored at device pixel (0, 0).
enum class PaintMode : uint16_t { white = 2, black = 7, pattern = 0xFF00 };

struct PaintSource {
  PaintMode mode = PaintMode::black;
  const uint32_t* tile = nullptr;  // pattern rows, tileWords words each
  int32_t tileWords = 0;           // the tile repeats every 32 × tileWords columns
  int32_t tileRows = 0;            // and every tileRows rows
  // patfill's pattern: in mode 1 only pixels whose pattern bit is set are
  // painted; mode 2 does the same and leaves white paint out altogether.
  // The pattern repeats from the page origin like the tile.
  uint8_t patternMode = 0;
  const uint32_t* pattern = nullptr;  // rows patternStride words apart
  int32_t patternStride = 0;
  int32_t patternWords = 0, patternRows = 0;  // repeats every 32 × patternWords columns
};

// Span list: for each row, pairs (left, right) of inclusive pixel columns,
// then kEndOfRow; rows follow each other.
inline constexpr uint16_t kEndOfRow = 0x8000;
inline constexpr int kMaxChunkRows = 1023;
// One span per row at most from a trapezoid: 3 entries a row.
inline constexpr int kSpanBufferEntries = 3 * kMaxChunkRows + 3;

// Receives rasterised rows in chunks of at most kMaxChunkRows rows.
struct SpanChunk {
  int32_t firstRow;
  int32_t rows;
  const uint16_t* list;
};
using SpanReceiver = void (*)(void* context, const SpanChunk& chunk);

// Rasterises one trapezoid into span rows (columns limited to 0..0x7FFE;
// the receiver limits them to its target).
void rasterise(const Trapezoid& t, SpanReceiver receiver, void* context);

// Writes span rows into a bitmap with a paint source; rows and columns
// outside the bitmap are skipped.
void writeSpans(const Bitmap& target, const PaintSource& paint, const SpanChunk& chunk);

// Paints pixels [left, right] of one row (both inclusive, already inside
// the bitmap) with a paint source, word by word.
void paintRun(const Bitmap& target, const PaintSource& paint, int32_t y, int32_t left, int32_t right);

// A mask in the bitmap's bit order, rows padded to whole words; its 1 bits
// are painted, its 0 bits leave the target unchanged.
struct Mask {
  const uint32_t* words = nullptr;
  int32_t strideWords = 0;
  int32_t width = 0, height = 0;
};

// Paints the mask placed with its top left pixel at (x, y), only in columns
// [left, right] of mask row `maskRow` (device columns, inclusive).
void paintMaskRow(const Bitmap& target, const PaintSource& paint, const Mask& mask, int32_t x, int32_t y,
                  int32_t maskRow, int32_t left, int32_t right);

// Rounds a 16.16 value to the nearest pixel.
inline int32_t roundPixel(int64_t v) { return int32_t((v + 0x8000) >> 16); }

}  // namespace graphics::raster
