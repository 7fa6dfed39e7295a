// Handlers of the graphics operators of language level 2, named in the
// operator table through graphics/operator_rows_level2.inc.
#pragma once

#include "core/interp.h"

namespace graphics {

// Declares a handler with the signature shared by every operator here: the interpreter and the
// operand count in, an int result out. The macro is undefined after the list, so files that
// include this header cannot use it.
#define QV_OP(name) int name(core::Interp& ip, int count)

// clang-format off
// ops_colour_level2.cpp
QV_OP(op_setcolorspace); QV_OP(op_currentcolorspace); QV_OP(op_setcolor); QV_OP(op_currentcolor);
QV_OP(op_setcmykcolor); QV_OP(op_currentcmykcolor); QV_OP(op_setoverprint); QV_OP(op_currentoverprint);
QV_OP(op_setstrokeadjust); QV_OP(op_currentstrokeadjust);
QV_OP(op_setblackgeneration); QV_OP(op_currentblackgeneration);
QV_OP(op_setundercolorremoval); QV_OP(op_currentundercolorremoval);
QV_OP(op_setcolortransfer); QV_OP(op_currentcolortransfer);
QV_OP(op_setcolorrendering); QV_OP(op_currentcolorrendering);
QV_OP(op_sethalftone); QV_OP(op_currenthalftone);
// image_level2.cpp
QV_OP(op_image2); QV_OP(op_imagemask2); QV_OP(op_colorimage);

// ops_path_level2.cpp
QV_OP(op_rectfill); QV_OP(op_rectstroke); QV_OP(op_rectclip); QV_OP(op_arct);
// The user path operators, together with the unused user path cache controls that accept and
// report its parameters.
QV_OP(op_uappend); QV_OP(op_upath); QV_OP(op_ufill); QV_OP(op_ueofill); QV_OP(op_ustroke); QV_OP(op_ustrokepath);
QV_OP(op_setbbox); QV_OP(op_ucache); QV_OP(op_ucachestatus); QV_OP(op_setucacheparams);
// ops_inside_level2.cpp
QV_OP(op_infill); QV_OP(op_ineofill); QV_OP(op_instroke);
// The insideness tests on user paths that match the current-path tests declared just above.
QV_OP(op_inufill); QV_OP(op_inueofill); QV_OP(op_inustroke);
// ops_gstate_level2.cpp
QV_OP(op_gstate); QV_OP(op_currentgstate); QV_OP(op_setgstate); QV_OP(op_execform);
// shading.cpp
QV_OP(op_shfill);
// pattern_level2.cpp
QV_OP(op_makepattern); QV_OP(op_setpattern2);
// clang-format on

#undef QV_OP

}  // namespace graphics
