/*
 * Builds the job side's Environment before the interpreter exists, then hands it over.
 * prepareEnvironment runs first: it opens the console and message boxes, then reads the
 * configuration and the message file. deviceOptionsFor reads that configuration for the page
 * device. attachEnvironment moves ownership into ip.environment and applies the file policy, the
 * job limits and the server callbacks. environment() makes a default one when none was attached.
 */
#include "job/environment.h"

#include <cstdlib>

#include "job/idle_fonts.h"
#include "job/server.h"
#include "platform/clock.h"

namespace job {

std::unique_ptr<Environment> prepareEnvironment(const platform::Root& root, const HostValues& host) {
  auto env = std::make_unique<Environment>();
  env->root = root;
  env->host = host;
  Messages& msgs = env->messages;
  if (host.debugOutput) msgs.console.open();
  const char* answers = std::getenv("QV_ANSWERS");
  msgs.boxes = std::make_unique<platform::MessageBoxes>(root, answers ? answers : "", "qvox32");
  msgs.boxes->set_console(host.debugOutput);
  ConfigOptions options;
  options.printerFamily = int(host.pcMajor.value_or(1));
  options.retryWait = [] { platform::sleep_ms(5000); };
  readConfiguration(env->config, root, msgs, options);
  msgs.quiet = env->config.quiet;
  // A message file that fails to load yields null, so the caller gets no environment.
  if (!msgs.load(root, env->config.installFolder)) return nullptr;
  env->settings.debugAccess = host.debugAccess;
  return env;
}

device::DeviceOptions deviceOptionsFor(const Environment& env, device::DeviceOptions base) {
  if (env.host.fbSize) base.frameBufferSize = *env.host.fbSize;
  base.defaultPageType = env.config.defaultPaperSize;
  // A resolution counts as forced only when both axes are nonzero: base {300, 0} is not forced, so
  // a configured 600 by 600 replaces it.
  const bool forcedByCaller = base.forced.x != 0 && base.forced.y != 0;
  if (!forcedByCaller && env.config.forceXRes != 0 && env.config.forceYRes != 0)
    base.forced = {int(env.config.forceXRes), int(env.config.forceYRes)};
  return base;
}

bool attachEnvironment(core::Interp& ip, std::unique_ptr<Environment> env) {
  ip.environment = {env.release(), [](Environment* e) { delete e; }};
  Settings& s = ip.environment->settings;
  s.reloadPersistent();
  // What contains jobs: the folders they may read, their time and pages.
  const Config& cfg = ip.environment->config;
  ip.filePolicy.configure(ip.environment->root.dir, cfg.fileFolders);
  if (cfg.jobSeconds) ip.engine.limits.settings.seconds = *cfg.jobSeconds;
  if (cfg.jobPages) ip.engine.limits.settings.pages = *cfg.jobPages;
  if (ip.server) server(ip).storedPassword = ip.environment->host.exitserverPassword;
  if (ip.server) {
    // Both callbacks hold ip by reference, so they are valid only while this interpreter lives.
    s.serverState = [&ip] { return int(server(ip).state); };
    s.setJobState = [&ip](std::string_view state) { setJobStatus(ip, nullptr, std::string(state).c_str(), nullptr); };
  }
  // Everything above is already applied even when filling $idleTimeDict fails.
  return fillIdleTimeDict(ip);
}

Environment& environment(core::Interp& ip) {
  // An interpreter started without one (tests, fuzzer) gets the defaults.
  if (!ip.environment) ip.environment = {new Environment(), [](Environment* e) { delete e; }};
  return *ip.environment;
}

void restorePersistentSettings(core::Interp& ip) {
  if (ip.environment) ip.environment->settings.reloadPersistent();
}

}  // namespace job
