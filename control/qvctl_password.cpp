// qvctl password: the root's exitserver password (kept as a salted digest).
#include <cstdio>

#include "control/qvctl_commands.h"
#include "platform/exitserver_password.h"
#include "platform/provision.h"

namespace qvctl {

int password(const platform::Root& root, const Args& args) {
  // No argument reports the password and one argument sets it; more than one argument is a
  // wrong-arguments exit (2).
  if (args.size() > 1) return 2;
  std::string error;
  if (args.empty()) {
    std::string problem;
    // The report checks in order. A password made at random when the root was set up is shown as
    // its number. Failing that, a stored digest means one was set here, and it cannot be shown.
    // Otherwise the built-in 0 applies. A problem from the digest read is told on standard error,
    // yet the report still exits 0.
    if (const std::optional<int32_t> made = platform::readMadeExitserverPassword(root))
      std::printf("exitserver password: %d (made at random for the root when it was set up)\n", *made);
    else if (platform::readExitserverPassword(root, &problem))
      std::printf("exitserver password: set with qvctl password (kept only as a digest)\n");
    else
      std::printf("exitserver password: the built-in 0\n");
    if (!problem.empty()) std::fprintf(stderr, "qvctl password: %s\n", problem.c_str());
    return 0;
  }
  // A registry holding only the password would keep the root from being provisioned.
  if (!platform::ensureProvisioned(root, &error)) {
    std::fprintf(stderr, "qvctl password: cannot prepare the root: %s\n", error.c_str());
    return 1;
  }
  // --default writes no value, so the interpreter goes back to the built-in 0 on its next start.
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
  // parseNumber takes hexadecimal and a leading '-', so "-1" gives 0xFFFFFFFF and is stored as
  // int32_t -1; any value above 0x7FFFFFFF likewise becomes negative.
  if (!platform::writeExitserverPassword(root, int32_t(value), &error)) {
    std::fprintf(stderr, "qvctl password: %s\n", error.c_str());
    return 1;
  }
  std::printf("exitserver password set (from the interpreter's next start)\n");
  return 0;
}

}  // namespace qvctl
