// The installation checks of start-up: the driver, the printer family and
// model, and the controller's hardware settings.
#pragma once

#include <cstdint>
#include <vector>

#include "env/config.h"
#include "platform/root.h"

namespace host {

enum class StartCheck { ok, noDriver, incompatibleModel, badHardware };

// The pairs the interpreter drives: family 1 with models 1-5 and 9, family 2
// with models 3 and 5-7.
bool modelAccepted(uint32_t pcMajor, uint32_t pcMinor);
// The interrupt lines and I/O bases the interpreter starts with.
bool hardwareAccepted(uint32_t irq, uint32_t ioBase);

// Until the simulated controller answers the driver's requests, its
// hardware settings are those the installation recorded for the driver
// (IRQ and IOBaseAddr of its registry key).
StartCheck checkInstallation(const platform::Root& root, uint32_t pcMajor, uint32_t pcMinor);

// The VM a registry that cannot give its own gets.
inline constexpr uint32_t kDefaultVM = 16u << 20;

// The registry values that could not be read, given their defaults and listed with them
// (for env::warnRegistryFallbacks).
std::vector<env::RegistryFallback> fillRegistryDefaults(env::HostValues& values);

}  // namespace host
