// Numeric conventions of the graphics state: coordinates and matrix entries
// are single-precision floats computed in double precision; a computation
// that overflows, divides by zero or is invalid stores the largest finite
// float instead of raising an error. Later stages test for that value.
#pragma once

#include <bit>
#include <cstdint>

#include "core/object.h"

namespace graphics {

inline constexpr float kOverflow = core::kOverflowValue;  // 3.4028235e38, 0x7F7FFFFF
inline constexpr uint32_t kNoPointBits = 0xFF800000u;     // x of "no current point"

// Rounds a double result to single precision under the overflow rule.
// The range test comes first: converting an out-of-range double to float is
// undefined behaviour in C++.
inline float fit(double v) {
  constexpr double kLargest = 3.4028235677973366e38;  // FLT_MAX exactly
  if (!(v <= kLargest && v >= -kLargest)) return kOverflow;
  return float(v);
}

inline float noPoint() { return std::bit_cast<float>(kNoPointBits); }
inline bool isNoPoint(float x) { return std::bit_cast<uint32_t>(x) == kNoPointBits; }

// A device coordinate the fixed-point rasteriser can take.
inline bool inFixedRange(float v) { return v >= -16384.0f && v <= 16380.0f; }

}  // namespace graphics
