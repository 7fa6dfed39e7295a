// Colour spaces of language level 2 (and the Level 3 families producers
// use), reduced to the gray a black and white engine paints.
//
// The rule that turns a colour into gray, for every family:
//   DeviceGray  g                                   as setgray
//   DeviceRGB   0.3 r + 0.59 g + 0.11 b             as setrgbcolor
//   DeviceCMYK  1 - min(1, 0.3 c + 0.59 m + 0.11 y + k)
//   Indexed     the gray of the base colour its lookup gives
//   Separation, DeviceN
//               the gray of the alternate colour the tint transform gives
//               (Separation /All: 1 - tint)
//   ICCBased    the gray of the components in Alternate, else in the device
//               space of N components (1 gray, 3 RGB, 4 CMYK)
//   CIEBased*   the luminance Y that the decode procedures and matrices
//               give, encoded as sRGB encodes a linear value (so that a
//               calibrated gray or RGB prints as its device twin would)
//   Pattern     the pattern cell paints itself; an uncoloured pattern's
//               gray is that of its colour in the underlying space
// Every gray is then quantised to a multiple of 1/255, as setgray does.
#pragma once

#include <array>
#include <cstdint>

#include "core/interp.h"

namespace graphics {

enum class ColourFamily : uint8_t {
  deviceGray,
  deviceRGB,
  deviceCMYK,
  indexed,
  separation,
  deviceN,
  iccBased,
  cieA,
  cieABC,
  cieDEF,
  cieDEFG,
  pattern
};

inline constexpr int kMaxColourComponents = 32;
using ColourValues = std::array<float, kMaxColourComponents>;

// A colour space operand as checked by setcolorspace.
struct ColourSpace {
  ColourFamily family = ColourFamily::deviceGray;
  core::Object object = core::makeNull();  // the name or array given (null: DeviceGray)
  int components = 1;                      // operands of setcolor (Pattern: of the underlying space)
};

// Checks a colour space operand (a family name or an array) and tells its
// family and component count: false with typecheck, rangecheck or undefined
// raised. An Indexed lookup string shorter than (hival + 1) × base
// components is a rangecheck.
bool parseColourSpace(core::Interp& ip, const core::Object& space, ColourSpace* out);

// The initial colour of a space (setcolorspace sets it).
void initialColour(core::Interp& ip, const ColourSpace& cs, ColourValues* values);

// The range each component of a space takes (Decode arrays of images use
// it for their default); for Indexed [0 hival].
void componentRange(core::Interp& ip, const ColourSpace& cs, int component, float* low, float* high);

// The gray of a colour in the space (the rule above), 0 black .. 1 white.
// Procedures of the space (tint transforms, lookup procedures, CIE decode
// procedures) run here; an error in one, or a procedure that leaves too
// few (stackunderflow) or too many (rangecheck) results, returns false
// with the error raised; *handlerResult then holds what the operator's
// handler returns (a stop handed on).
bool colourToGray(core::Interp& ip, const ColourSpace& cs, const float* values, float* gray, int* handlerResult);

// The name text of a family.
const char* familyName(ColourFamily f);

}  // namespace graphics
