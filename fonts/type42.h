// The Type 42 entry points the font machinery calls. The font dictionaries,
// show operators and font table (fonts/font_*.cpp, show*.cpp) call these;
// the TrueType scaler behind them lives in the type42*/truetype* files.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/interp.h"
#include "core/object.h"

namespace fonts::type42 {

// The scaler's per-interpreter state; made at font start-up by newState and
// kept in the font state (stateOf), given back by deleteState.
struct State;
State* newState();
void deleteState(State* s);
State* stateOf(core::Interp& ip);  // null before font start-up

// Builds a Type 42 font dictionary (not yet defined) from TrueType bytes in
// host memory; the bytes are copied into VM as the sfnts strings.
// preferredName: the FontName to give (the name findfont is loading), empty
// for the name of the font's "name" table. macForm: no underline entries in
// FontInfo (macreadsfnt). Returns the dictionary, or a null object with the
// error raised (invalidfont, VMerror).
struct BuildOptions {
  std::string_view preferredName;
  bool macForm = false;
};
core::Object buildFont(core::Interp& ip, std::span<const uint8_t> data, const BuildOptions& options);

// Font validation of a FontType 42 font at setfont (sfnts strings, head,
// the scaler's new font). Returns Error::none or the error to keep.
core::Error activate(core::Interp& ip, const core::Object& font);

// Renders glyph g (the CharStrings value of the glyph's name) of the font
// last activated, with the CTM of the graphics state as glyph-to-device
// matrix: calls fonts::setCacheDevice with the advance from hmtx and the
// FontBBox, then delivers bands or a path (fonts/char_build.h). False with
// the error raised (invalidfont for scaler errors).
bool renderGlyph(core::Interp& ip, const core::Object& font, uint32_t glyph);

// Glyph g as a path only (through the glyph path builder), with its advance
// in character space (units of FontMatrix) in *wx, *wy. False with the error
// raised.
bool glyphPath(core::Interp& ip, const core::Object& font, uint32_t glyph, double* wx, double* wy);

}  // namespace fonts::type42
