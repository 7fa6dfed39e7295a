// Handlers of the page device's operators of language level 2, named in
// the operator table through device/operator_rows_level2.inc.
#pragma once

#include "core/error_numbers.h"
#include "core/interp.h"

namespace device {

#define QV_OP(name) int name(core::Interp& ip, int count)

// ops_page_level2.cpp
QV_OP(op_setpagedevice);
QV_OP(op_currentpagedevice);
QV_OP(op_showpage2);
QV_OP(op_copypage2);

#undef QV_OP

// The error of a request the device cannot meet (a page size no paper
// holds, under the default policy).
inline constexpr core::Error kConfigurationError = core::Error::configurationerror;

}  // namespace device
