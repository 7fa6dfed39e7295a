// Operators of the filter layer, named by filters/operator_rows.inc.
#pragma once

#include "core/interp.h"

namespace filters {

int op_filter(core::Interp& ip, int);

}  // namespace filters
