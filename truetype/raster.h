// Scan conversion of TrueType outlines: quadratic contours in device 26.6
// (y down) become glyph bitmaps sampled at pixel centres with the non-zero
// rule; a centre on the outline counts as inside. Dropout control adds a
// pixel where a stroke thinner than a pixel passes between two centres and
// neither neighbour is set, along rows and along columns; the added pixel is
// the one nearer the middle of the stroke. Bitmaps are made in bands of rows,
// so a glyph of any size needs only a band's memory.
#pragma once

#include <cstdint>
#include <vector>

#include "truetype/interp.h"

namespace fonts::tt {

// A device-space outline: points in 26.6 relative to the glyph origin.
struct Outline {
  std::vector<Vec> points;
  std::vector<uint8_t> onCurve;
  std::vector<uint16_t> ends;  // last point of each contour
  void clear() { points.clear(), onCurve.clear(), ends.clear(); }
};

// Pixel box: columns x0..x1-1, rows y0..y1-1.
struct PixelBox {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  int32_t width() const { return x1 - x0; }
  int32_t height() const { return y1 - y0; }
};

// Dropout control of a glyph: none; a pixel for every stroke thinner than a
// pixel; or the same except at stubs, where the stroke ends between two
// scanlines instead of going on across the scanlines on both sides.
enum class Dropout : uint8_t { none, withStubs, withoutStubs };

inline constexpr uint32_t kMaxEdges = 200000;       // flattened segments of one glyph
inline constexpr int32_t kMaxCoordinate = 1 << 28;  // 26.6 magnitude the raster accepts (2^22 pixels)

class Raster {
 public:
  // Flattens the outline into edges. False when it is too large (more than
  // kMaxEdges segments, or coordinates beyond kMaxCoordinate).
  bool build(const Outline& outline);
  // The pixels the glyph may touch (empty for an empty glyph).
  PixelBox box() const { return box_; }
  // Renders rows [row0, row0 + rows) of the box into words: pixel x of a
  // row (counted from box().x0) is bit x % 32 of word x / 32, a row taking
  // wordsPerRow 32-bit words. The band is cleared first.
  void render(int32_t row0, int32_t rows, uint32_t* words, uint32_t wordsPerRow, Dropout dropout);

 private:
  struct Edge {
    int32_t x0, y0, x1, y1;  // 26.6; the direction is kept in dir
    int8_t dir;              // +1 toward larger y, -1 otherwise (row pass)
  };
  void addLine(Vec a, Vec b);
  void addQuadratic(Vec a, Vec c, Vec b);
  void rowPass(int32_t row0, int32_t rows, uint32_t* words, uint32_t wordsPerRow, Dropout dropout);
  void columnPass(int32_t row0, int32_t rows, uint32_t* words, uint32_t wordsPerRow, Dropout dropout);

  std::vector<Edge> edges_;
  PixelBox box_;
  bool tooLarge_ = false;
  // Work lists reused between bands.
  std::vector<uint32_t> counts_;
  struct Crossing {
    int64_t at;  // 16.16 position along the scanline
    int32_t dir;
  };
  std::vector<Crossing> crossings_;
};

}  // namespace fonts::tt
