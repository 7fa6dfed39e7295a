// ConfigurePort: the interpreter's memory size and, for a parallel-port printer, its port.
// The dialogs are terminal prompts; answers given beforehand (the spooler's command line)
// are taken first, in order.
#pragma once

#include "platform/monitor_interface.h"

namespace monitor {

bool configure_port(const char* port_name, platform::monitor_api::DialogParent* parent);

}  // namespace monitor
