// The PostScript texts run at start-up once the standard dictionaries
// exist: version information, the message procedures and the preparation
// definitions; and the start message.
#pragma once

#include <string_view>

#include "core/interp.h"

namespace job {

void runPrologue(core::Interp& ip, uint32_t fontDirectoryCapacity);
// Runs one start-up text; failure goes to the console when it fails.
void runPrologueText(core::Interp& ip, std::string_view text, std::string_view failure);
void runStartMessage(core::Interp& ip);

}  // namespace job
