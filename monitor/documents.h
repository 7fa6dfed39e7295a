// The document entries of the monitor: opening and closing a port, and a document's start,
// writes and end through the job ring and its writer thread.
#pragma once

#include <cstdint>

#include "platform/monitor_interface.h"

namespace monitor {

bool open_port(const char* name, platform::monitor_api::Handle* port);
bool start_doc_port(platform::monitor_api::Handle port, const char* printer_name, uint32_t job_id, uint32_t level,
                    const uint8_t* doc_info);
bool write_port(platform::monitor_api::Handle port, const uint8_t* data, uint32_t size, uint32_t* written);
bool read_port(platform::monitor_api::Handle port, uint8_t* data, uint32_t size, uint32_t* read);
bool end_doc_port(platform::monitor_api::Handle port);
bool close_port(platform::monitor_api::Handle port);

}  // namespace monitor
