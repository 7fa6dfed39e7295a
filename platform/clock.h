// The clock and sleeps of the programs (GetTickCount, Sleep).
#pragma once

#include <cstdint>

namespace platform {

uint32_t tick_count_ms();  // milliseconds since an arbitrary start; wraps like the Windows counter
void sleep_ms(uint32_t ms);

}  // namespace platform
