// The clock and sleeps of the programs (GetTickCount, Sleep).
#pragma once

#include <cstdint>

namespace platform {

uint32_t tickCountMs();  // milliseconds since an arbitrary start; wraps like the Windows counter
void sleepMs(uint32_t ms);

}  // namespace platform
