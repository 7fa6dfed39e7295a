// Ending a page: the device procedure, showpage, copypage, erasepage, and
// frametoprinter, which hands the page to the page output (device/output.h)
// to be printed once per copy.
#include <algorithm>
#include <cstdint>

#include "core/dict.h"
#include "core/engine.h"
#include "core/names.h"
#include "core/ops.h"
#include "device/ops.h"
#include "device/page_device.h"
#include "env/environment.h"
#include "graphics/gstate.h"
#include "graphics/procedure.h"

namespace device {

using core::Error;
using core::Interp;
using core::Object;

namespace {

// Runs the device procedure of the graphics state (nothing for the null
// device). False when it ended with an error or a stop.
bool runDeviceProcedure(Interp& ip, int* result) {
  *result = 0;
  graphics::Graphics* g = graphics::graphicsOf(ip);
  if (!g) return ip.raise(Error::undefined), false;
  const Object proc = g->gs().deviceProc;
  if (proc.type() == core::kNullType) return true;
  graphics::ProcRun run = graphics::runProcedure(ip, proc);
  *result = run.result;
  return run.ok;
}

Object lookupStatus(Interp& ip, std::string_view key) {
  Object sd = core::dictGet(ip, ip.systemdict, "statusdict");
  Object v = sd.type() == core::kDictType ? core::dictGet(ip, sd, key) : core::makeNull();
  ip.error = Error::none;
  return v;
}

}  // namespace

int op_frametoprinter(Interp& ip, int) {
  const int32_t copies = ip.ostack.top().integer();
  if (copies > 0 && !printPage(ip, copies)) return 0;
  ip.ostack.pop(4);
  return 0;
}

int op_proc(Interp& ip, int) {
  PageDevice* dev = deviceOf(ip);
  if (!dev) return ip.raise(Error::undefined), 0;
  if (!ip.needOperandRoom(4)) return 0;
  const int depth = ip.ostack.depth;
  // The margins of the printer settings, when they exist, moved by the page
  // array's first two elements.
  int32_t margin[2] = {0, 0};
  const Object margins = lookupStatus(ip, "margins");
  if (margins.type() == core::kOperatorType) {
    graphics::ProcRun run = graphics::runProcedure(ip, margins);
    if (!run.ok) return run.result;
    if (ip.ostack.depth != depth + 2 || ip.ostack.top(0).type() != core::kIntType ||
        ip.ostack.top(1).type() != core::kIntType)
      return ip.raise(Error::typecheck), 0;
    margin[0] = ip.ostack.top(1).integer();
    margin[1] = ip.ostack.top(0).integer();
    ip.ostack.pop(2);
  }
  const auto page = pageArray(dev->pageType, dev->resolution.x, dev->resolution.y).elements();
  const Object manual = lookupStatus(ip, "manualfeed");
  const bool manualFeed = manual.type() == core::kBoolType && manual.value != 0;
  dev->paperSource = manualFeed ? 3 : 0;
  Object timeout = ip.intObj(0);
  if (manualFeed) timeout = lookupStatus(ip, "manualfeedtimeout");
  const int copiesName = core::internStatic(ip, "#copies");
  core::Found copies;
  if (copiesName >= 0) copies = core::stackLookup(ip, core::makeName(uint16_t(copiesName), false));
  ip.error = Error::none;
  ip.ostack.push(ip.intObj(margin[0] + page[0]));
  ip.ostack.push(ip.intObj(margin[1] + page[1]));
  ip.ostack.push(timeout);
  ip.ostack.push(dev->numCopies >= 0 ? ip.intObj(dev->numCopies) : copies ? copies.value : core::makeNull());
  for (int i = 0; i < 4; ++i)
    if (ip.ostack.top(i).type() != core::kIntType) return ip.raise(Error::typecheck), 0;
  // The job's status says "printing" while the page goes out.
  const auto& setJobState = env::environment(ip).settings.setJobState;
  if (setJobState) setJobState("printing");
  const int result = op_frametoprinter(ip, 4);
  if (setJobState) setJobState("busy");
  return result;
}

int op_showpage(Interp& ip, int) {
  graphics::Graphics* g = graphics::graphicsOf(ip);
  if (!g || !deviceOf(ip)) return ip.raise(Error::undefined), 0;
  int result;
  if (!runDeviceProcedure(ip, &result)) return result;
  erasePage(ip);
  graphics::initGraphics(ip, *g);
  return 0;
}

int op_copypage(Interp& ip, int) {
  if (!deviceOf(ip)) return ip.raise(Error::undefined), 0;
  int result;
  runDeviceProcedure(ip, &result);
  return result;
}

int op_erasepage(Interp& ip, int) {
  if (!deviceOf(ip)) return ip.raise(Error::undefined), 0;
  erasePage(ip);
  return 0;
}

}  // namespace device
