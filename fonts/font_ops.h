// Handlers of the font, show and cache operators, and the entry points the
// show walk shares with the font operators.
#pragma once

#include <memory>

#include "core/interp.h"
#include "fonts/font_state.h"

namespace fonts {

#define QV_OP(name) int name(core::Interp& ip, int count)
// clang-format off
// font_ops.cpp
QV_OP(op_definefont); QV_OP(op_scalefont); QV_OP(op_makefont); QV_OP(op_setfont); QV_OP(op_currentfont);
QV_OP(op_internaldict); QV_OP(op_selectsubstitutefont); QV_OP(op_setsubstitutefonts); QV_OP(op_substitutefonts);
// font_find.cpp
QV_OP(op_findfont);
// show_ops.cpp
QV_OP(op_show); QV_OP(op_ashow); QV_OP(op_widthshow); QV_OP(op_awidthshow); QV_OP(op_kshow);
QV_OP(op_stringwidth); QV_OP(op_charpath); QV_OP(op_setcachedevice); QV_OP(op_setcharwidth);
// cache_ops.cpp
QV_OP(op_cachestatus); QV_OP(op_setcachelimit); QV_OP(op_setcacheparams); QV_OP(op_currentcacheparams);
// type1_eexec.cpp, type1_ccrun.cpp
QV_OP(op_eexec); QV_OP(op_CCRun);
QV_OP(op_xshow); QV_OP(op_yshow); QV_OP(op_xyshow); QV_OP(op_glyphshow); QV_OP(op_selectfont);
QV_OP(op_rootfont); QV_OP(op_setcachedevice2); QV_OP(op_definecidfont); QV_OP(op_cshow); QV_OP(op_undefinefont);
// clang-format on
#undef QV_OP

// Font validation and activation: the font state of dict (made or found),
// never null; a failed validation keeps its error in the result.
std::shared_ptr<ActiveFont> validateFont(core::Interp& ip, const core::Object& dict);

// Rebuilds the glyph name table of a FontType 1/4 font when CharStrings
// changed; false with limitcheck when it holds 800 entries or more.
bool refreshGlyphNames(core::Interp& ip, ActiveFont& font);

// The CharStrings entry index of a glyph name, or -1.
int glyphIndexOf(const ActiveFont& font, const core::Object& name);

bool isFontDict(const core::Interp& ip, const core::Object& d);

}  // namespace fonts
