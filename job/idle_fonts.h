// The idle-time font cache lists of $idleTimeDict and setidlefonts.
#pragma once

#include <chrono>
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
// channels cannot be bound: measures the next character of the font group
// being walked (so that its glyph enters the character cache) or moves on
// to the next group of cachearray whose font FontDirectory holds, inside
// gsave ... grestore. False when the step failed.
bool idleCachingStep(core::Interp& ip);

// The background host's idle time between jobs: caching steps for about
// budget, from the page's default matrix. False once the walk has gone
// round the whole list since the list was set or a job ran (nothing more
// to cache: the host stops asking until the next job).
bool idleCaching(core::Interp& ip, std::chrono::milliseconds budget);

}  // namespace job
