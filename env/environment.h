// The process environment: the registry values, the configuration, the
// message machinery and the printer settings, held by the interpreter. It
// sits below every subsystem of the interpreter, which reach it through
// environment(ip); the job side fills it and attaches it at start-up.
#pragma once

#include <memory>

#include "core/interp.h"
#include "env/config.h"
#include "env/messages.h"
#include "env/settings.h"
#include "platform/root.h"

namespace env {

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

// The interpreter's environment (attachEnvironment must have run).
Environment& environment(core::Interp& ip);

// After every job: the persistent block back to its built-in image.
void restorePersistentSettings(core::Interp& ip);

}  // namespace env
