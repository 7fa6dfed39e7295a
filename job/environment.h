// The job side's process state: the registry values, the configuration,
// the message machinery and the printer settings, held by the interpreter.
#pragma once

#include <memory>

#include "core/interp.h"
#include "device/page_device.h"
#include "job/config.h"
#include "job/messages.h"
#include "job/settings.h"
#include "platform/root.h"

namespace job {

struct Environment {
  platform::Root root;
  HostValues host;
  Config config;
  Messages messages;
  Settings settings;
};

// Start-up before the interpreter's memory exists: the debug console and
// message boxes, the configuration file and the message file. A fatal
// message on the way ends the program through messages.quit.
std::unique_ptr<Environment> prepareEnvironment(const platform::Root& root, const HostValues& host);

// The page device's settings from the registry and the configuration:
// FBSize, the default paper size, and forcexres/forceyres unless base
// already forces a resolution (a command-line option wins).
device::DeviceOptions deviceOptionsFor(const Environment& env, device::DeviceOptions base);

// Hands the environment to the interpreter (after Interp::init): the
// persistent block from its image, the idle-time font dictionary.
bool attachEnvironment(core::Interp& ip, std::unique_ptr<Environment> env);

// The interpreter's environment (attachEnvironment must have run).
Environment& environment(core::Interp& ip);

// After every job: the persistent block back to its built-in image.
void restorePersistentSettings(core::Interp& ip);

}  // namespace job
