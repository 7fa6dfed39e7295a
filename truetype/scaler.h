// The TrueType scaler: one open font and one transformation at a time. It
// loads glyphs from loca/glyf (simple and composite, recursion bounded),
// scales them, grid-fits them with the font's instructions when the matrix
// is upright or turned by a right angle, and scan converts them in bands or
// hands the outline out for paths. Its operations must come in order (font,
// transformation, glyph, then fitting and bands); each returns 0 or an error.
#pragma once

#include <cstdint>
#include <vector>

#include "truetype/font.h"
#include "truetype/interp.h"
#include "truetype/raster.h"

namespace fonts::tt {

enum ScalerError : int {
  kScalerNoMemory = 901,     // the stores could not be set up
  kScalerOutOfOrder = 4101,  // an operation before the ones it depends on
  kScalerBadFont = 4102,     // missing or damaged required tables
  kScalerBadGlyph = 4103,    // a glyph whose data is damaged
  kScalerTooComplex = 4104,  // beyond the limits of points, components or edges
};

inline constexpr int kMaxComponentDepth = 8;        // nesting of composite glyphs
inline constexpr int kMaxComponentLoads = 2048;     // glyphs loaded for one composite
inline constexpr uint32_t kMaxGlyphPoints = 65534;  // points of one glyph, components included

// Glyph-space-to-device matrix: a glyph point (x, y) in ems maps to device
// pixels (a x + c y, b x + d y), y growing downward.
struct Matrix2 {
  double a = 1, b = 0, c = 0, d = 1;
};

// Whether a matrix is upright or turned by a right angle: the elements of
// one diagonal practically zero (single-precision exponent below 115).
bool gridFittable(const Matrix2& m);

class Scaler {
 public:
  // New font: reads the tables, sizes the stores from maxp and runs the
  // font program. The bytes are copied. A font program that fails leaves
  // the font usable without hinting.
  int openFont(Bytes data, bool externalGlyphs = false);
  // The glyphs of a font opened with external glyphs (set before each use).
  void setGlyphSource(std::function<Bytes(uint32_t, bool*)> source) { face_.glyphSource = std::move(source); }
  // New transformation: scales the control values and runs the control
  // value program when the matrix allows grid fitting.
  int setTransform(const Matrix2& m);
  // New glyph; *advance receives its advance width in font units.
  int newGlyph(uint32_t glyph, uint16_t* advance = nullptr);
  // Loads the glyph and builds its device outline, hinted when hint is true
  // and the transformation allows it. Then box() gives the bitmap bounds.
  int fit(bool hint);
  PixelBox box() const { return raster_.box(); }
  // Renders rows [row0, row0 + rows) of box() (see Raster::render).
  int scanBand(int32_t row0, int32_t rows, uint32_t* words, uint32_t wordsPerRow);
  // The fitted outline in device 26.6, relative to the glyph origin.
  const Outline& outline() const { return outline_; }

  const Face& face() const { return face_; }
  bool fontOpen() const { return state_ >= kOpen; }
  bool hinted() const { return hinted_; }       // the last fit ran the glyph's instructions
  int hintError() const { return hintError_; }  // why the last glyph was drawn unhinted (0: it was not)
  Dropout dropout() const { return dropout_; }  // the dropout control the last fit asks for
  Interpreter& interpreter() { return interp_; }
  bool fontHintable() const { return fontHintable_; }
  bool sizeHintable() const { return sizeHintable_; }

 private:
  enum State { kClosed, kOpen, kTransformed, kGlyph, kFitted };
  struct Points {
    std::vector<Vec> pts;
    std::vector<uint8_t> on;
    std::vector<uint16_t> ends;
  };
  int load(uint32_t glyph, int depth, Points& acc, Vec phantom[2]);
  int loadSimple(Bytes data, uint32_t glyph, Points& acc, Vec phantom[2]);
  int loadComposite(Bytes data, uint32_t glyph, int depth, Points& acc, Vec phantom[2]);
  int hintPoints(Bytes code, Points& acc, size_t from, Vec phantom[2], bool composite);
  Vec scale(int32_t x, int32_t y) const;
  void prepareGlyphRun();

  State state_ = kClosed;
  std::vector<uint8_t> data_;
  Face face_;
  Interpreter interp_;
  bool fontHintable_ = false;  // the font program ran without error
  bool sizeHintable_ = false;  // upright matrix and the control value program ran
  Matrix2 m_;
  double sx_ = 64, sy_ = 64;  // font units to hint-space 26.6
  Matrix2 post_;              // hint space (26.6) to device (26.6)
  GraphicsState fontGs_, sizeGs_, glyphGs_;
  std::vector<int32_t> sizeCvt_, sizeStorage_;
  Zone sizeTwilight_;
  uint32_t glyph_ = 0;
  bool hinting_ = false, hinted_ = false;
  Dropout dropout_ = Dropout::none;
  int hintError_ = 0;
  int loads_ = 0;
  uint32_t loading_[kMaxComponentDepth + 1] = {};
  Outline outline_;
  Raster raster_;
};

}  // namespace fonts::tt
