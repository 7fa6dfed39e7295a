// Handlers of the graphics operators of language level 2, named in the
// operator table through graphics/registry_rows_level2.inc.
#pragma once

#include "core/interp.h"

namespace graphics {

#define QV_OP(name) int name(core::Interp& ip, int count)

// ops_colour_level2.cpp
QV_OP(op_setcolorspace); QV_OP(op_currentcolorspace); QV_OP(op_setcolor); QV_OP(op_currentcolor);
QV_OP(op_setcmykcolor); QV_OP(op_currentcmykcolor); QV_OP(op_setoverprint); QV_OP(op_currentoverprint);
QV_OP(op_setstrokeadjust); QV_OP(op_currentstrokeadjust);
QV_OP(op_setblackgeneration); QV_OP(op_currentblackgeneration);
QV_OP(op_setundercolorremoval); QV_OP(op_currentundercolorremoval);
QV_OP(op_setcolortransfer); QV_OP(op_currentcolortransfer);
QV_OP(op_setcolorrendering); QV_OP(op_currentcolorrendering);
// image_level2.cpp
QV_OP(op_image2); QV_OP(op_imagemask2); QV_OP(op_colorimage);

#undef QV_OP

}  // namespace graphics
