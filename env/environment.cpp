/*
 * Builds the interpreter's environment at start-up and hands it out afterwards. prepareEnvironment
 * fills it in a fixed order, because the configuration supplies the install folder that the
 * message file is loaded from. environment(ip) creates a default one on first use, and
 * restorePersistentSettings resets the settings after each job.
 */
#include "env/environment.h"

#include <cstdlib>

#include "platform/clock.h"

namespace env {

std::unique_ptr<Environment> prepareEnvironment(const platform::Root& root, const HostValues& host) {
  auto env = std::make_unique<Environment>();
  env->root = root;
  env->host = host;
  Messages& msgs = env->messages;
  // The console is opened first so that setConsole below and every later message see whether it is
  // there.
  if (host.debugOutput) msgs.console.open();
  const char* answers = std::getenv("QV_ANSWERS");
  msgs.boxes = std::make_unique<platform::MessageBoxes>(root, answers ? answers : "", "qvox32");
  msgs.boxes->setConsole(host.debugOutput);
  ConfigOptions options;
  // The printer family comes from the registry's major version and is 1 when that value is absent;
  // the configuration reader uses it to decide whether stdport is read.
  options.printerFamily = int(host.pcMajor.value_or(1));
  options.retryWait = [] { platform::sleepMs(5000); };
  readConfiguration(env->config, root, msgs, options);
  // Copied before the message file loads, so that its messages already honour the quiet setting.
  msgs.quiet = env->config.quiet;
  // If error.msg cannot be found, load has already reported it and called quit; nullptr is
  // returned only when quit comes back.
  if (!msgs.load(root, env->config.installFolder)) return nullptr;
  env->settings.debugAccess = host.debugAccess;
  return env;
}

Environment& environment(core::Interp& ip) {
  // An interpreter started without one (tests, fuzzer) gets the defaults.
  if (!ip.environment) ip.environment = {new Environment(), [](Environment* e) { delete e; }};
  return *ip.environment;
}

void restorePersistentSettings(core::Interp& ip) {
  if (ip.environment) ip.environment->settings.reloadPersistent();
}

}  // namespace env
