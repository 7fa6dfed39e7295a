// Small helpers shared by the graphics operators.
#pragma once

#include "core/interp.h"
#include "graphics/gstate.h"

namespace graphics {

// The graphics record, or null with `undefined` raised when the
// interpreter was set up without graphics.
inline Graphics* need(core::Interp& ip) {
  Graphics* g = graphicsOf(ip);
  if (!g) ip.raise(core::Error::undefined);
  return g;
}

inline double number(const core::Interp& ip, int i) { return ip.ostack.top(i).number(); }

// Pops n operands and pushes reals; the caller made sure there is room.
inline void replaceWithReals(core::Interp& ip, int n, std::initializer_list<float> values) {
  ip.ostack.pop(n);
  for (float v : values) ip.ostack.push(ip.realObj(v));
}

inline bool haveRoomFor(core::Interp& ip, int popped, int pushed) {
  return pushed <= popped || ip.needOperandRoom(pushed - popped);
}

}  // namespace graphics
