// The PostScript text of language level 2 run at start-up (resources,
// user and system parameters, user objects).
#pragma once

#include "core/interp.h"

namespace job {

void runLevel2Prologue(core::Interp& ip);

}  // namespace job
