// Stand-ins until the TrueType scaler is built: every Type 42 request ends
// in invalidfont.
#include "fonts/type42.h"

namespace fonts::type42 {

State* newState() { return nullptr; }
void deleteState(State*) {}

core::Object buildFont(core::Interp& ip, std::span<const uint8_t>, const BuildOptions&) {
  ip.raise(core::Error::invalidfont);
  return core::makeNull();
}

core::Error activate(core::Interp&, const core::Object&) { return core::Error::invalidfont; }

bool renderGlyph(core::Interp& ip, const core::Object&, uint32_t) {
  ip.raise(core::Error::invalidfont);
  return false;
}

bool glyphPath(core::Interp& ip, const core::Object&, uint32_t, double*, double*) {
  ip.raise(core::Error::invalidfont);
  return false;
}

}  // namespace fonts::type42
