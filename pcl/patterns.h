// The 14 fill patterns of rules: 16 rows of 32 dots each, fixed to the
// page bitmap (row modulo 16, column modulo 32). Levels 0..5 are the
// cross-hatch patterns 1..6, levels 6..12 the gray shades, 13 is solid.
#pragma once

#include <array>
#include <cstdint>

namespace pcl {

inline constexpr int kPatternLevels = 14;
inline constexpr int kSolid = 13;
extern const std::array<std::array<uint32_t, 16>, kPatternLevels> kPatterns;

// The pattern level of a gray percentage (1..100), or −1 for none.
int grayLevel(int percent);

}  // namespace pcl
