#include "host/startup_checks.h"

#include <optional>

#include "platform/provision.h"
#include "platform/registry.h"

namespace host {

bool modelAccepted(uint32_t pcMajor, uint32_t pcMinor) {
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
  if (reg.openKey(platform::kDriverKey, key) != platform::RegResult::ok) return StartCheck::noDriver;
  if (!modelAccepted(pcMajor, pcMinor)) return StartCheck::incompatibleModel;
  const std::optional<uint32_t> irq = reg.readDword(key, "IRQ");
  const std::optional<uint32_t> base = reg.readDword(key, "IOBaseAddr");
  if (!irq || !base || !hardwareAccepted(*irq, *base)) return StartCheck::badHardware;
  return StartCheck::ok;
}

}  // namespace host
