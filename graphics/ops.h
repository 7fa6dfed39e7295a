// Handlers of the graphics operators, named in the operator table of the
// language core. Like every handler they run after the engine has checked
// their operand signature.
#pragma once

#include "core/interp.h"

namespace graphics {

#define QV_OP(name) int name(core::Interp& ip, int count)

// clang-format off
// ops_gstate.cpp: the graphics-state stack and the line parameters.
QV_OP(op_gsave); QV_OP(op_grestore); QV_OP(op_grestoreall); QV_OP(op_initgraphics);
QV_OP(op_setlinewidth); QV_OP(op_currentlinewidth); QV_OP(op_setlinecap); QV_OP(op_currentlinecap);
QV_OP(op_setlinejoin); QV_OP(op_currentlinejoin); QV_OP(op_setmiterlimit); QV_OP(op_currentmiterlimit);
QV_OP(op_setdash); QV_OP(op_currentdash); QV_OP(op_setflat); QV_OP(op_currentflat);

// ops_matrix.cpp
QV_OP(op_matrix); QV_OP(op_identmatrix); QV_OP(op_defaultmatrix); QV_OP(op_currentmatrix);
QV_OP(op_setmatrix); QV_OP(op_initmatrix); QV_OP(op_translate); QV_OP(op_scale); QV_OP(op_rotate);
QV_OP(op_concat); QV_OP(op_concatmatrix); QV_OP(op_transform); QV_OP(op_dtransform);
QV_OP(op_itransform); QV_OP(op_idtransform); QV_OP(op_invertmatrix);

// ops_path.cpp
QV_OP(op_currentpoint); QV_OP(op_newpath); QV_OP(op_moveto); QV_OP(op_rmoveto); QV_OP(op_lineto);
QV_OP(op_rlineto); QV_OP(op_curveto); QV_OP(op_rcurveto); QV_OP(op_closepath); QV_OP(op_arc);
QV_OP(op_arcn); QV_OP(op_arcto); QV_OP(op_flattenpath); QV_OP(op_reversepath); QV_OP(op_pathbbox);
QV_OP(op_pathforall); QV_OP(op_initclip);

// ops_fill.cpp: painting and clipping to the current path.
QV_OP(op_fill); QV_OP(op_eofill); QV_OP(op_clip); QV_OP(op_eoclip); QV_OP(op_clippath);

// ops_debug.cpp: the debug operators (they print only in debug mode).
QV_OP(op_countnode); QV_OP(op_countedge); QV_OP(op_dumppath); QV_OP(op_dumpclip);
// clang-format on

#undef QV_OP

}  // namespace graphics
