// Interpreter start-up: memory and the language core's tables, graphics,
// the standard dictionaries from the registry, the prologue and the start
// message. Programs, tests, benchmarks and the fuzzer all start an
// interpreter through startInterpreter.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "core/interp.h"
#include "device/page_device.h"
#include "env/environment.h"
#include "job/server.h"

namespace job {

struct StartOptions {
  uint32_t vmSize = 16u << 20;
  int languageLevel = 1;  // 1 or 2: becomes Interp::languageLevel

  device::DeviceOptions device{};  // frame buffer, output folder and format, forced resolution
  ServerSettings server{};
  bool startMessage = true;
  // The diagnostic console; empty when it is off.
  std::function<void(std::string_view)> console;
  // Where standard output goes during start-up (the start message); when
  // empty it stays unbound and start-up output is dropped.
  std::function<bool(std::string_view)> startOutput;
};

bool startInterpreter(core::Interp& ip, const StartOptions& options = {});

// The page device's settings from the registry and the configuration:
// FBSize, the default paper size, and forcexres/forceyres unless base
// already forces a resolution (a command-line option wins).
device::DeviceOptions deviceOptionsFor(const env::Environment& env, device::DeviceOptions base);

// Hands the environment to the interpreter (after Interp::init): the
// persistent block from its image, the idle-time font dictionary.
bool attachEnvironment(core::Interp& ip, std::unique_ptr<env::Environment> env);

// The capacity of FontDirectory for a VM size.
uint32_t fontDirectoryCapacity(uint32_t vmSize);

}  // namespace job
