// Handlers of the colour operators (ops_colour.cpp), named in the operator
// table through graphics/operator_rows_colour.inc.
#pragma once

#include "core/interp.h"

namespace graphics {

#define QV_OP(name) int name(core::Interp& ip, int count)

QV_OP(op_setgray);
QV_OP(op_currentgray);
QV_OP(op_setrgbcolor);
QV_OP(op_currentrgbcolor);
QV_OP(op_sethsbcolor);
QV_OP(op_currenthsbcolor);
QV_OP(op_setscreen);
QV_OP(op_currentscreen);
QV_OP(op_settransfer);
QV_OP(op_currenttransfer);
QV_OP(op_setpattern);
QV_OP(op_patfill);
QV_OP(op_setgraymode);
QV_OP(op_currentgraymode);
QV_OP(op_setinterpolation);
QV_OP(op_calibrategray);

#undef QV_OP

}  // namespace graphics
