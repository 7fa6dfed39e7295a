/*
 * Gives the programs a millisecond tick count and thread sleeps, both from the standard library's
 * steady clock.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace platform {

uint32_t tickCountMs() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  // Cutting the count to 32 bits makes it wrap after 2^32 ms, about 49.7 days.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform
