/*
 * Start-up checks of the recorded installation, and defaults for registry values that could not be
 * read. checkInstallation checks the printer family and model first, then opens the driver's
 * registry key and checks its IRQ and IOBaseAddr values. fillRegistryDefaults gives each missing
 * host value its default and lists what it filled.
 */
#include "host/startup_checks.h"

#include <optional>
#include <string>

#include "device/page_device.h"
#include "platform/provision.h"
#include "platform/registry.h"

namespace host {

bool modelAccepted(uint32_t pcMajor, uint32_t pcMinor) {
  // For example, 1.9 and 1.3 are accepted, while 1.6 and 1.0 are not; in family 2, 2.4 is
  // rejected.
  if (pcMajor == 1) return (pcMinor >= 1 && pcMinor <= 5) || pcMinor == 9;
  if (pcMajor == 2) return pcMinor == 3 || (pcMinor >= 5 && pcMinor <= 7);
  return false;
}

bool hardwareAccepted(uint32_t irq, uint32_t ioBase) {
  const bool irqOk = irq == 10 || irq == 11 || irq == 12 || irq == 15;
  const bool baseOk = ioBase == 0x100 || ioBase == 0x140 || ioBase == 0x180 || ioBase == 0x240 || ioBase == 0x280;
  return irqOk && baseOk;
}

StartCheck checkInstallation(const platform::Root& root, uint32_t pcMajor, uint32_t pcMinor) {
  platform::Registry reg = platform::Registry::forRoot(root);
  platform::RegKey key;
  const platform::RegResult opened = reg.openKey(platform::kDriverKey, key);
  // The model is checked before the key's result is used, so an unaccepted pair gives
  // incompatibleModel even when the driver key is missing or damaged.
  if (!modelAccepted(pcMajor, pcMinor)) return StartCheck::incompatibleModel;
  // A registry that cannot be parsed was reported at start; the installation's own settings
  // stand in for the driver's, as the interpreter's values fall back to theirs.
  if (opened == platform::RegResult::damaged) return StartCheck::ok;
  if (opened != platform::RegResult::ok) return StartCheck::noDriver;
  const std::optional<uint32_t> irq = reg.readDword(key, "IRQ");
  const std::optional<uint32_t> base = reg.readDword(key, "IOBaseAddr");
  // A missing IRQ or IOBaseAddr counts as bad hardware, like a value outside the lists: IRQ 11
  // with base 0x140 passes, and IRQ 11 with base 0x200 gives badHardware.
  if (!irq || !base || !hardwareAccepted(*irq, *base)) return StartCheck::badHardware;
  return StartCheck::ok;
}

std::vector<env::RegistryFallback> fillRegistryDefaults(env::HostValues& values) {
  std::vector<env::RegistryFallback> filled;
  // A value that was read is left as it is, so only filled values are listed; a registry lacking
  // only FBSize yields one entry, FBSize with its default as decimal text.
  auto fill = [&](std::optional<uint32_t>& value, const char* name, uint32_t fallback) {
    if (value) return;
    value = fallback;
    filled.push_back({name, std::to_string(fallback)});
  };
  fill(values.vm, "VM", kDefaultVM);
  fill(values.fbSize, "FBSize", device::kDefaultFrameBufferSize);
  fill(values.pcMajor, "PCMajor", 1);
  fill(values.pcMinor, "PCMinor", 3);
  return filled;
}

}  // namespace host
