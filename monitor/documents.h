// The document entries of the monitor: opening and closing a port, and a document's start,
// writes and end through the job ring and its writer thread.
#pragma once

#include <cstdint>

#include "platform/monitor_interface.h"

namespace monitor {

bool openPort(const char* name, platform::monitor_api::Handle* port);
bool startDocPort(platform::monitor_api::Handle port, const char* printerName, uint32_t jobId, uint32_t level,
                  const uint8_t* docInfo);
bool writePort(platform::monitor_api::Handle port, const uint8_t* data, uint32_t size, uint32_t* written);
bool readPort(platform::monitor_api::Handle port, uint8_t* data, uint32_t size, uint32_t* read);
bool endDocPort(platform::monitor_api::Handle port);
bool closePort(platform::monitor_api::Handle port);

}  // namespace monitor
