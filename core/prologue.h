// The PostScript texts run at start-up after the standard dictionaries exist.
#pragma once

#include "core/interp.h"

namespace core {

void runPrologue(Interp& ip);

}  // namespace core
