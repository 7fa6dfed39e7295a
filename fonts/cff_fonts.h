// Compact font sets made into FontType 2 font dictionaries, and StartData,
// the operator of font set resources that reads a set from the current file
// and defines its fonts.
#pragma once

#include "core/interp.h"
#include "fonts/cff.h"

namespace fonts {

// The FontType 2 dictionary of one font of a set (not yet defined). A null
// object with the error raised when VM or the name table runs out, or
// invalidfont when the font is CID-keyed.
core::Object buildCffFont(core::Interp& ip, const cff::FontSet& set, const cff::Font& font);

// name count StartData: reads count bytes of a compact font set from the
// current file and defines each of its fonts under its own name.
int op_startData(core::Interp& ip, int count);
int op_cidStartData(core::Interp& ip, int count);

}  // namespace fonts
