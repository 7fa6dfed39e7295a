// The dash pattern while a stroke walks along its path: which element the
// walk is in, how much of it is used, and whether it is drawn. The start
// state is derived from the offset once per stroke; every subpath starts
// from it again.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/gstate.h"

namespace graphics {

struct DashWalk {
  int count = 0;  // 0: no dashes
  std::array<double, kMaxDashes> lengths{};
  double total = 0;     // one whole pattern
  int index = 0;        // the element the walk is in
  double consumed = 0;  // of that element
  bool on = true;

  bool dashed() const { return count > 0; }
  // True when some element that is drawn has a length (a pattern of only
  // zero-length "on" elements paints nothing with butt caps).
  bool anyOnLength() const;
  // Steps past the current element: the next one, the state toggled.
  void nextElement() {
    consumed = 0;
    on = !on;
    if (++index >= count) index = 0;
  }
  // Advances the walk by a user-space distance without drawing, in a
  // number of steps bounded by the element count (whole patterns are
  // skipped by arithmetic).
  void skip(double distance);
};

// The start state of the dash pattern of gs (the start element, the length
// already used in it and whether it is drawn), from its lengths and offset.
struct DashStart {
  uint16_t index = 0;
  float consumed = 0;
  uint16_t on = 1;
};
DashStart dashStartOf(const GState& gs);

// A walk at the start state of gs.
DashWalk dashWalkOf(const GState& gs);

}  // namespace graphics
