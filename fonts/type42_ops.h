// Handlers of the Type 42 operators of systemdict (fonts/operator_rows_type42.inc).
#pragma once

#include "core/interp.h"

namespace fonts {

int op_readsfnt(core::Interp& ip, int count);
int op_readhexsfnt(core::Interp& ip, int count);
int op_macreadsfnt(core::Interp& ip, int count);
int op_setsfntencoding(core::Interp& ip, int count);

}  // namespace fonts
