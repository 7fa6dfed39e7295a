// Connects the printer settings to the page device and the page output of
// the same interpreter: the engine code and model of the printer, the
// current and default resolution, the paper type, the tray setter and the
// page coverage. Each answer is read when asked, so it follows a page
// output that starts after the settings.
#pragma once

#include "core/interp.h"

namespace job {

void linkSettingsToDevice(core::Interp& ip);

}  // namespace job
