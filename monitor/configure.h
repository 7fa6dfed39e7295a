// ConfigurePort: the interpreter's memory size and, for a parallel-port printer, its port.
// The dialogs are terminal prompts; answers given beforehand (the spooler's command line)
// are taken first, in order.
#pragma once

#include "platform/monitor_interface.h"

namespace monitor {

bool configurePort(const char* portName, platform::monitor_api::DialogParent* parent);

}  // namespace monitor
