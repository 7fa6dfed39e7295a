// Type 1 fonts: the font parameters read at activation, the charstring
// interpreter with its hints, and the glyph rendering entry.
#pragma once

#include <cstdint>
#include <span>

#include "core/interp.h"
#include "fonts/font_state.h"

namespace fonts::type1 {

inline constexpr uint16_t kEexecKey = 55665;
inline constexpr uint16_t kCharstringKey = 4330;

// Reads the font parameters (Private: lenIV, blues, stem snaps) of a
// FontType 1/4 font into its state. Error::none or the error to keep.
core::Error activate(core::Interp& ip, ActiveFont& font);

// Renders one glyph of font from its (encrypted) charstring through the
// cache-device set-up and the glyph path builder. False with the error
// raised.
bool renderGlyph(core::Interp& ip, ActiveFont& font, const core::Object& charstring);

// Decrypts bytes in place with the Type 1 cipher starting at key r.
void decrypt(std::span<uint8_t> bytes, uint16_t r);

}  // namespace fonts::type1
