// The installation checks of start-up: the driver, the printer family and
// model, and the controller's hardware settings.
#pragma once

#include <cstdint>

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

}  // namespace host
