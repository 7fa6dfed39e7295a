// Handlers of stroke and strokepath, named by graphics/operator_rows_stroke.inc.
#pragma once

#include "core/interp.h"

namespace graphics {

int op_stroke(core::Interp& ip, int count);
int op_strokepath(core::Interp& ip, int count);

}  // namespace graphics
