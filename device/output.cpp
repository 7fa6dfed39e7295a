// Page output. A page is printed by handing the driver a page block that
// describes the bitmap (request 10), preparing the engine through its
// registers and command channel (the start sequence of the printer family)
// and starting the transfer (request 4). The driver moves the bitmap in the
// background and posts message 40009 with the new frame-buffer state word;
// every wait here takes window messages, so the state word changes while we
// wait. Print page returns only when the engine has finished the page, so
// the next page is never painted into a bitmap still in transit.
#include "device/output.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/dict.h"
#include "device/image_writer.h"
#include "device/output_state.h"
#include "device/page_device.h"
#include "device/page_dump.h"
#include "device/page_table.h"
#include "device/printer_status.h"
#include "env/config.h"
#include "env/environment.h"
#include "env/messages.h"
#include "platform/engine_commands.h"
#include "platform/provision.h"
#include "platform/registry.h"

namespace device {

using core::Interp;

namespace {

// A transfer that has not ended after this long (in hundredths of the
// output's clock) is taken as failed, so a lost state word cannot hang the
// interpreter.
constexpr uint32_t kTransferLimit = 6000;
// Reprints of one failed page before the wait gives up on it.
constexpr int kMaxReprints = 100;

void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool validStateWord(uint32_t w) {
  using namespace platform;
  if (w == 0 || (w & ~uint32_t(kFbPrinted | kFbFailed | kFbRunning | kFbIdle))) return false;
  return (w & (kFbPrinted | kFbFailed)) != (kFbPrinted | kFbFailed);
}

// The page block's bitmap address: an offset into the locked frame buffer.
uint32_t bitmapOffset(const PageDevice& dev, const uint8_t* p) {
  return uint32_t(p - reinterpret_cast<const uint8_t*>(dev.frameBuffer.data()));
}

void statusMessage(Interp& ip, int n, std::string_view subst = {}) { messages(ip).show(n, subst); }

void traceFrameBuffer(Interp& ip, const char* format, uint32_t a, uint32_t b) {
  if (debugFlag(ip, env::kDebugFrameBuffer)) messages(ip).write(format, a, b);
}

void lockMemory(Interp& ip, Output& o) {
  PageDevice* dev = deviceOf(ip);
  if (!dev || o.memoryLocked) return;
  o.driver->lockMemory(reinterpret_cast<const uint8_t*>(dev->frameBuffer.data()), dev->frameBufferSize);
  o.memoryLocked = true;
  traceFrameBuffer(ip, "MemControl (Lock), Addr = %x, Size = %x\n", 0, dev->frameBufferSize);
}

void unlockMemory(Interp& ip, Output& o) {
  if (!o.memoryLocked) return;
  o.driver->unlockMemory();
  o.memoryLocked = false;
  if (const PageDevice* dev = deviceOf(ip))
    traceFrameBuffer(ip, "MemControl (Unlock), Addr = %x, Size = %x\n", 0, dev->frameBufferSize);
}

// Where the page lands on the paper: the page block's vertical start and
// horizontal start (in units of 16 pixels).
void placement(Interp& ip, const Output& o, uint32_t* vertical, uint32_t* horizontal) {
  const env::Config& cfg = config(ip);
  const int64_t xr = o.page.res.x, yr = o.page.res.y;
  const int64_t P = int64_t(o.stride / 2) * 16, R = o.rows;
  const PageSize& paper = kPageTable[size_t(std::clamp(o.page.paperClass, 0, kPageTypes - 1))];
  const int64_t L = o.model.left, T = o.model.top;
  const int64_t Wp = int64_t(float(xr) * paper.paperWidth);
  const int64_t Hp = int64_t(float(yr) * paper.paperHeight);
  const int64_t v = (Hp - R + 1) / 2 + (int64_t(cfg.topMargin) + T) * yr / 1200;
  const int64_t h0 = (int64_t(cfg.leftMargin) + L) * xr / 1200;
  int64_t h;
  // The centring terms are worked in signed arithmetic: a page wider than
  // the engine's window gets the smallest start instead of a wrapped one.
  switch (o.model.flag) {
    case 4: h = h0 + (xr / 5 - P + xr / 2 + 11 * xr + 1) / 2; break;
    case 2: h = h0 + (xr / 2 - P + 8 * xr + 1) / 2; break;
    case 8: h = h0 - Wp + (Wp - P) / 2 + xr / 2 + 8 * xr; break;
    default: h = h0 + (Wp - P + 1) / 2; break;
  }
  *vertical = uint32_t(v > 0 ? std::min<int64_t>(v, 0xFFFF) : 1);
  *horizontal = uint32_t(h > 0 ? std::min<int64_t>((h + 8) / 16, 0xFFFF) : 1);
  if (debugFlag(ip, env::kDebugPageGeometry)) {
    env::Messages& m = messages(ip);
    m.write("paper_wid32: %f paper_hgt32: %f\n", double(paper.paperWidth), double(paper.paperHeight));
    m.write("Paper dims : X = %d  Y = %d\n", int(Wp), int(Hp));
    m.write("Printer Res: X = %d  Y = %d\n", int(xr), int(yr));
  }
}

// Request 10 with the page block; false when the driver did not take it.
bool preparePage(Interp& ip, Output& o) {
  PageDevice* dev = deviceOf(ip);
  if (!dev || !o.bitmap) return false;
  uint8_t b[platform::kPageBlockSize] = {};
  const uint32_t offset = bitmapOffset(*dev, o.bitmap);
  const uint32_t bytes = o.stride * o.rows;
  put32(b + 2, offset);
  put32(b + 6, bytes / 2);
  put32(b + 10, bytes & ~1u);
  put16(b + 16, o.stride / 2);
  put16(b + 20, o.rows);
  put16(b + 24, 1);
  b[28] = o.page.pcl ? platform::kTransferMsbFirst : platform::kTransferLsbFirst;
  put16(b + 30, o.model.family == 2 ? uint32_t(std::clamp(config(ip).stdPort, 0, 2)) : 0xFFFFu);
  put16(b + 32, o.ioBase);
  put16(b + 34, o.irq);
  uint32_t vertical, horizontal;
  placement(ip, o, &vertical, &horizontal);
  put16(b + 42, vertical);
  put16(b + 44, horizontal);
  put16(b + 50, uint32_t(o.page.res.x));
  put16(b + 52, uint32_t(o.page.res.y));
  put16(b + 54, uint32_t(o.page.trayState));
  const PageSize& paper = kPageTable[size_t(std::clamp(o.page.paperClass, 0, kPageTypes - 1))];
  put16(b + 56, uint32_t(std::lround(paper.paperWidth * 100)));
  put16(b + 58, uint32_t(std::lround(paper.paperHeight * 100)));
  uint8_t accepted[2] = {};
  if (!sendDriver(o, platform::kQvhPreparePage, b, sizeof b, accepted, 2)) return false;
  return (accepted[0] | accepted[1]) != 0;
}

void pclModeToEngine(Interp& ip, Output& o) {
  if (int(o.pclMode) == o.pclModeSent) return;
  statusMessage(ip, 55);
  setRegisterBits(o, 1, 0x10, o.pclMode ? 0x10 : 0);
  o.pclModeSent = int(o.pclMode);
}

void startTransfer(Output& o) {
  o.stateWord &= platform::kFbRunning;
  setRegisterBits(o, 2, 0x10, 0x10);
  setRegisterBits(o, 1, 0x40, 0x40);
  o.inTransit = true;
  sendDriver(o, platform::kQvhStartTransfer);
}

// Printer type 1: the engine's resolution mode must match the page.
void matchResolutionMode(Interp& ip, Output& o) {
  // An 800 × 300 page needs the fine mode as much as a 400 × 400 one: the
  // mode follows the horizontal resolution.
  const bool wantHigh = !(o.page.pcl || o.page.res.x == 300);
  const bool high = (readRegister(o, 0) & 0x80) != 0;
  if (wantHigh == high) return;
  waitWhile(ip, 3000, [&] { return engineBusy(ip); });
  statusMessage(ip, 54, wantHigh ? "0" : "1");
  setRegisterBits(o, 2, 0x04, wantHigh ? 0 : 0x04);
  waitHundredths(ip, 10);
  setRegisterBits(o, 2, 0x80, 0);
  waitHundredths(ip, 800);
  waitWhile(ip, 50, [&] { return (readRegister(o, 0) & 0x01) != 0; });
  setRegisterBits(o, 2, 0x80, 0x80);
  waitWhile(ip, 250, [&] { return (readRegister(o, 0) & 0x01) == 0; });
}

bool startFamily1(Interp& ip, Output& o, int copy) {
  o.stateWord &= platform::kFbRunning;
  if (!preparePage(ip, o)) return false;
  statusMessage(ip, 52);
  if (copy == 1) {
    if (o.model.printerType == 5) setRegisterBits(o, 2, 0x04, 0);
    resyncRegister2(o);
    waitWhile(ip, 1200, [&] { return engineBusy(ip); });
  }
  setRegisterBits(o, 2, 0x80, 0x80);
  if (o.waitNeeded) waitHundredths(ip, 50);
  if (jobCancelled(ip)) return false;
  if (o.model.printerType == 1) matchResolutionMode(ip, o);
  if (o.model.model == 9) setRegisterBits(o, 2, 0x08, o.page.res.x == 800 || o.page.res.x == 1000 ? 0x08 : 0);
  setRegisterBits(o, 2, 0x01, 0);
  writeRegister(o, 0, o.shadow0);
  waitWhile(ip, 200, [&] { return !startPaperFeed(ip); });
  if (jobCancelled(ip)) return false;
  if (o.model.model == 9) {
    sendCommand(ip, platform::engine::type14::kDkterntd);
    sendCommand(ip, uint8_t(config(ip).dkterntd));
  }
  setRegisterBits(o, 1, 0x80, 0x80);
  pclModeToEngine(ip, o);
  if (!waitUntilReady(ip)) return false;
  if (jobCancelled(ip)) return false;
  startTransfer(o);
  return true;
}

bool startFamily2(Interp& ip, Output& o) {
  o.stateWord &= platform::kFbRunning;
  if (!preparePage(ip, o)) return false;
  statusMessage(ip, 52);
  setRegisterBits(o, 2, 0x80, 0x80);
  if (o.waitNeeded) waitHundredths(ip, 50);
  if (!checkParallelStatus(ip) || !waitUntilReady(ip)) return false;
  setRegisterBits(o, 2, 0x84, 0x04);
  waitWhile(ip, 500, [&] { return !startPaperFeed(ip); });
  setRegisterBits(o, 2, 0x08, o.page.res.x != o.page.res.y ? 0x08 : 0);
  setRegisterBits(o, 2, 0x01, 0);
  writeRegister(o, 0, o.shadow0);
  setRegisterBits(o, 1, 0x80, 0x80);
  pclModeToEngine(ip, o);
  if (!waitUntilReady(ip) || !checkParallelStatus(ip)) return false;
  if (!sendParallelCode(ip, 12) || !checkParallelStatus(ip)) return false;
  if (jobCancelled(ip)) return false;
  startTransfer(o);
  return true;
}

bool startSequence(Interp& ip, Output& o, int copy) {
  // The completion of the last copy unlocked the bitmap: lend it again.
  lockMemory(ip, o);
  return o.model.family == 2 ? startFamily2(ip, o) : startFamily1(ip, o, copy);
}

void pageFailedMessage(Interp& ip) { messages(ip).ask(env::kQuestion, 4, env::kRetryCancel); }

// One round of completion handling; true when a failed page was started
// again (so there is a page in transit once more).
bool completeOnce(Interp& ip, Output& o) {
  using namespace platform;
  const uint32_t s = o.stateWord;
  if (s & kFbPrinted) {
    o.inTransit = false;
    sendDriver(o, kQvhEndTransfer);
    resyncRegister2(o);
    setRegisterBits(o, 1, 0x40, 0);
    setRegisterBits(o, 2, 0x10, 0);
    statusMessage(ip, 53);
    unlockMemory(ip, o);
    waitWhile(ip, kTransferLimit, [&] { return (o.stateWord & kFbRunning) != 0; });
    o.stateWord = kFbIdle;
    return false;
  }
  if (!(s & kFbFailed)) return false;
  o.inTransit = false;
  sendDriver(o, kQvhEndTransfer);
  o.stateWord = kFbIdle;
  setRegisterBits(o, 1, 0x40, 0);
  setRegisterBits(o, 2, 0x10, 0);
  if (!waitUntilReady(ip)) return false;
  if (messages(ip).ask(env::kQuestion, 47, env::kRetryCancel) == env::kAnswerCancel) {
    ++o.pagesLost;
    setJobCancel(ip, true);
    unlockMemory(ip, o);
    return false;
  }
  if (startSequence(ip, o, 0)) return true;
  ++o.pagesLost;
  pageFailedMessage(ip);
  return false;
}

// The output as the program starts it when no host did: the registry
// values and the folder of the command line.
Output* startedOutput(Interp& ip) {
  if (Output* o = outputOf(ip)) return o;
  const PageDevice* dev = deviceOf(ip);
  if (!dev) return nullptr;
  env::Environment& env = env::environment(ip);
  OutputSetup setup;
  setup.root = env.root;
  setup.pcMajor = env.host.pcMajor.value_or(1);
  setup.pcMinor = env.host.pcMinor.value_or(3);
  setup.outputFolder = dev->options.outputFolder;
  setup.pbm = dev->options.format == ImageFormat::pbm;
  setup.selectDefaultResolution = false;
  std::string error;
  if (!startOutput(ip, setup, &error)) {
    std::fprintf(stderr, "qvox32: cannot start the page output: %s\n", error.c_str());
    return nullptr;
  }
  return outputOf(ip);
}

}  // namespace

Output::~Output() { driver.reset(); }

// ---- the job side's flags and settings ----

env::Config& config(Interp& ip) { return env::environment(ip).config; }
env::Messages& messages(Interp& ip) { return env::environment(ip).messages; }
bool debugFlag(Interp& ip, int flag) { return (config(ip).oxFlag & flag) != 0; }
uint32_t pagesLost(Interp& ip, std::string* reason) {
  Output* o = outputOf(ip);
  if (!o) return 0;
  std::lock_guard lock(o->writeErrorMutex);
  if (reason) *reason = o->writeError;
  return o->pagesLost;
}

bool jobCancelled(Interp& ip) { return messages(ip).jobCancel; }
void setJobCancel(Interp& ip, bool on) { messages(ip).jobCancel = on; }
bool userAborted(Interp& ip) { return messages(ip).userAbort; }
bool jobAborted(Interp& ip) {
  const PageDevice* dev = deviceOf(ip);
  return dev && dev->abortPages;
}
void setJobAbort(Interp& ip) {
  if (PageDevice* dev = deviceOf(ip)) dev->abortPages = true;
}

// ---- driver calls ----

bool sendDriver(Output& o, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize) {
  return o.driver && o.driver->ioControl(code, in, inSize, out, outSize);
}

uint8_t readRegister(Output& o, int r) {
  uint8_t port[2];
  put16(port, uint32_t(o.ioBase + r));
  uint8_t v = 0;
  sendDriver(o, platform::kQvhReadPort, port, 2, &v, 1);
  return v;
}

void writeRegister(Output& o, int r, uint8_t value) {
  uint8_t in[8];
  put32(in, uint32_t(o.ioBase + r));
  put32(in + 4, value);
  sendDriver(o, platform::kQvhWritePort, in, 8);
}

void setRegisterBits(Output& o, int r, uint8_t mask, uint8_t value) {
  uint8_t& shadow = r == 1 ? o.shadow1 : o.shadow2;
  shadow = uint8_t((shadow & ~mask) | (value & mask));
  writeRegister(o, r, shadow);
}

void resyncRegister2(Output& o) { o.shadow2 = uint8_t(((readRegister(o, 0) & 0x9F) >> 5) | 0x80); }

// ---- clock and waits ----
//
// The output's clock is simulated unless the simulation settings ask for
// real pacing (TimeScale, percent of real time): a wait then advances the
// clock by what it waits and takes no real time, a condition is checked
// once per hundredth of simulated time, and a page in transit is waited
// for on the driver's condition, not polled. The engine model answers
// register reads and commands at once, so only the transfer, which writes
// the page image on the driver's thread, takes real time.

namespace {

bool simulated(const Output& o) { return o.timeScale <= 0; }

// Real time that one hundredth of the output's clock takes when paced.
std::chrono::microseconds pacedTick(const Output& o) {
  return std::chrono::microseconds(100 * std::max(o.timeScale, 1));
}

// One step of a wait: blocks until a transfer in progress ends (at most
// limit hundredths), else lets one hundredth pass. Returns the hundredths
// of the output's clock the step took.
uint32_t waitStep(Output& o, uint32_t limit) {
  limit = std::max<uint32_t>(limit, 1);
  const bool active = o.driver && o.driver->transferActive();
  if (simulated(o)) {
    if (!active) {
      o.simClock += 1;
      return 1;
    }
    // The transfer takes no simulated time; what it costs in real time is
    // bounded by the wait's own limit taken as real time.
    if (o.driver->waitTransferDone(std::chrono::milliseconds(uint64_t(limit) * 10))) return 0;
    o.simClock += limit;
    return limit;
  }
  const uint32_t start = nowHundredths(o);
  if (active)
    o.driver->waitTransferDone(std::chrono::duration_cast<std::chrono::milliseconds>(pacedTick(o)) +
                               std::chrono::milliseconds(1));
  else
    std::this_thread::sleep_for(pacedTick(o));
  return nowHundredths(o) - start;
}

}  // namespace

uint32_t nowHundredths(const Output& o) {
  if (simulated(o)) return o.simClock;
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  return uint32_t(uint64_t(us) / (100u * uint64_t(std::max(o.timeScale, 1))));
}

void pumpMessages(Interp& ip) {
  Output* o = outputOf(ip);
  if (!o) return;
  if (o->hostPump) o->hostPump();
  for (;;) {
    uint32_t word;
    {
      std::lock_guard lock(o->mailboxMutex);
      if (o->mailbox.empty()) break;
      word = o->mailbox.front();
      o->mailbox.pop_front();
    }
    frameBufferMessage(ip, word);
  }
}

void waitHundredths(Interp& ip, uint32_t n) {
  Output& o = *outputOf(ip);
  pumpMessages(ip);
  if (simulated(o)) {
    // A page in transit would have ended in any wait: it ends here too, so
    // that what follows sees the same engine as with a real clock.
    if (n > 0 && o.driver && o.driver->transferActive()) {
      o.driver->waitTransferDone(std::chrono::milliseconds(uint64_t(kTransferLimit) * 10));
      pumpMessages(ip);
    }
    o.simClock += n;
    return;
  }
  const uint32_t start = nowHundredths(o);
  while (nowHundredths(o) - start < n) {
    waitStep(o, n - (nowHundredths(o) - start));
    pumpMessages(ip);
  }
}

bool waitWhile(Interp& ip, uint32_t limit, const std::function<bool()>& busy) {
  Output& o = *outputOf(ip);
  uint32_t waited = 0;
  for (;;) {
    if (!busy()) return true;
    if (waited >= limit) return false;
    pumpMessages(ip);
    if (!busy()) return true;
    waited += waitStep(o, limit - waited);
    pumpMessages(ip);
  }
}

// ---- models ----

bool modelSetup(uint32_t pcMajor, uint32_t pcMinor, ModelInfo* out) {
  struct Row {
    int model, engine, type;
    PrinterModel res;
    int left, top, flag;
  };
  static const Row kFamily1[] = {
      {1, 1, 1, {1, {800, 300}, {{{800, 300}, {400, 400}, {300, 300}}}, 3}, 337, 19, 1},
      {2, 3, 4, {3, {800, 300}, {{{800, 300}, {300, 300}}}, 2}, 337, 19, 1},
      {3, 6, 1, {6, {300, 300}, {{{300, 300}}}, 1}, 723, 418, 2},
      {4, 5, 5, {5, {600, 600}, {{{600, 600}, {300, 300}}}, 2}, 508, 380, 4},
      {5, 3, 1, {3, {1200, 600}, {{{1200, 600}, {600, 600}, {300, 300}}}, 3}, 221, 12, 1},
      {9, 7, 1, {7, {1000, 400}, {{{1000, 400}, {800, 300}, {400, 400}, {300, 300}}}, 4}, 537, 19, 1},
  };
  ModelInfo m;
  m.family = int(pcMajor);
  m.model = int(pcMinor);
  if (pcMajor == 1) {
    const Row* row = nullptr;
    for (const Row& r : kFamily1)
      if (uint32_t(r.model) == pcMinor) row = &r;
    if (!row) return false;
    m.engineCode = row->engine;
    m.printerType = row->type;
    m.resolutions = row->res;
    m.left = row->left;
    m.top = row->top;
    m.flag = row->flag;
  } else if (pcMajor == 2) {
    if (pcMinor != 3 && pcMinor != 5 && pcMinor != 6 && pcMinor != 7) return false;
    m.engineCode = 1;
    m.printerType = 3;
    m.resolutions = {1, {800, 300}, {{{800, 300}, {300, 300}}}, 2};
    m.left = 260;
    m.top = 1620;
    m.flag = 2;
  } else {
    return false;
  }
  m.resyncByte = m.printerType == 5 ? 0x3D : 0x40;
  *out = m;
  return true;
}

// ---- start-up and job set-up ----

Output* outputOf(Interp& ip) { return ip.output.get(); }

bool startOutput(Interp& ip, const OutputSetup& setup, std::string* error) {
  ModelInfo model;
  if (!modelSetup(setup.pcMajor, setup.pcMinor, &model)) {
    if (error)
      *error = "printer family " + std::to_string(setup.pcMajor) + " model " + std::to_string(setup.pcMinor) +
               " is not supported";
    return false;
  }
  auto o = std::unique_ptr<Output, void (*)(Output*)>(new Output, [](Output* p) { delete p; });
  o->model = model;
  platform::SimSettings sim = setup.root.dir.empty() ? platform::SimSettings{} : platform::readSimSettings(setup.root);
  if (!setup.outputFolder.empty()) {
    sim.outputFolder = setup.outputFolder;
    sim.pbm = setup.pbm;
  }
  o->timeScale = std::max(sim.timeScale, 0);
  o->hostPump = setup.pump;
  // The hardware settings the setup program recorded for the driver.
  uint16_t ioBase = 0x140, irq = 10;
  if (!setup.root.dir.empty()) {
    platform::Registry reg = platform::Registry::forRoot(setup.root);
    platform::RegKey key;
    if (reg.openKey(platform::kDriverKey, key) == platform::RegResult::ok) {
      if (auto v = reg.readDword(key, "IOBaseAddr")) ioBase = uint16_t(*v);
      if (auto v = reg.readDword(key, "IRQ")) irq = uint16_t(*v);
    }
  }
  Output* raw = o.get();
  platform::WindowPoster poster;
  if (setup.post) {
    poster = [post = setup.post](uint32_t, uint32_t message, uint32_t lparam) { post(message, lparam); };
  } else {
    poster = [raw](uint32_t, uint32_t, uint32_t lparam) {
      std::lock_guard lock(raw->mailboxMutex);
      if (raw->mailbox.size() < 1024) raw->mailbox.push_back(lparam);
    };
  }
  platform::PageWriter writer = [raw](const std::filesystem::path& path, const uint8_t* bits, uint32_t stride,
                                      uint32_t rows, bool msbFirst, bool pbm, std::string* err) {
    const PageImage page{bits, stride, rows, msbFirst ? BitOrder::msbFirst : BitOrder::lsbFirst};
    const bool ok = writePageImage(path.string(), pbm ? ImageFormat::pbm : ImageFormat::png, page, err);
    if (!ok) {
      std::lock_guard lock(raw->writeErrorMutex);
      raw->writeError = *err;
    }
    return ok;
  };
  o->driver = std::make_unique<platform::PrinterSim>(std::move(sim), ioBase, irq, std::move(poster), std::move(writer));
  if (setup.namePages) {
    o->files = std::make_shared<PageFiles>(setup.pageFiles);
    o->driver->setPageNamer([files = o->files](int, bool pbm) { return files->next(pbm); });
  }
  ip.output = std::move(o);
  Output& out = *raw;

  uint8_t reg[8];
  put32(reg, out.windowHandle);
  put32(reg + 4, platform::kMsgFrameBufferState);
  sendDriver(out, platform::kQvhRegisterWindow, reg, 8);
  put32(reg, setup.pcMajor);
  put32(reg + 4, setup.pcMinor);
  sendDriver(out, platform::kQvhSetPrinter, reg, 8);
  uint8_t hw[8] = {};
  sendDriver(out, platform::kQvhHardwareSettings, nullptr, 0, hw, 8);
  out.ioBase = uint16_t(hw[0] | hw[1] << 8);
  out.irq = uint16_t(hw[4] | hw[5] << 8);

  if (PageDevice* dev = deviceOf(ip)) {
    dev->model = model.resolutions;
    if (setup.selectDefaultResolution && dev->pagedict.type() == core::kDictType) {
      // Every job starts at the model's default resolution.
      const Resolution r = model.resolutions.defaultResolution;
      core::dictPut(ip, dev->pagedict, "dxres", core::makeInt(r.x));
      core::dictPut(ip, dev->pagedict, "dyres", core::makeInt(r.y));
      applyResolution(ip, r, false, true);
      ip.error = core::Error::none;
    }
  }
  if (model.family == 1 && model.model == 5 && debugFlag(ip, env::kDebugPageGeometry))
    messages(ip).write("Invalid PCMinor %d, assuming Rook\n", model.model);

  // Controller initialisation.
  resyncRegister2(out);
  out.shadow1 &= 0x7F;
  writeRegister(out, 1, out.shadow1);
  writeRegister(out, 2, uint8_t(out.shadow2 & 0xE6));
  out.shadow2 = uint8_t((out.shadow2 & 0xE6) | 0x80);
  writeRegister(out, 2, out.shadow2);
  if (model.printerType == 4) {
    waitHundredths(ip, 250);
    namespace type14 = platform::engine::type14;
    if (sendCommand(ip, type14::kTrayEquipment) && (out.lastResponse & 0x20)) sendCommand(ip, type14::kFeedFirst);
  }
  return true;
}

void jobSetup(Interp& ip, int jobType, bool fromChannel) {
  Output* o = startedOutput(ip);
  PageDevice* dev = deviceOf(ip);
  if (dev) dev->abortPages = false;
  setJobCancel(ip, false);
  displayText(ip, 32, 63);
  statusMessage(ip, 16);
  if (dev) {
    applyResolution(ip, dev->model.defaultResolution, false, true);
    ip.error = core::Error::none;
  }
  // A cancel of the last job's output is no cancel of this one.
  messages(ip).userAbort = false;
  if (o) {
    o->pagesLost = 0;
    {
      std::lock_guard lock(o->writeErrorMutex);
      o->writeError.clear();
    }
    if (o->files) o->files->startJob();
    o->languageMode = jobType == platform::kJobTypePostScript ? 1 : 2;
    o->targetName = jobType == platform::kJobTypePostScript ? "File.PS" : "FILE.PCL";
    if (fromChannel) o->targetName = "LPT" + std::to_string(std::clamp(config(ip).stdPort, 0, 2) + 1);
  }
  statusMessage(ip, 17);
  displayText(ip, 4, 60);
  if (dev) {
    dev->abortPages = false;
    const int type = config(ip).defaultPaperSize;
    dev->paperClass = paperClass(type >= 0 && type < kPageTypes ? type : 0);
  }
  setJobCancel(ip, false);
  if (o) o->trayState = 4;
}

PageFiles* pageFilesOf(Interp& ip) {
  Output* o = outputOf(ip);
  return o ? o->files.get() : nullptr;
}

std::string targetName(Interp& ip) {
  const Output* o = outputOf(ip);
  return o ? o->targetName : "FakeFile";
}

int languageMode(Interp& ip) {
  const Output* o = outputOf(ip);
  return o ? o->languageMode : 1;
}

void setPclMode(Interp& ip, bool on) {
  if (Output* o = outputOf(ip)) o->pclMode = on;
}

// ---- the frame buffer and completion ----

void frameBufferMessage(Interp& ip, uint32_t stateWord) {
  Output* o = outputOf(ip);
  if (!o) return;
  if (!validStateWord(stateWord)) {
    messages(ip).write("Frame buffer state %x ignored\n", stateWord);
    return;
  }
  o->stateWord = stateWord;
}

void handleCompletion(Interp& ip) {
  Output* o = outputOf(ip);
  if (!o || !(o->stateWord & (platform::kFbPrinted | platform::kFbFailed))) return;
  completeOnce(ip, *o);
}

void waitForFrameBuffer(Interp& ip) {
  using namespace platform;
  Output* o = outputOf(ip);
  if (!o) return;
  o->waitNeeded = false;
  for (int round = 0; round <= kMaxReprints; ++round) {
    if (!jobCancelled(ip)) {
      pumpMessages(ip);
      auto pending = [&] { return !(o->stateWord & (kFbPrinted | kFbFailed | kFbIdle)); };
      // Nothing in transit: no word is coming, whatever the last one said.
      if (pending() && !o->inTransit) o->stateWord = kFbIdle;
      if (pending()) {
        o->waitNeeded = true;
        if (!waitWhile(ip, kTransferLimit, pending)) {
          messages(ip).write("Frame buffer transfer timed out\n");
          o->stateWord = kFbFailed;
        }
      }
    }
    if (!completeOnce(ip, *o)) return;
  }
}

bool askPageTooBig(Interp& ip, size_t neededBytes) {
  if (messages(ip).ask(env::kQuestion, 40, env::kOkCancel, std::to_string(neededBytes)) != env::kAnswerCancel)
    return true;
  setJobAbort(ip);
  return false;
}

// ---- print page ----

bool printPage(Interp& ip, int copies) {
  PageDevice* dev = deviceOf(ip);
  if (!dev) return ip.raise(core::Error::undefined), false;
  if (dev->options.outputFolder.empty() && !outputOf(ip)) {
    // No output folder (the fuzzer, the benchmarks): pages are counted.
    const uint32_t allowed = core::takePages(ip, uint32_t(std::max(copies, 0)));
    dev->pagesPrinted = int(std::min<int64_t>(INT32_MAX, int64_t(dev->pagesPrinted) + allowed));
    dev->fitWarned = false;
    return true;
  }
  Output* op = startedOutput(ip);
  if (!op) return ip.raise(core::Error::ioerror), false;
  Output& o = *op;
  // The job's output was cancelled: its later pages are lost too.
  if (userAborted(ip)) return o.pagesLost += uint32_t(std::max(copies, 0)), true;
  traceFrameBuffer(ip, "h_printpage, frame buff addr = %x, size = %x\n", 0, uint32_t(dev->bitmap.bytesInUse()));
  if (jobAborted(ip)) return true;

  waitForFrameBuffer(ip);
  setJobCancel(ip, false);
  o.page.res = dev->resolution;
  o.page.trayState = o.trayState;
  o.page.paperSource = dev->paperSource;
  o.page.paperClass = dev->paperClass;
  o.page.pcl = o.languageMode == 2;
  o.bitmap = dev->bitmap.base;
  o.stride = dev->bitmap.stride();
  o.rows = dev->bitmap.rows;

  const env::Config& cfg = config(ip);
  if (!cfg.dumpFileName.empty() || !cfg.faxNumber.empty()) {
    bool ok;
    if (!cfg.dumpFileName.empty()) {
      ok = writePageDump(ip, cfg.dumpFileName, o.bitmap, o.stride, o.rows);
    } else {
      messages(ip).write("Setting up Fax job\n");
      messages(ip).ask(env::kQuestion, 42, env::kRetryCancel);
      ok = false;
    }
    if (!ok) pageFailedMessage(ip);
  } else {
    lockMemory(ip, o);
    for (int copy = 1; copy <= copies; ++copy) {
      if (copy > 1) waitForFrameBuffer(ip);
      if (jobCancelled(ip)) o.pagesLost += uint32_t(copies - copy + 1);
      if (jobCancelled(ip) || jobAborted(ip) || ip.engine.halted) break;
      if (core::checkLimits(ip)) break;        // the job's time, while copies go out
      if (core::takePages(ip, 1) == 0) break;  // the job's page limit
      if (!startSequence(ip, o, copy)) {
        pageFailedMessage(ip);
        break;
      }
    }
  }
  if (jobCancelled(ip)) {
    sendDriver(o, platform::kQvhEndTransfer);
    o.inTransit = false;
    unlockMemory(ip, o);
  }
  waitForFrameBuffer(ip);
  traceFrameBuffer(ip, "in free_all_framebuffer\n", 0, 0);
  if (o.stateWord & (platform::kFbPrinted | platform::kFbIdle))
    traceFrameBuffer(ip, "Freeing all FB: FBPtr = %x, FBSize = %x\n", 0, dev->frameBufferSize);
  waitWhile(ip, kTransferLimit, [&] { return (o.stateWord & platform::kFbRunning) != 0; });
  // The engine has let go of the bitmap in every case from here on.
  if (o.inTransit) sendDriver(o, platform::kQvhEndTransfer);
  o.inTransit = false;
  unlockMemory(ip, o);
  o.stateWord = platform::kFbIdle;
  setJobCancel(ip, false);
  dev->fitWarned = false;
  traceFrameBuffer(ip, "Next framebuffer addr = %x, FBSize = %x\n", 0, dev->frameBufferSize);
  return true;
}

}  // namespace device
