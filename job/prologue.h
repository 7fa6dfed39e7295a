// The PostScript texts run at start-up once the standard dictionaries
// exist: version information, the message procedures and the preparation
// definitions; and the start message.
#pragma once

#include "core/interp.h"

namespace job {

void runPrologue(core::Interp& ip, uint32_t fontDirectoryCapacity);
void runStartMessage(core::Interp& ip);

}  // namespace job
