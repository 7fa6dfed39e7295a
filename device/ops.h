// Handlers of the page device's operators, named in the operator table.
#pragma once

#include "core/interp.h"

namespace device {

#define QV_OP(name) int name(core::Interp& ip, int count)

// ops_page.cpp: page sizes, resolution, frame and null devices.
// Selects `first`, or `second` when the paper check prefers the other
// orientation (-1: no other orientation).
template <int first, int second>
QV_OP(op_page);
QV_OP(op_setresolution);
QV_OP(op_proofmode);
QV_OP(op_largelegal);
QV_OP(op_checkpapertray);
QV_OP(op_framedevice);
QV_OP(op_nulldevice);

// ops_output.cpp: ending pages.
QV_OP(op_showpage);
QV_OP(op_copypage);
QV_OP(op_erasepage);
QV_OP(op_frametoprinter);
QV_OP(op_proc);

#undef QV_OP

// The paper check of the page output: which of two orientations the tray
// holds. Until paper handling exists every tray holds what is asked for.
inline int checkPaper(int first, int /*second*/) { return first; }

// The body of every page-size operator.
int selectPageTypeOperator(core::Interp& ip, int type);

template <int first, int second>
int op_page(core::Interp& ip, int) {
  static_assert(first >= 0 && first < 24 && second < 24);
  return selectPageTypeOperator(ip, second < 0 ? first : checkPaper(first, second));
}

}  // namespace device
