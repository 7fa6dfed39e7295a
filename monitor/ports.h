// The monitor's two ports: their records in a list, lookup by name and port enumeration.
#pragma once

#include <cstdint>
#include <string_view>

#include "monitor/monitor_state.h"

namespace monitor {

inline constexpr const char* kPostScriptPort = "DKS:";
inline constexpr const char* kPclPort = "DKCL:";

// Adds either port that is missing from the list (list lock held by the caller).
void addMissingPorts(Monitor& m);

// Case-insensitive; when nothing matches, tried again without the trailing colon, or with one
// appended. Null when no port matches (list lock held by the caller).
PortRecord* findPort(Monitor& m, std::string_view name);

// True when the handle is one of our port records.
bool isPort(Monitor& m, const void* handle);

// EnumPorts at level 1 or 2.
bool enumPorts(uint32_t level, uint8_t* buffer, uint32_t size, uint32_t* needed, uint32_t* returned);

}  // namespace monitor
