// A damaged or incomplete registry is never taken silently: the program
// says what it could not read and what it uses instead.
#include <cstdio>
#include <string>

#include "env/config.h"
#include "platform/msgbox.h"
#include "platform/registry.h"

namespace env {

void warnRegistryFallbacks(const platform::Root& root, const HostValues& values,
                           const std::vector<RegistryFallback>& fallbacks) {
  if (fallbacks.empty() && !values.damaged) return;
  std::string text = "The registry " + platform::registryFile(root).string();
  text += values.damaged ? " is damaged (" + values.error + ")" : " lacks values of the interpreter";
  std::string defaulted, missing;
  for (const RegistryFallback& f : fallbacks) {
    std::string& list = f.value.empty() ? missing : defaulted;
    if (!list.empty()) list += ", ";
    list += std::string(f.name) + (f.value.empty() ? "" : " = " + f.value);
  }
  if (!defaulted.empty()) text += "; these values fall back to their defaults: " + defaulted;
  if (!missing.empty()) text += "; these values are missing: " + missing;
  text += ".";
  std::fprintf(stderr, "qvox32: %s\n", text.c_str());
  // The message log keeps it for whoever looks later (qvctl messages).
  platform::MessageBoxes boxes(root, "", "qvox32");
  boxes.show("Dravik 2.0", text, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

}  // namespace env
