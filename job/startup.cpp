#include "job/startup.h"

#include <algorithm>

#include "core/dict.h"
#include "core/operator_table.h"
#include "fonts/font_state.h"
#include "graphics/gstate.h"
#include "job/idle_fonts.h"
#include "job/prologue.h"
#include "job/prologue_level2.h"
#include "job/settings_link.h"

namespace job {

using core::Interp;
using core::Object;

namespace {

// A new dictionary filled from a registry group and stored under key.
// global: made in global VM (level 2's systemdict), else in the start-up
// part of local VM.
Object standardDict(Interp& ip, int group, uint32_t capacity, const Object& storeIn, std::string_view key,
                    bool global = false) {
  ip.mem.setGlobalMode(global);
  Object d = core::makeDict(ip, capacity, !ip.mem.globalMode());
  ip.mem.setGlobalMode(false);
  if (d.type() != core::kDictType) return d;
  core::registerGroup(ip, group, d);
  if (storeIn.type() == core::kDictType) core::dictPut(ip, storeIn, key, d);
  return d;
}

uint32_t groupPlus(const Interp& ip, int group, int extra) { return uint32_t(core::groupSize(ip, group) + extra); }

// pagedict's proc becomes an executable, execute-only array holding the
// device procedure.
void wrapDeviceProc(Interp& ip, const Object& pagedict) {
  Object proc = core::dictGet(ip, pagedict, "proc");
  ip.error = core::Error::none;
  if (proc.type() != core::kOperatorType) return;
  core::Addr a = ip.mem.allocInternal(8);
  if (!a) return;
  ip.mem.storeObject(a, proc);
  Object wrapped = core::makeArray(a, 1, 0, true);
  wrapped.setAccess(core::kExecuteOnly);
  core::dictPut(ip, pagedict, "proc", wrapped);
}

bool buildStandardDictionaries(Interp& ip, Server& s, uint32_t vmSize) {
  const bool level2 = ip.languageLevel >= 2;
  ip.systemdict = standardDict(ip, core::kSystemdictGroup, 300 + (level2 ? groupPlus(ip, core::kLevel2Group, 100) : 0),
                               {}, "", level2);
  if (ip.systemdict.type() != core::kDictType) return false;
  if (level2 && !core::registerGroup(ip, core::kLevel2Group, ip.systemdict)) return false;
  core::dictPut(ip, ip.systemdict, "systemdict", ip.systemdict);
  if (ip.dstack.full()) return ip.raise(core::Error::dictstackoverflow), false;
  ip.dstack.push(ip.systemdict);

  // The first FontDirectory, until the fonts set up their own.
  if (core::dictGet(ip, ip.systemdict, "FontDirectory").type() != core::kDictType) {
    Object fonts = core::makeDict(ip, 1, true);
    core::dictPut(ip, ip.systemdict, "FontDirectory", fonts);
  }
  ip.error = core::Error::none;

  s.statusdict = standardDict(ip, core::kStatusdictGroup, 180, ip.systemdict, "statusdict");
  ip.userdict = standardDict(ip, core::kUserdictGroup, 200, ip.systemdict, "userdict");
  if (level2) {
    // globaldict and SharedFontDirectory live in global VM; globaldict lies
    // between systemdict and userdict on the dictionary stack.
    ip.mem.setGlobalMode(true);
    const Object global = core::makeDict(ip, 64), shared = core::makeDict(ip, 64);
    ip.mem.setGlobalMode(false);
    if (ip.failed()) return false;
    core::dictPut(ip, ip.systemdict, "globaldict", global);
    core::dictPut(ip, ip.systemdict, "SharedFontDirectory", shared);
    ip.dstack.push(global);
  }
  ip.dstack.push(ip.userdict);
  ip.errordict =
      standardDict(ip, core::kErrordictGroup, groupPlus(ip, core::kErrordictGroup, 3), ip.systemdict, "errordict");
  if (level2) core::registerGroup(ip, core::kLevel2ErrordictGroup, ip.errordict);
  s.serverdict =
      standardDict(ip, core::kServerdictGroup, groupPlus(ip, core::kServerdictGroup, 20), ip.userdict, "serverdict");
  s.pagedict = standardDict(ip, core::kPagedictGroup, groupPlus(ip, core::kPagedictGroup, 3), ip.userdict, "pagedict");
  wrapDeviceProc(ip, s.pagedict);
  if (device::PageDevice* d = device::deviceOf(ip)) device::buildPageDictionary(ip, *d, s.pagedict);
  standardDict(ip, core::kIdleTimeDictGroup, groupPlus(ip, core::kIdleTimeDictGroup, 3), ip.userdict, "$idleTimeDict");
  s.execdict = standardDict(ip, core::kExecdictGroup, groupPlus(ip, core::kExecdictGroup, 3), ip.userdict, "execdict");
  ip.errorDollar =
      standardDict(ip, core::kErrorDollarGroup, groupPlus(ip, core::kErrorDollarGroup, 3), ip.systemdict, "$error");
  if (ip.failed()) return false;

  core::Addr curvm = ip.mem.allocInternal(24);
  if (!curvm) return false;
  for (int i = 0; i < 3; ++i) ip.mem.storeObject(curvm + 8 * i, core::makeNull());
  core::dictPut(ip, ip.errorDollar, "$cur_vm", core::makeArray(curvm, 3));
  ip.stopOperator = core::dictGet(ip, ip.systemdict, "stop");
  core::generationStep(ip);
  ip.error = core::Error::none;

  runPrologue(ip, fontDirectoryCapacity(vmSize));
  fonts::startFonts(ip);
  if (fonts::FontState* f = fonts::fontStateOf(ip))
    f->settingsLocked = [&ip] { return server(ip).state != kNotEncapsulated; };
  if (level2) runLevel2Prologue(ip);
  s.messagedict = core::dictGet(ip, ip.userdict, "messagedict");
  ip.error = core::Error::none;

  // Writable: the flex and hint-replacement code of Type 1 fonts stores its
  // procedures in it.
  standardDict(ip, core::kInternalDictGroup, 200, ip.systemdict, "internal_dict");
  // systemdict is read-only from here on (not a change a restore could undo).
  ip.mem.bytes(core::liveDict(ip, ip.systemdict).value, 1)[0] = core::kReadOnly;
  core::generationStep(ip);
  ip.error = core::Error::none;
  return true;
}

}  // namespace

uint32_t fontDirectoryCapacity(uint32_t vmSize) { return std::max<uint32_t>(vmSize / 30720, 250); }

bool startInterpreter(Interp& ip, const StartOptions& options) {
  ip.languageLevel = uint8_t(options.languageLevel >= 2 ? 2 : 1);
  if (!ip.init(options.vmSize, options.vmLimit) || !graphics::startGraphics(ip) ||
      !device::startDevice(ip, options.device))
    return false;
  if (options.startOutput) ip.streams.setDeviceOutput(options.startOutput);
  if (!startServer(ip, options.server)) return false;
  Server& s = server(ip);
  s.console = options.console;
  if (!buildStandardDictionaries(ip, s, options.vmSize)) return false;
  device::startPages(ip);
  if (options.startMessage) runStartMessage(ip);
  ip.ostack.depth = 0;
  ip.error = core::Error::none;
  return true;
}

device::DeviceOptions deviceOptionsFor(const env::Environment& env, device::DeviceOptions base) {
  if (env.host.fbSize) base.frameBufferSize = *env.host.fbSize;
  base.defaultPageType = env.config.defaultPaperSize;
  const bool forcedByCaller = base.forced.x != 0 && base.forced.y != 0;
  if (!forcedByCaller && env.config.forceXRes != 0 && env.config.forceYRes != 0)
    base.forced = {int(env.config.forceXRes), int(env.config.forceYRes)};
  // A forced resolution holds for every page the job selects: the frame
  // buffer takes the largest page at it whole, so no page is cut (the
  // buffer's untouched pages cost nothing).
  if (base.forced.x > 0 && base.forced.y > 0) {
    const uint64_t largest = (device::largestPageBytes(base.forced.x, base.forced.y) + 3) & ~uint64_t(3);
    if (largest > base.frameBufferSize && largest <= UINT32_MAX) base.frameBufferSize = uint32_t(largest);
  }
  return base;
}

bool attachEnvironment(core::Interp& ip, std::unique_ptr<env::Environment> env) {
  ip.environment = {env.release(), [](env::Environment* e) { delete e; }};
  // At level 2 "<<" and ">>" are always the operators of systemdict.
  ip.scanDictBrackets = ip.environment->config.dictBrackets != 0 || ip.languageLevel >= 2;
  env::Settings& s = ip.environment->settings;
  s.reloadPersistent();
  linkSettingsToDevice(ip);
  // What contains jobs: the folders they may read, their time and pages.
  const env::Config& cfg = ip.environment->config;
  ip.filePolicy.configure(ip.environment->root.dir, cfg.fileFolders);
  if (cfg.jobSeconds) ip.engine.limits.settings.seconds = *cfg.jobSeconds;
  if (cfg.jobPages) ip.engine.limits.settings.pages = *cfg.jobPages;
  if (cfg.jobOutputBytes) ip.engine.limits.settings.outputBytes = *cfg.jobOutputBytes;
  if (ip.server) server(ip).storedPassword = ip.environment->host.exitserverPassword;
  if (ip.server) {
    s.serverState = [&ip] { return int(server(ip).state); };
    s.setJobState = [&ip](std::string_view state) { setJobStatus(ip, nullptr, std::string(state).c_str(), nullptr); };
  }
  return fillIdleTimeDict(ip);
}

}  // namespace job
