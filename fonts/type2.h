// FontType 2 fonts (compact fonts as dictionaries): Type 2 charstrings in
// CharStrings, their subroutines in Private (Subrs, GlobalSubrs) with the
// width defaults (defaultWidthX, nominalWidthX), drawn through the Type 1
// hints and the glyph path builder.
#pragma once

#include "core/interp.h"
#include "fonts/font_state.h"

namespace fonts::type2 {

// Reads the hinting parameters of a FontType 2 font into its state.
core::Error activate(core::Interp& ip, ActiveFont& font);

// Renders one glyph from its Type 2 charstring through the cache-device
// set-up. False with the error raised (invalidfont for a bad charstring).
bool renderGlyph(core::Interp& ip, ActiveFont& font, const core::Object& charstring);

}  // namespace fonts::type2
