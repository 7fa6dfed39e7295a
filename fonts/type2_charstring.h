// The Type 2 charstring interpreter of compact fonts: numbers and operators,
// the arithmetic and storage operators, local and global subroutines, stem
// hints with hint replacement, flex, and the accented-character form of
// endchar. It hands the outline, in character space, to a sink; the glyph
// renderer and the tests each bring their own.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "fonts/cff.h"

namespace fonts::type2 {

inline constexpr int kStackSize = 48;
inline constexpr int kMaxSubrDepth = 10;
inline constexpr int kMaxSteps = 200000;  // operators and numbers per glyph, subroutines included
inline constexpr int kTransientSize = 32;

class Sink {
 public:
  virtual ~Sink() = default;
  // The advance width, once, before any stem or path of the glyph.
  virtual void width(double) {}
  // A stem (hstem: y, dy; vstem: x, dx). After hint replacement the active
  // set is given again in full through beginHints / stem.
  virtual void beginHints() {}
  virtual void stem(bool vertical, double pos, double size) { (void)vertical, (void)pos, (void)size; }
  virtual void moveTo(double x, double y) = 0;
  virtual void lineTo(double x, double y) = 0;
  virtual void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
  virtual void closePath() = 0;  // ends the open subpath (a new moveto and endchar do)
  // Before the second part of an accented character: hints start afresh.
  virtual void nextPart() {}
};

// What one glyph needs: its charstring, the subroutines, the width
// defaults of its Private DICT, and the charstrings of the standard-encoding
// codes for the accented endchar (empty when there is no such glyph).
struct Program {
  cff::Bytes charstring;
  const cff::Index* localSubrs = nullptr;
  const cff::Index* globalSubrs = nullptr;
  double defaultWidthX = 0, nominalWidthX = 0;
  std::function<cff::Bytes(int code)> standardGlyph;
};

// Runs a program into sink. Error::none, or invalidfont when the
// charstring is malformed, overflows its stack, nests subroutines too deep
// or runs past its step budget.
core::Error run(const Program& program, Sink& sink);

// Runs the charstring of glyph in font (of set) into sink, as above. Error::none, or
// invalidfont when the charstring is malformed, overflows its stack, nests
// subroutines too deep or runs past its step budget.
core::Error run(const cff::FontSet& set, const cff::Font& font, int glyph, Sink& sink);

// The Private DICT a glyph uses (the font's own, or its FDArray entry's).
const cff::Private& privateOf(const cff::Font& font, int glyph);

}  // namespace fonts::type2
