// Frame selection, page-type selection and resolution changes. The page
// dictionary mirrors the device record: its arrays are made once at
// start-up and rewritten in place at every resolution change, so a job that
// held one sees the new values.
#include "device/page_device.h"

#include <cstdio>
#include <cstring>

#include "core/dict.h"
#include "core/operator_table.h"
#include "device/output.h"
#include "graphics/enhanced.h"
#include "graphics/fill.h"
#include "graphics/gstate.h"
#include "graphics/halftone.h"
#include "graphics/transfer.h"

namespace device {

using core::Error;
using core::Interp;
using core::Object;

// Null until startDevice has stored the record, so every caller below checks the result before
// use.
PageDevice* deviceOf(Interp& ip) { return ip.device.get(); }

namespace {

// Allocates 8 bytes per object slot (6 slots: 48 bytes) and fills each slot with null. On an
// allocation failure it raises VMerror and returns a null object, so callers test ip.failed()
// after a batch of calls.
Object makeVector(Interp& ip, uint16_t n) {
  core::Addr a = ip.mem.allocInternal(8u * n);
  if (!a) return ip.raise(Error::VMerror), core::makeNull();
  for (uint16_t i = 0; i < n; ++i) ip.mem.storeObject(a + 8u * i, core::makeNull());
  return core::makeArray(a, n);
}

// Writes the six elements as reals into the existing array in place, so anything already holding
// that array sees the new matrix; the array must have at least six slots.
void storeMatrix(Interp& ip, const Object& array, const graphics::Matrix& m) {
  const float v[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  for (int i = 0; i < 6; ++i) ip.mem.storeObject(array.value + 8u * i, core::makeReal(v[i]));
}

Object statusdict(Interp& ip) {
  Object d = core::dictGet(ip, ip.systemdict, "statusdict");
  // A missing statusdict must not fail the caller, so the lookup's error is dropped and the caller
  // gets whatever object came back.
  ip.error = Error::none;
  return d;
}

// The frame size the frame buffer can hold: rows beyond it are cut, and
// the user is told once per page.
// The fit rule: the frame waits until the page output has released the
// frame buffer, and a frame larger than it is cut to the rows that fit;
// the first time since the last page, message 40 asks whether to go on
// (Cancel: no further page of the job is printed).
uint32_t fitRows(Interp& ip, PageDevice& dev, uint32_t stride, uint32_t rows) {
  // The frame buffer still holds the page in transit, so the wait comes before any size check or
  // reuse.
  waitForFrameBuffer(ip);
  // The product is taken in size_t so a large stride times rows cannot wrap around in 32 bits.
  const size_t needed = size_t(stride) * rows;
  if (needed <= dev.frameBufferSize) return rows;
  // At start-up, before the messages exist, the frame is cut without a
  // question; the next selection (the job's first) asks.
  if (!dev.fitWarned && ip.environment) {
    dev.fitWarned = true;
    // The answer is not used here; a Cancel takes effect through the job abort flag it sets.
    askPageTooBig(ip, needed);
  }
  // The frame keeps only whole rows: a 1,000,000-byte buffer with a 300-byte stride gives 3333
  // rows.
  return dev.frameBufferSize / stride;
}

// Publishes the bitmap of a frame to the rasteriser.
void selectFrame(Interp& ip, PageDevice& dev, uint32_t widthPixels, uint32_t rows) {
  dev.bitmap.base = reinterpret_cast<uint8_t*>(dev.frameBuffer.data());
  // Rows are padded to a multiple of 32 bits: 2550 pixels give 2560 bits.
  dev.bitmap.rowBits = (widthPixels + 31) & ~31u;
  dev.bitmap.rows = rows;
  // Without a graphics state (early start-up) the bitmap is only recorded in the device record.
  if (graphics::Graphics* g = graphics::graphicsOf(ip))
    graphics::usePageBitmap(
        *g, {dev.frameBuffer.data(), int32_t(dev.bitmap.stride()), int32_t(widthPixels), int32_t(rows)});
}

// framedevice step 4: the screen a new device starts with.
void screenDefaults(const PageDevice& dev, graphics::GState& gs) {
  const Resolution r = dev.resolution;
  // At fine resolution a frequency already set is kept, and the angle is then left as it is too.
  // Otherwise engine codes 0 and 5, or 1200 dpi across, give 85; 1000 across gives 70; the rest
  // give 60.
  if (dev.fineRes) {
    if (gs.screenFrequency != 0.0f) return;
    const int code = dev.model.engineCode;
    gs.screenFrequency = (code == 5 || code == 0 || r.x == 1200) ? 85.0f : r.x == 1000 ? 70.0f : 60.0f;
  } else {
    // Not fine: the frequency is always overwritten, 70 when the vertical resolution is 600 and 60
    // otherwise.
    gs.screenFrequency = r.y == 600 ? 70.0f : 60.0f;
  }
  gs.screenAngle = 45.0f;
}

// After a pop: a level whose frame another device replaced gets its frame
// and resolution back.
void deviceUncovered(Interp& ip) {
  PageDevice* dev = deviceOf(ip);
  graphics::Graphics* g = graphics::graphicsOf(ip);
  // Only a frame device has a frame to restore; a null device, or no device at all, is left alone.
  if (!dev || !g || !g->gs().frameDevice) return;
  const graphics::GState& gs = g->gs();
  const Resolution saved{gs.savedXRes, gs.savedYRes};
  const uint32_t rowBits = (uint32_t(gs.deviceWidth) + 31) & ~31u;
  // When the saved resolution, the fine flag and the frame size all still match, nothing is
  // refitted, which also avoids a frame-buffer wait.
  if (saved == dev->resolution && gs.savedFineRes == dev->fineRes && rowBits == dev->bitmap.rowBits &&
      gs.deviceHeight == dev->bitmap.rows)
    return;
  dev->resolution = saved;
  dev->fineRes = gs.savedFineRes;
  graphics::setDeviceResolution(*g, saved.x, saved.y);
  // The stride in bytes is rowBits / 8, and the rows go through the fit rule again because the
  // restored frame may not fit.
  selectFrame(ip, *dev, gs.deviceWidth, fitRows(ip, *dev, rowBits / 8, gs.deviceHeight));
}

graphics::DeviceTraits traitsFor(Interp& ip) {
  const PageDevice* dev = deviceOf(ip);
  // With no device the rasteriser gets default-constructed traits.
  if (!dev) return {};
  return {true, dev->fineRes, dev->resolution.x, dev->resolution.y, dev->model.engineCode};
}

}  // namespace

bool startDevice(Interp& ip, const DeviceOptions& options) {
  auto dev = std::unique_ptr<PageDevice, void (*)(PageDevice*)>(new PageDevice, [](PageDevice* p) { delete p; });
  dev->options = options;
  // The buffer is allocated in 4-byte words, so the size is rounded down (1001 bytes becomes 250
  // words, 1000 bytes); less than one word is refused.
  dev->frameBufferSize = options.frameBufferSize & ~3u;
  if (dev->frameBufferSize < 4) return false;
  if (!dev->frameBuffer.allocate(dev->frameBufferSize / 4)) return false;
  dev->pageType = options.defaultPageType;
  dev->paperClass = paperClass(dev->pageType);
  ip.device = std::move(dev);
  PageDevice& d = *ip.device;
  // The first frame is laid out for the default page type at 300 by 300; the model's resolution is
  // applied later by startPages.
  const PageArray a = pageArray(d.pageType, 300, 300);
  selectFrame(ip, d, uint32_t(a.widthBytes) * 8, fitRows(ip, d, uint32_t(a.widthBytes), uint32_t(a.rows)));
  if (graphics::Graphics* g = graphics::graphicsOf(ip)) {
    graphics::setDeviceResolution(*g, 300, 300);
    g->deviceUncovered = deviceUncovered;
    g->deviceTraits = traitsFor;
  }
  // The job file's first bytes select the resolution the device has now.
  ip.streams.hooks.resolution = [&ip] {
    const PageDevice* current = deviceOf(ip);
    return current ? core::Resolution{current->resolution.x, current->resolution.y} : core::Resolution{};
  };
  return true;
}

bool buildPageDictionary(Interp& ip, PageDevice& dev, const Object& pagedict) {
  dev.pagedict = pagedict;
  const Resolution r = dev.resolution;
  // The arrays are made only on the first call, when printerArray is not yet an array; allocation
  // failures from all four calls are checked once afterwards.
  if (dev.printerArray.type() != core::kArrayType) {
    for (Object& a : dev.pageArrays) a = makeVector(ip, 6);
    dev.printerArray = makeVector(ip, kPageTypes);
    dev.matrixArray = makeVector(ip, 6);
    dev.defaultMatrixArray = makeVector(ip, 6);
    if (ip.failed()) return false;
  }
  for (int t = 0; t < kPageTypes; ++t) {
    const Object& array = dev.pageArrays[size_t(t)];
    const auto e = pageArray(t, r.x, r.y).elements();
    // Each page type's array gets the six integers of its layout at the current resolution, and
    // printerarray holds that same array at the type's index.
    for (int i = 0; i < 6; ++i) ip.mem.storeObject(array.value + 8u * i, core::makeInt(e[size_t(i)]));
    ip.mem.storeObject(dev.printerArray.value + 8u * t, array);
    if (!core::dictPut(ip, pagedict, kPageTable[size_t(t)].name, array)) return false;
  }
  const int type = dev.pageType;
  storeMatrix(ip, dev.matrixArray, pageMatrix(type, pageArray(type, r.x, r.y), r.x, r.y));
  // The y scale is negative, so the default matrix flips y: at 300 dpi sx is about 4.1667 and sy
  // about -4.1667. The offsets -59 and 3268 stay fixed at every resolution.
  const float sx = float(r.x) / 72.0f, sy = float(r.y) / -72.0f;
  storeMatrix(ip, dev.defaultMatrixArray, {sx, 0, 0, sy, -59.0f, 3268.0f});
  return core::dictPut(ip, pagedict, "printerarray", dev.printerArray) &&
         core::dictPut(ip, pagedict, "matrix", dev.matrixArray) &&
         core::dictPut(ip, pagedict, "defaultmatrix", dev.defaultMatrixArray);
}

bool ensurePageDictionary(Interp& ip, PageDevice& dev) {
  // A device that already has a page dictionary is not rebuilt here.
  if (dev.pagedict.type() == core::kDictType) return true;
  Object d = core::dictGet(ip, ip.userdict, "pagedict");
  ip.error = Error::none;
  if (d.type() != core::kDictType) {
    // Start-up made no page dictionary: make it as the standard one.
    d = core::makeDict(ip, uint32_t(core::groupSize(ip, core::kPagedictGroup) + 3), true);
    if (d.type() != core::kDictType || !core::registerGroup(ip, core::kPagedictGroup, d)) return false;
    // The standard dictionary's proc is replaced by a one-element array that holds it and is
    // marked execute-only; the dictionary is then published in userdict.
    Object proc = core::dictGet(ip, d, "proc");
    core::Addr a = ip.mem.allocInternal(8);
    if (!a) return ip.raise(Error::VMerror), false;
    ip.mem.storeObject(a, proc);
    Object wrapped = core::makeArray(a, 1, 0, true);
    wrapped.setAccess(core::kExecuteOnly);
    if (!core::dictPut(ip, d, "proc", wrapped) || !core::dictPut(ip, ip.userdict, "pagedict", d)) return false;
  }
  return buildPageDictionary(ip, dev, d);
}

bool startPages(Interp& ip) {
  PageDevice* dev = deviceOf(ip);
  if (!dev || !ensurePageDictionary(ip, *dev)) return false;
  const Resolution r = dev->resolution;
  // dxres and dyres are written only when absent, so values a job or start-up put there are kept.
  if (core::dictGet(ip, dev->pagedict, "dxres").type() != core::kIntType) {
    core::dictPut(ip, dev->pagedict, "dxres", core::makeInt(r.x));
    core::dictPut(ip, dev->pagedict, "dyres", core::makeInt(r.y));
  }
  // Errors from the lookup and the unchecked puts are dropped before the model's default
  // resolution is applied, without adjustment and with the page type reselected.
  ip.error = Error::none;
  return applyResolution(ip, dev->model.defaultResolution, false, true).ok;
}

bool installFrame(Interp& ip, const graphics::Matrix& m, int32_t widthPixels, int32_t rows, const Object& proc) {
  PageDevice* dev = deviceOf(ip);
  graphics::Graphics* g = graphics::graphicsOf(ip);
  if (!dev || !g) return ip.raise(Error::undefined), false;
  // The stride is the width rounded up to 32 bits, in bytes: 2550 pixels give 320 bytes.
  const uint32_t stride = ((uint32_t(widthPixels) + 31) & ~31u) / 8;
  rows = int32_t(fitRows(ip, *dev, stride, uint32_t(rows)));
  graphics::GState& gs = g->gs();
  gs.deviceWidth = uint16_t(widthPixels);
  gs.deviceHeight = uint16_t(rows);
  gs.deviceProc = proc;
  gs.defaultMatrix = gs.ctm = m;
  // The resolution and fine flag saved in the graphics state are what deviceUncovered restores
  // after a pop.
  gs.savedXRes = dev->resolution.x;
  gs.savedYRes = dev->resolution.y;
  gs.savedFineRes = dev->fineRes;
  gs.deviceInstalled = 1;
  gs.frameDevice = 1;
  const float frequency = gs.screenFrequency, angle = gs.screenAngle;
  screenDefaults(*dev, gs);
  graphics::setDeviceResolution(*g, dev->resolution.x, dev->resolution.y);
  // The screen is rebuilt only when the defaults changed the frequency or the angle; its error is
  // then cleared.
  if (gs.screenFrequency != frequency || gs.screenAngle != angle) graphics::rebuildScreen(ip, *g);
  ip.error = Error::none;
  // The device clip is in 16.16 fixed point: a 2550-pixel width gives 2549 * 65536.
  gs.deviceClip = {(widthPixels - 1) * 65536, (rows - 1) * 65536, 0, 0};
  graphics::initClip(ip, *g);
  selectFrame(ip, *dev, uint32_t(widthPixels), uint32_t(rows));
  // selectPageType sets keepBitmap so that it can erase the page itself once the screen and
  // transfer are set.
  if (!dev->keepBitmap) erasePage(ip);
  return !ip.failed();
}

void installNullDevice(Interp& ip) {
  graphics::Graphics* g = graphics::graphicsOf(ip);
  if (!g) return;
  graphics::GState& gs = g->gs();
  gs.deviceProc = core::makeNull();
  gs.defaultMatrix = gs.ctm = graphics::Matrix{};
  gs.deviceClip = {};
  gs.deviceInstalled = 1;
  graphics::initClip(ip, *g);
  // frameDevice is cleared last, after the clip is set up; with it cleared, erasePage and
  // deviceUncovered do nothing.
  gs.frameDevice = 0;
}

graphics::ProcRun selectPageType(Interp& ip, int type, bool keepTransfer) {
  PageDevice* dev = deviceOf(ip);
  graphics::Graphics* g = graphics::graphicsOf(ip);
  if (!dev || !g || dev->pagedict.type() != core::kDictType) return ip.raise(Error::undefined), graphics::ProcRun{};
  // Room for four operands is checked before anything in the device changes.
  if (!ip.needOperandRoom(4)) return {};
  // A negative type keeps the current page type and only rebuilds its frame.
  if (type >= 0) {
    dev->pageType = type;
    dev->paperClass = paperClass(type);
  }
  type = dev->pageType;
  const Resolution r = dev->resolution;
  const PageArray a = pageArray(type, r.x, r.y);
  const graphics::Matrix m = pageMatrix(type, a, r.x, r.y);
  storeMatrix(ip, dev->matrixArray, m);
  if (!core::dictPut(ip, dev->pagedict, "pagetype", core::makeInt(type)) ||
      !core::dictPut(ip, dev->pagedict, "width", core::makeInt(a.widthBytes)) ||
      !core::dictPut(ip, dev->pagedict, "height", core::makeInt(a.rows)))
    return {};
  Object proc = core::dictGet(ip, dev->pagedict, "proc");
  ip.error = Error::none;
  // Erasing is held back during installFrame because erasePage depends on the transfer function,
  // which is set only further down.
  dev->keepBitmap = true;
  bool ok = installFrame(ip, m, a.widthBytes * 8, a.rows, proc);
  dev->keepBitmap = false;
  if (!ok) return {};

  graphics::GState& gs = g->gs();
  Object spot = core::dictGet(ip, statusdict(ip), "dsarray");
  ip.error = Error::none;
  graphics::ProcRun run =
      graphics::setScreen(ip, *g, double(int32_t(gs.screenFrequency)), double(int32_t(gs.screenAngle)), spot);
  if (!run.ok) return run;
  if (!keepTransfer) {
    run = graphics::setTransfer(ip, *g, core::makeArray(0, 0, ip.saveLevel, true));
    if (!run.ok) return run;
  }
  graphics::initGraphics(ip, *g);
  erasePage(ip);
  return {!ip.failed(), 0};
}

graphics::ProcRun applyResolution(Interp& ip, Resolution want, bool adjust, bool reselect) {
  PageDevice* dev = deviceOf(ip);
  graphics::Graphics* g = graphics::graphicsOf(ip);
  if (!dev || !g) return ip.raise(Error::undefined), graphics::ProcRun{};
  const Resolution cur = dev->resolution;
  if (adjust) {
    // A horizontal value matching neither current value is replaced by one: below 401 it takes
    // cur.y, otherwise cur.x. With a current 600 by 300, 350 becomes 300 and 800 becomes 600.
    if (want.x != cur.x && want.x != cur.y) want.x = want.x < 401 ? cur.y : cur.x;
    // Equal pairs of 800, 1000 or 1200 become 800x300, 1000x400 and 1200x600.
    if (want.y == want.x) {
      if (want.x == 800)
        want.y = 300;
      else if (want.x == 1000)
        want.y = 400;
      else if (want.x == 1200)
        want.y = 600;
    }
    want = applyModelRule(dev->model, want);
  }
  // A forced resolution from the options wins over the request and any adjustment.
  if (dev->options.forced.x && dev->options.forced.y) want = dev->options.forced;
  if (want.x < 72 || want.y < 72 || want.x > 2400 || want.y > 2400)
    return ip.raise(Error::rangecheck), graphics::ProcRun{};
  dev->resolution = want;
  // Fine resolution means unequal values with the horizontal one at least 401: 1200x600 is fine,
  // while 600x600 and 300x600 are not.
  dev->fineRes = want.x == want.y ? 0 : want.x >= 401 ? 1 : 0;
  graphics::enhanced::setUp(ip);
  graphics::GState& gs = g->gs();
  if (gs.screenFrequency == 0.0f) screenDefaults(*dev, gs);
  graphics::setDeviceResolution(*g, want.x, want.y);
  gs.halftoneSlot = 0xFFFF;
  graphics::ProcRun run = graphics::rebuildScreen(ip, *g);
  if (!run.ok) return run;
  // Before start-up has made the page dictionary there is nothing to rewrite.
  if (dev->pagedict.type() == core::kDictType && !buildPageDictionary(ip, *dev, dev->pagedict)) return {};
  return reselect ? selectPageType(ip, -1, true) : graphics::ProcRun{true, 0};
}

void erasePage(Interp& ip) {
  PageDevice* dev = deviceOf(ip);
  graphics::Graphics* g = graphics::graphicsOf(ip);
  if (!dev || !g || !g->gs().frameDevice) return;
  const uint16_t white = graphics::transferMapped(*g, 1.0f);
  const BitmapDescriptor& b = dev->bitmap;
  // When white maps to full intensity or to zero, the page is cleared with zero bytes over the
  // part of the bitmap in use.
  if (white == graphics::kTransferOne || white == 0) {
    std::memset(b.base, 0, b.bytesInUse());
    return;
  }
  // The transfer function makes white a gray: the page is that halftone.
  graphics::GState& gs = g->gs();
  // The current gray is saved around painting the whole page white and then restored; rebuilding
  // the gray pattern brings back the pattern for the restored gray.
  const float gray = gs.gray;
  gs.gray = 1.0f;
  graphics::paintWholePage(*g);
  gs.gray = gray;
  graphics::rebuildGrayPattern(*g);
}

}  // namespace device
