// The page device of language level 2: setpagedevice and currentpagedevice
// over the page table, and showpage and copypage with the BeginPage and
// EndPage procedures and their page counts.
//
// The requests of setpagedevice are kept in a dictionary in the graphics
// state (so that grestore and restore bring the previous ones back, as they
// do the device); the page type, the resolution and the page count live in
// the page device, so the Level 1 page operators (letter, a4, ...) are seen
// by currentpagedevice too.
#include <cmath>
#include <limits>

#include "core/dict.h"
#include "core/names.h"
#include "device/ops.h"
#include "device/ops_level2.h"
#include "device/page_device.h"
#include "graphics/gstate.h"
#include "graphics/procedure.h"

namespace device {

using core::Error;
using core::Interp;
using core::Object;

namespace {

// A size is held by a paper when it is at most this much (points) larger.
constexpr double kSizeTolerance = 5.0;

Object requests(Interp& ip) {
  graphics::Graphics* g = graphics::graphicsOf(ip);
  return g ? g->gs().pageDevice : core::makeNull();
}

Object request(Interp& ip, const Object& dict, std::string_view key) {
  if (dict.type() != core::kDictType) return core::makeNull();
  const Object v = core::dictGet(ip, dict, key);
  ip.error = Error::none;
  return v;
}

bool isProcedure(const Object& o) { return o.isArrayLike() && o.execBit(); }

Object element(Interp& ip, const Object& a, uint32_t i) { return ip.mem.loadObject(a.value + 8 * i); }

// A number array of n elements, or false with the error raised.
bool numbers(Interp& ip, const Object& a, uint32_t n, double* out) {
  if (a.type() != core::kArrayType) return ip.raise(Error::typecheck), false;
  if (a.length != n) return ip.raise(Error::rangecheck), false;
  for (uint32_t i = 0; i < n; ++i) {
    const Object e = element(ip, a, i);
    if (!e.isNumber()) return ip.raise(Error::typecheck), false;
    out[i] = e.number();
    if (!std::isfinite(out[i])) return ip.raise(Error::rangecheck), false;
  }
  return true;
}

// Checks the entries a request may give; false with the error raised.
bool checkRequest(Interp& ip, const Object& d) {
  double v[4];
  Object o = request(ip, d, "PageSize");
  if (o.type() != core::kNullType) {
    if (!numbers(ip, o, 2, v)) return false;
    // A negative size is no size at all; a size of nothing no paper holds.
    if (v[0] < 0.0 || v[1] < 0.0) return ip.raise(Error::rangecheck), false;
    if (!(v[0] > 0.0 && v[1] > 0.0)) return ip.raise(kConfigurationError), false;
  }
  o = request(ip, d, "HWResolution");
  if (o.type() != core::kNullType) {
    if (!numbers(ip, o, 2, v)) return false;
    if (!(v[0] >= 1.0 && v[1] >= 1.0 && v[0] <= 4800.0 && v[1] <= 4800.0)) return ip.raise(Error::rangecheck), false;
  }
  o = request(ip, d, "ImagingBBox");
  if (o.type() != core::kNullType && !numbers(ip, o, 4, v)) return false;
  o = request(ip, d, "Margins");
  if (o.type() != core::kNullType && !numbers(ip, o, 2, v)) return false;
  o = request(ip, d, "NumCopies");
  if (o.type() != core::kNullType) {
    if (o.type() != core::kIntType) return ip.raise(Error::typecheck), false;
    if (o.integer() < 0) return ip.raise(Error::rangecheck), false;
  }
  o = request(ip, d, "Orientation");
  if (o.type() != core::kNullType) {
    if (o.type() != core::kIntType) return ip.raise(Error::typecheck), false;
    if (o.integer() < 0 || o.integer() > 3) return ip.raise(Error::rangecheck), false;
  }
  for (const char* key : {"ManualFeed", "Duplex", "Tumble"}) {
    o = request(ip, d, key);
    if (o.type() != core::kNullType && o.type() != core::kBoolType) return ip.raise(Error::typecheck), false;
  }
  for (const char* key : {"BeginPage", "EndPage", "Install"}) {
    o = request(ip, d, key);
    if (o.type() != core::kNullType && !isProcedure(o)) return ip.raise(Error::typecheck), false;
  }
  o = request(ip, d, "Policies");
  if (o.type() != core::kNullType && o.type() != core::kDictType) return ip.raise(Error::typecheck), false;
  return true;
}

// The page type whose paper holds width × height points: the one of the
// same size, else the smallest that holds it. -1 when none does.
int pageTypeHolding(double width, double height) {
  int best = -1;
  double bestArea = std::numeric_limits<double>::infinity();
  for (int t = 0; t < kPageTypes; ++t) {
    const double w = kPageTable[size_t(t)].paperWidth * 72.0, h = kPageTable[size_t(t)].paperHeight * 72.0;
    if (std::fabs(w - width) <= kSizeTolerance && std::fabs(h - height) <= kSizeTolerance) return t;
    if (w + kSizeTolerance >= width && h + kSizeTolerance >= height && w * h < bestArea) {
      best = t;
      bestArea = w * h;
    }
  }
  return best;
}

// The page type nearest to width × height (policies that take any size).
int nearestPageType(double width, double height) {
  int best = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (int t = 0; t < kPageTypes; ++t) {
    // Measured in ratios, so that a size past every paper finds the largest.
    const double d = std::fabs(std::log(kPageTable[size_t(t)].paperWidth * 72.0 / width)) +
                     std::fabs(std::log(kPageTable[size_t(t)].paperHeight * 72.0 / height));
    if (d < bestDistance) {
      best = t;
      bestDistance = d;
    }
  }
  return best;
}

// The PageSize policy: 0 (the default) configurationerror, 1 keep the
// current page, anything else the nearest page of the table.
int pageSizePolicy(Interp& ip, const Object& given, const Object& kept) {
  for (const Object& d : {given, kept}) {
    const Object policies = request(ip, d, "Policies");
    const Object p = request(ip, policies, "PageSize");
    if (p.type() == core::kIntType) return p.integer();
  }
  return 0;
}

// A new dictionary with the entries of from and then of over.
Object merged(Interp& ip, const Object& from, const Object& over) {
  const uint32_t n = (from.type() == core::kDictType ? core::dictCount(ip, from) : 0) + core::dictCount(ip, over) + 2;
  Object d = core::makeDict(ip, n);
  if (d.type() != core::kDictType) return d;
  for (const Object& src : {from, over}) {
    if (src.type() != core::kDictType) continue;
    uint32_t i = 0;
    Object k, v;
    while (core::dictNext(ip, src, i, k, v))
      if (!core::dictPut(ip, d, k, v, false)) return core::makeNull();
  }
  return d;
}

// Runs proc over the given integers; the result of the handler when it
// failed, 0 when it finished.
graphics::ProcRun runWith(Interp& ip, const Object& proc, std::initializer_list<int32_t> args) {
  if (!ip.needOperandRoom(int(args.size()))) return {};
  for (int32_t a : args) ip.ostack.push(ip.intObj(a));
  return graphics::runProcedure(ip, proc);
}

graphics::ProcRun beginPage(Interp& ip, PageDevice& dev) {
  const Object proc = request(ip, requests(ip), "BeginPage");
  if (!isProcedure(proc)) return {true, 0};
  return runWith(ip, proc, {dev.showpageCount});
}

// EndPage with the reason (0 showpage, 1 copypage): whether to print.
bool endPage(Interp& ip, PageDevice& dev, int reason, bool* print, int* result) {
  *print = true;
  *result = 0;
  const Object proc = request(ip, requests(ip), "EndPage");
  if (!isProcedure(proc)) return true;
  const uint16_t depth = ip.ostack.depth;
  const graphics::ProcRun run = runWith(ip, proc, {dev.showpageCount, reason});
  if (!run.ok) return *result = run.result, false;
  if (ip.ostack.depth != depth + 1) {
    if (ip.ostack.depth > depth) ip.ostack.depth = depth;
    return ip.raise(Error::stackunderflow), false;
  }
  const Object answer = ip.ostack.top();
  if (answer.type() != core::kBoolType) {
    ip.ostack.pop();
    return ip.raise(Error::typecheck), false;
  }
  ip.ostack.pop();
  *print = answer.value != 0;
  return true;
}

Object numberArray(Interp& ip, std::initializer_list<double> values, bool integers) {
  const core::Addr a = ip.mem.allocObject(uint32_t(8 * values.size()));
  if (!a) return ip.raise(Error::VMerror), core::makeNull();
  uint32_t i = 0;
  for (double v : values)
    ip.mem.storeObject(a + 8 * i++, integers ? ip.intObj(int32_t(std::lround(v))) : ip.realObj(float(v)));
  return core::makeArray(a, uint16_t(values.size()), ip.saveLevel);
}

// A procedure of systemdict operators and integers, written as text.
Object procedure(Interp& ip, std::initializer_list<std::string_view> words) {
  if (words.size() == 0) return core::makeArray(0, 0, ip.saveLevel, true);
  const core::Addr a = ip.mem.allocObject(uint32_t(8 * words.size()));
  if (!a) return ip.raise(Error::VMerror), core::makeNull();
  uint32_t i = 0;
  for (std::string_view w : words) {
    Object o = w[0] >= '0' && w[0] <= '9' ? ip.intObj(w[0] - '0') : core::dictGet(ip, ip.systemdict, w);
    ip.mem.storeObject(a + 8 * i++, o);
  }
  return core::makeArray(a, uint16_t(words.size()), ip.saveLevel, true);
}

}  // namespace

int op_setpagedevice(Interp& ip, int) {
  PageDevice* dev = deviceOf(ip);
  graphics::Graphics* g = graphics::graphicsOf(ip);
  if (!dev || !g) return ip.raise(Error::undefined), 0;
  const Object d = ip.ostack.top();
  if (!d.readable()) return ip.raise(Error::invalidaccess), 0;
  if (!checkRequest(ip, d)) return 0;
  const Object kept = requests(ip);

  int type = dev->pageType;
  double size[2];
  const Object pageSize = request(ip, d, "PageSize");
  if (pageSize.type() != core::kNullType && numbers(ip, pageSize, 2, size)) {
    const int held = pageTypeHolding(size[0], size[1]);
    if (held >= 0) {
      type = held;
    } else {
      const int policy = pageSizePolicy(ip, d, kept);
      if (policy == 0) return ip.raise(kConfigurationError), 0;
      if (policy != 1) type = nearestPageType(size[0], size[1]);
    }
  }
  const Object all = merged(ip, kept, d);
  if (all.type() != core::kDictType) return ip.failed() ? 0 : (ip.raise(Error::VMerror), 0);
  ip.ostack.pop();

  double res[2];
  const Object hw = request(ip, d, "HWResolution");
  if (hw.type() != core::kNullType && numbers(ip, hw, 2, res)) {
    // The engine's resolution nearest the request.
    const Resolution want = applyModelRule(dev->model, {int(std::lround(res[0])), int(std::lround(res[1]))});
    if (!(want == dev->resolution)) {
      const graphics::ProcRun run = applyResolution(ip, want, false, false);
      if (!run.ok) return run.result;
    }
  }
  const Object copies = request(ip, all, "NumCopies");
  dev->numCopies = copies.type() == core::kIntType ? copies.integer() : -1;
  graphics::ProcRun run = selectPageType(ip, type, false);
  if (!run.ok) return run.result;
  g->gs().pageDevice = all;
  dev->showpageCount = 0;
  const Object install = request(ip, all, "Install");
  if (isProcedure(install)) {
    run = graphics::runProcedure(ip, install);
    if (!run.ok) return run.result;
  }
  run = beginPage(ip, *dev);
  return run.ok ? 0 : run.result;
}

int op_currentpagedevice(Interp& ip, int) {
  PageDevice* dev = deviceOf(ip);
  if (!dev) return ip.raise(Error::undefined), 0;
  if (!ip.needOperandRoom(1)) return 0;
  const Object kept = requests(ip);
  // The requests kept, with room for every entry written below.
  Object d = core::makeDict(ip, (kept.type() == core::kDictType ? core::dictCount(ip, kept) : 0) + 16);
  if (d.type() != core::kDictType) return ip.failed() ? 0 : (ip.raise(Error::VMerror), 0);
  if (kept.type() == core::kDictType) {
    uint32_t i = 0;
    Object k, v;
    while (core::dictNext(ip, kept, i, k, v))
      if (!core::dictPut(ip, d, k, v, false)) return 0;
  }
  const PageSize& paper = kPageTable[size_t(dev->pageType)];
  auto put = [&](std::string_view key, const Object& v) { return !ip.failed() && core::dictPut(ip, d, key, v); };
  auto putDefault = [&](std::string_view key, const Object& v) {
    return request(ip, kept, key).type() != core::kNullType || put(key, v);
  };
  const bool ok = put("PageSize", numberArray(ip, {paper.paperWidth * 72.0, paper.paperHeight * 72.0}, true)) &&
                  put("HWResolution", numberArray(ip, {double(dev->resolution.x), double(dev->resolution.y)}, false)) &&
                  putDefault("Orientation", ip.intObj(0)) && putDefault("NumCopies", core::makeNull()) &&
                  putDefault("ImagingBBox", core::makeNull()) && putDefault("Margins", numberArray(ip, {0, 0}, true)) &&
                  putDefault("ManualFeed", ip.boolObj(dev->paperSource == 3)) &&
                  putDefault("Duplex", ip.boolObj(false)) && putDefault("Tumble", ip.boolObj(false)) &&
                  putDefault("BeginPage", procedure(ip, {"pop"})) &&
                  putDefault("EndPage", procedure(ip, {"exch", "pop", "2", "ne"})) &&
                  putDefault("Install", procedure(ip, {})) && put("PageCount", ip.intObj(dev->showpageCount));
  if (!ok || ip.failed()) return 0;
  if (request(ip, kept, "Policies").type() == core::kNullType) {
    Object policies = core::makeDict(ip, 2);
    if (policies.type() != core::kDictType) return 0;
    core::dictPut(ip, policies, "PageSize", ip.intObj(0));
    core::dictPut(ip, policies, "PolicyNotFound", ip.intObj(1));
    if (!put("Policies", policies)) return 0;
  }
  ip.ostack.push(d);
  return 0;
}

int op_showpage2(Interp& ip, int) {
  PageDevice* dev = deviceOf(ip);
  graphics::Graphics* g = graphics::graphicsOf(ip);
  if (!dev || !g) return ip.raise(Error::undefined), 0;
  bool print;
  int result;
  if (!endPage(ip, *dev, 0, &print, &result)) return result;
  if (print) {
    result = op_copypage(ip, 0);
    if (ip.failed() || result != 0) return result;
  }
  erasePage(ip);
  graphics::initGraphics(ip, *g);
  ++dev->showpageCount;
  const graphics::ProcRun run = beginPage(ip, *dev);
  return run.ok ? 0 : run.result;
}

int op_copypage2(Interp& ip, int) {
  PageDevice* dev = deviceOf(ip);
  if (!dev) return ip.raise(Error::undefined), 0;
  bool print;
  int result;
  if (!endPage(ip, *dev, 1, &print, &result)) return result;
  if (print) {
    result = op_copypage(ip, 0);
    if (ip.failed() || result != 0) return result;
  }
  const graphics::ProcRun run = beginPage(ip, *dev);
  return run.ok ? 0 : run.result;
}

}  // namespace device
