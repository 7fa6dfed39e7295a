// Glyph scan conversion: outline glyphs sampled at pixel centres with the
// non-zero rule, plus dropout pixels where a stroke thinner than a pixel
// would vanish (along rows, and along columns for glyphs under 28 rows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace graphics {

enum GlyphNodeKind : uint8_t { kGlyphMove = 2, kGlyphLine = 3, kGlyphCurve = 4, kGlyphClose = 5 };

// One outline node: 16.16 pixel coordinates (y down); a curve is three
// kGlyphCurve nodes (two controls and the end point).
struct GlyphNode {
  int32_t x = 0, y = 0;
  uint8_t kind = kGlyphMove;
};

// A one-bit canvas; canvas pixel (c, r) is outline pixel (left + c, top + r).
struct GlyphCanvas {
  uint32_t* words = nullptr;
  int32_t strideWords = 0;
  int32_t width = 0, height = 0;
  int32_t left = 0, top = 0;
};

struct GlyphBox {
  int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive pixel box
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

enum class GlyphScanStatus : uint8_t { ok, limitcheck };

// The working tables of the converter, kept between glyphs.
class GlyphScanner {
 public:
  static constexpr int kMaxEdges = 2500;
  static constexpr int kColumnPassRows = 28;

  // Builds the row edges of an outline and its pixel box (widened by one
  // pixel on every side). limitcheck: more than 2500 edges.
  GlyphScanStatus prepare(const std::vector<GlyphNode>& outline);
  const GlyphBox& box() const { return box_; }
  // Paints the prepared glyph into canvas (cut to it): the row pass, then
  // the column pass for boxes under 28 rows. limitcheck in the column pass
  // keeps the rows painted. Once per prepare (the sweep uses up the edges).
  GlyphScanStatus render(const GlyphCanvas& canvas);

 private:
  struct EdgeRec {
    int16_t start = 0, count = 0;
    int32_t position = 0, step = 0;
    uint16_t direction = 0;
  };
  bool buildEdges(bool rows);
  bool addEdge(int32_t a0, int32_t b0, int32_t a1, int32_t b1, bool rows);
  void sweep(bool rows, int32_t last, const GlyphCanvas& canvas);
  void spanRule(bool rows, int32_t k, const GlyphCanvas& canvas);
  void dropout(bool rows, int32_t k, int32_t left, int32_t right, size_t next, int32_t& lastPainted,
               const GlyphCanvas& canvas);
  void paint(const GlyphCanvas& canvas, int32_t row, int32_t first, int32_t last);

  const std::vector<GlyphNode>* outline_ = nullptr;
  std::vector<EdgeRec> edges_;
  std::vector<uint16_t> order_;  // edges sorted by start
  std::vector<uint16_t> active_;
  GlyphBox box_, rawBox_;
  bool boxSeen_ = false;
  std::vector<int32_t> flat_;  // flattening scratch
};

}  // namespace graphics
