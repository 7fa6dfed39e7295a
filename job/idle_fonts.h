// The idle-time font cache lists of $idleTimeDict and setidlefonts.
#pragma once

#include <cstdint>
#include <span>

#include "core/interp.h"

namespace job {

inline constexpr int kIdleGroupSize = 5;  // font number, x size, y size, angle, text length

// Fills $idleTimeDict (made in userdict when the standard dictionaries have
// not made it): cachestring, stdfontname, defaultarray, cachearray and the
// walking state.
bool fillIdleTimeDict(core::Interp& ip);

// setidlefonts' cache list from the integers in stack order (bottom first):
// the groups that fit, or defaultarray for fewer than five. False with
// VMerror raised when the array cannot be made.
bool setCacheList(core::Interp& ip, std::span<const int32_t> fonts);

// One step of idle-time font caching, run by the job entry while the job's
// channels cannot be bound: selects the next font group of cachearray that
// FontDirectory holds (inside gsave ... grestore, so nothing of it lasts).
void idleCachingStep(core::Interp& ip);

}  // namespace job
