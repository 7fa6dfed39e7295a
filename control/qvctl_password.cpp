// qvctl password: the root's exitserver password (kept as a salted digest).
#include <cstdio>

#include "control/qvctl_commands.h"
#include "platform/exitserver_password.h"
#include "platform/provision.h"

namespace qvctl {

int password(const platform::Root& root, const Args& args) {
  if (args.size() != 1) return 2;
  std::string error;
  // A registry holding only the password would keep the root from being provisioned.
  if (!platform::ensureProvisioned(root, &error)) {
    std::fprintf(stderr, "qvctl password: cannot prepare the root: %s\n", error.c_str());
    return 1;
  }
  if (args[0] == "--default") {
    if (!platform::writeExitserverPassword(root, std::nullopt, &error)) {
      std::fprintf(stderr, "qvctl password: %s\n", error.c_str());
      return 1;
    }
    std::printf("exitserver password: the built-in 0 (from the interpreter's next start)\n");
    return 0;
  }
  uint32_t value = 0;
  if (!parseNumber(args[0], value)) {
    std::fprintf(stderr, "qvctl password: PASSWORD must be an integer\n");
    return 2;
  }
  if (!platform::writeExitserverPassword(root, int32_t(value), &error)) {
    std::fprintf(stderr, "qvctl password: %s\n", error.c_str());
    return 1;
  }
  std::printf("exitserver password set (from the interpreter's next start)\n");
  return 0;
}

}  // namespace qvctl
