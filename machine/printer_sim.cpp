/*
 * Simulates the printer controller and engine that answer the driver's device I/O control
 * requests, with settings taken from simulation.ini and the card's place from the machine model.
 * ioControl dispatches each request. Requests 4 and 9 are handled outside the mutex because they
 * join the transfer thread. Every other request runs under the mutex and reaches the register,
 * command, display, page-block and parallel handlers. A page goes through lockMemory, then request
 * 10 to check and store the block, then request 4 to start transfer() on a thread. That thread
 * writes the image from the lent memory, counts the page and posts the state word. Fault counters
 * in settings_ are consumed as status checks report them.
 */
#include "machine/printer_sim.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "machine/machine.h"
#include "platform/engine_commands.h"
#include "platform/ini.h"

namespace platform {

namespace {

// The event log holds at most this many lines; log drops the oldest once it grows past it.
constexpr size_t kEventsKept = 4096;

// Little-endian field readers and writers for the request buffers; bytes 0x40 0x01 read as 0x0140.
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// At least two hex digits: 10 gives "0x0a", 0x140 gives "0x140".
std::string hex(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%02x", v);
  return b;
}

// Page types the tray settings may name; a number 0..23 is taken as it is, -1 or "none" is
// an empty tray.
int trayPageType(const std::string& text, int fallback) {
  // Matching is case-insensitive because the text is lowered first, so "A4" gives 2 and "Tabloid"
  // gives 7.
  static const std::pair<std::string_view, int> names[] = {
      {"letter", 0}, {"a4", 2}, {"b5", 4},         {"legal", 6},          {"tabloid", 7}, {"11x17", 7},
      {"a3", 8},     {"b4", 9}, {"executive", 16}, {"executivesize", 16}, {"a5", 18},     {"none", -1}};
  std::string lower;
  for (char c : text) lower += char(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [name, type] : names)
    if (lower == name) return type;
  // The number must fill the whole text and lie in -1..23: "7" gives 7, while "30", "7x" and ""
  // give the fallback. Callers pass the tray's current value as the fallback, so a bad entry keeps
  // the default.
  char* end = nullptr;
  long v = std::strtol(lower.c_str(), &end, 10);
  if (!lower.empty() && end && *end == 0 && v >= -1 && v <= 23) return int(v);
  return fallback;
}

// A missing key, or text that does not begin with a number, gives the fallback. Trailing text is
// ignored and the value is clamped, so "5abc" gives 5 and "-3" with low 0 gives 0.
int countValue(const IniDocument& doc, std::string_view section, std::string_view key, int fallback, int low,
               int high) {
  auto v = doc.get(section, key);
  if (!v) return fallback;
  char* end = nullptr;
  long n = std::strtol(v->c_str(), &end, 10);
  if (end == v->c_str()) return fallback;
  return int(std::clamp<long>(n, low, high));
}

}  // namespace

SimSettings readSimSettings(const Root& root) {
  SimSettings s;
  s.outputFolder = root.dir / "output";
  std::string why;
  // The machine model is applied first; if it cannot be read, the card keeps its defaults (fitted
  // at 0x140) and the reason goes to stderr.
  if (auto machine = readMachine(root, &why)) {
    s.cardFitted = machine->card;
    s.cardIoBase = machine->cardIoBase;
  } else {
    std::fprintf(stderr, "qvh: %s; the default machine is used\n", why.c_str());
  }
  // A missing or unparsable simulation.ini keeps every default below, but the card values from the
  // machine model still hold.
  std::ifstream in(root.dir / std::string(kSimulationFileName), std::ios::binary);
  if (!in) return s;
  std::stringstream text;
  text << in.rdbuf();
  IniDocument doc;
  std::string error;
  if (!IniDocument::parse(text.str(), kSimulationFileName, doc, &error)) {
    std::fprintf(stderr, "qvh: %s; the simulation settings are not used\n", error.c_str());
    return s;
  }
  if (auto v = doc.get("Engine", "Output"); v && !v->empty()) {
    std::filesystem::path p(*v);
    // A relative Output is taken from the root: "pages" gives ROOT/pages.
    s.outputFolder = p.is_absolute() ? p : root.dir / p;
  }
  // Only "pbm" or "PBM" selects PBM; any other present value selects PNG.
  if (auto v = doc.get("Engine", "Format")) s.pbm = *v == "pbm" || *v == "PBM";
  s.timeScale = countValue(doc, "Engine", "TimeScale", 0, 0, 1000);
  // Keys Tray0 to Tray4, one per slot of trayPaper.
  for (size_t t = 0; t < s.trayPaper.size(); ++t)
    if (auto v = doc.get("Engine", "Tray" + std::to_string(t))) s.trayPaper[t] = trayPageType(*v, s.trayPaper[t]);
  // Each fault count is clamped to 0..1000000, so the decrementing checks never start from a
  // negative count.
  constexpr int kMax = 1000000;
  s.faults.paperOut = countValue(doc, "Faults", "PaperOut", 0, 0, kMax);
  s.faults.coverOpen = countValue(doc, "Faults", "CoverOpen", 0, 0, kMax);
  s.faults.paperJam = countValue(doc, "Faults", "PaperJam", 0, 0, kMax);
  s.faults.tonerOut = countValue(doc, "Faults", "TonerOut", 0, 0, kMax);
  s.faults.commandTimeouts = countValue(doc, "Faults", "CommandTimeout", 0, 0, kMax);
  s.faults.failedTransfers = countValue(doc, "Faults", "FailedTransfer", 0, 0, kMax);
  s.faults.channelRefusals = countValue(doc, "Faults", "ChannelRefusal", 0, 0, kMax);
  return s;
}

PrinterSim::PrinterSim(SimSettings settings, uint16_t ioBase, uint16_t irq, WindowPoster poster, PageWriter writer)
    : settings_(std::move(settings)),
      ioBase_(ioBase),
      irq_(irq),
      poster_(std::move(poster)),
      writer_(std::move(writer)) {}

// Joining here keeps the transfer thread from touching this object after it is destroyed.
PrinterSim::~PrinterSim() { joinTransfer(); }

void PrinterSim::log(std::string line) {
  events_.push_back(std::move(line));
  if (events_.size() > kEventsKept) events_.pop_front();
}

std::vector<std::string> PrinterSim::events() const {
  std::lock_guard lock(mutex_);
  return {events_.begin(), events_.end()};
}

int PrinterSim::pagesPrinted() const {
  std::lock_guard lock(mutex_);
  return pages_;
}

std::string PrinterSim::displayText(int selector) const {
  std::lock_guard lock(mutex_);
  // Masking to 0..255 lets any int index the 256 slots; selector 0x1FF reads slot 0xFF.
  return display_[size_t(selector & 0xFF)];
}

bool PrinterSim::highMode() const {
  std::lock_guard lock(mutex_);
  return highMode_;
}

bool PrinterSim::transferActive() const {
  std::lock_guard lock(mutex_);
  return transferActive_;
}

// Returns true at once when no transfer is active, and false when max passes with one still
// active.
bool PrinterSim::waitTransferDone(std::chrono::milliseconds max) const {
  std::unique_lock lock(mutex_);
  return transferDone_.wait_for(lock, max, [this] { return !transferActive_; });
}

void PrinterSim::setOutputFolder(std::filesystem::path folder, bool pbm) {
  std::lock_guard lock(mutex_);
  settings_.outputFolder = std::move(folder);
  settings_.pbm = pbm;
}

void PrinterSim::setPageNamer(PageNamer namer) {
  std::lock_guard lock(mutex_);
  namer_ = std::move(namer);
}

// Joining first lets a running transfer finish on the old region before lent_ changes. A null base
// gives size 0, which makes request 10 refuse every block.
void PrinterSim::lockMemory(const uint8_t* base, size_t size) {
  joinTransfer();
  std::lock_guard lock(mutex_);
  lent_ = base;
  lentSize_ = base ? size : 0;
}

// Dropping the prepared page means a later start logs and returns instead of transferring from a
// region no longer lent.
void PrinterSim::unlockMemory() {
  joinTransfer();
  std::lock_guard lock(mutex_);
  lent_ = nullptr;
  lentSize_ = 0;
  pageReady_ = false;
}

// Each report consumes one from the counter: PaperOut=2 reports on the first two checks and not on
// the third.
bool PrinterSim::takeCheck(int& fault) {
  if (fault <= 0) return false;
  --fault;
  return true;
}

// Register 0: bit 0x01 the engine is on line (follows register 2 bit 0x80), bit 0x08 the
// engine has a condition to report, bit 0x80 the high resolution mode.
uint8_t PrinterSim::readRegister(uint16_t port) {
  // The card answers only if it is fitted at the base the driver was given; otherwise, and for
  // offsets above 2, the read floats at 0xFF.
  if (!settings_.cardFitted || settings_.cardIoBase != ioBase_) return 0xFF;  // no card there
  const int r = int(port) - int(ioBase_);
  if (r == 1 || r == 2) return reg_[r];
  if (r != 0) return 0xFF;
  const SimFaults& f = settings_.faults;
  uint8_t v = 0;
  // Reading register 0 while register 2 bit 0x80 is clear is the off-line report that
  // writeRegister needs before it treats the rising edge as a restart.
  if (reg_[2] & 0x80)
    v |= 0x01;
  else
    restartSeen_ = true;
  // The condition bit only tests whether any counter remains; it consumes none.
  if (f.paperOut || f.coverOpen || f.paperJam || f.tonerOut) v |= 0x08;
  if (highMode_) v |= 0x80;
  return v;
}

void PrinterSim::writeRegister(uint16_t port, uint8_t value) {
  const int r = int(port) - int(ioBase_);
  // Only base+0 to base+2 are stored; any other port is just logged.
  if (r < 0 || r > 2) {
    log("write to unknown port " + hex(port));
    return;
  }
  const uint8_t old = reg_[r];
  reg_[r] = value;
  // Taking register 2 bit 0x80 away until the engine reports itself off line, and back,
  // restarts the engine; a printer of type 1 then takes the resolution mode of bit 0x04
  // (clear: high). A pulse nobody waited out (the controller's initialisation) does not.
  if (r == 2 && (old & 0x80) && !(value & 0x80)) restartSeen_ = false;
  // Example for type 1: write 0x00 after 0x80, read register 0 (restartSeen_ becomes true), then
  // write 0x84. Bit 0x04 is set, so the mode becomes 300. Every rising edge is logged as a
  // restart.
  if (r == 2 && !(old & 0x80) && (value & 0x80)) {
    if (printerType_ == 1 && restartSeen_) {
      const bool high = !(value & 0x04);
      if (high != highMode_) log(high ? "mode high" : "mode 300");
      highMode_ = high;
    }
    log("engine restart");
  }
}

// The tray index is clamped to 0..4 and an empty tray gives 0. Otherwise the code is shifted left
// one bit: on type 5, type 8 gives 16 << 1 = 0x20; on other types, type 2 gives 1 << 1 = 0x02.
uint8_t PrinterSim::trayCode(int tray) const {
  const int type = settings_.trayPaper[size_t(std::clamp(tray, 0, 4))];
  if (type < 0) return 0;
  int code;
  if (printerType_ == 5) {
    switch (type) {
      case 8: code = 16; break;
      case 2: code = 1; break;
      case 12: code = 4; break;
      case 7: code = 11; break;
      case 6: code = 12; break;
      case 10: code = 15; break;
      default: code = 2; break;  // letter and every other size
    }
  } else {
    switch (type) {
      case 2: code = 1; break;
      case 4: code = 9; break;
      case 6: code = 12; break;
      case 16: code = 13; break;
      default: code = 2; break;
    }
  }
  return uint8_t(code << 1);
}

// Bit 0x02 of the status byte means a condition is pending and bit 0x20 means a transfer is
// running. One condition query may consume up to three counters. On model 9, tray 0 echoes the
// size last set through kPaperSize (8 until then).
uint8_t PrinterSim::statusBitsTypes14(uint8_t c) {
  SimFaults& f = settings_.faults;
  const bool condition = f.paperOut || f.coverOpen || f.paperJam || f.tonerOut;
  namespace type14 = platform::engine::type14;
  switch (c) {
    case type14::kStatus: return uint8_t((condition ? 0x02 : 0) | (transferRunning_ ? 0x20 : 0));
    case type14::kCondition: {
      uint8_t v = 0;
      if (takeCheck(f.coverOpen)) v |= 0x04;
      if (takeCheck(f.paperOut)) v |= 0x10;
      if (takeCheck(f.paperJam)) v |= 0x40;
      return v;
    }
    case type14::kConsumables: return takeCheck(f.tonerOut) ? 0x10 : 0;
    case type14::kTrayEquipment: return 0x40;  // the optional tray is fitted
    case type14::kTray0Paper:
      if (minor_ == 9) return sizeCode_;
      return trayCode(0);
    case type14::kTray1Paper: return trayCode(1);
    case type14::kTray3Paper: return trayCode(3);
    default: return 0;
  }
}

// Unlike the other types, status bit 0x08 is set while no transfer runs. A jam shows in the
// condition byte without being consumed; only kService consumes it.
uint8_t PrinterSim::statusBitsType5(uint8_t c) {
  SimFaults& f = settings_.faults;
  const bool condition = f.paperOut || f.coverOpen || f.paperJam || f.tonerOut;
  namespace type5 = platform::engine::type5;
  switch (c) {
    case type5::kStatus: return uint8_t((condition ? 0x40 : 0) | (transferRunning_ ? 0 : 0x08));
    case type5::kCondition: {
      uint8_t v = 0;
      if (takeCheck(f.coverOpen)) v |= 0x04;
      if (takeCheck(f.paperOut)) v |= 0x08;
      if (f.paperJam) v |= 0x10;
      return v;
    }
    case type5::kService: return takeCheck(f.paperJam) ? 0x08 : 0;
    case type5::kConsumables: return takeCheck(f.tonerOut) ? 0x02 : 0;
    case type5::kTrayEquipment: return 0x06;  // optional and multi-purpose trays fitted
    case type5::kTray0Paper: return trayCode(0);
    case type5::kTray1Paper: return trayCode(1);
    default: return 0;
  }
}

// A timed-out command consumes its counter, sets state 2 and returns 0. It leaves parameterFor_ as
// it is, so a pending parameter still takes the next byte that does not time out.
uint8_t PrinterSim::command(uint8_t c) {
  if (settings_.faults.commandTimeouts > 0) {
    --settings_.faults.commandTimeouts;
    commandState_ = 2;
    log("cmd " + hex(c) + " timed out");
    return 0;
  }
  uint8_t response = 0;
  // The byte after kPaperSize or kDkterntd is that command's parameter, not a command; only a
  // kPaperSize value is kept, in sizeCode_.
  if (parameterFor_ != 0) {
    if (parameterFor_ == platform::engine::type14::kPaperSize) sizeCode_ = c;
    log("param " + std::to_string(parameterFor_) + " " + std::to_string(c));
    parameterFor_ = 0;
  } else {
    if (c == platform::engine::type14::kPaperSize || c == platform::engine::type14::kDkterntd) parameterFor_ = c;
    response = printerType_ == 5 ? statusBitsType5(c) : statusBitsTypes14(c);
    log("cmd " + std::to_string(c) + " -> " + hex(response));
  }
  commandState_ = 1;
  return response;
}

// The parallel status byte: bit 7 ready for a code, bit 0x10 on line, bit 0x20 paper out.
uint8_t PrinterSim::parallelStatus() {
  SimFaults& f = settings_.faults;
  uint8_t v = 0x90;
  if (takeCheck(f.paperOut)) v |= 0x20;
  const bool a = takeCheck(f.coverOpen), b = takeCheck(f.paperJam), c = takeCheck(f.tonerOut);
  if (a || b || c) v &= uint8_t(~0x10);
  return v;
}

// Window and message are copied under the lock and the poster runs without it. Nothing is posted
// before request 3 has registered a window.
void PrinterSim::postState(uint32_t state) {
  uint32_t window, message;
  {
    std::lock_guard lock(mutex_);
    if (!windowRegistered_ || !poster_) return;
    window = window_;
    message = message_;
  }
  poster_(window, message, state);
}

// The thread is moved out under the lock and joined without it, because transfer() takes the mutex
// itself and would otherwise never finish. Afterwards the flags are cleared and waiters are woken.
void PrinterSim::joinTransfer() {
  std::thread t;
  {
    std::lock_guard lock(mutex_);
    if (!transferThread_.joinable()) return;
    stopTransfer_ = true;
    t = std::move(transferThread_);
  }
  t.join();
  std::lock_guard lock(mutex_);
  stopTransfer_ = false;
  transferRunning_ = false;
  transferActive_ = false;
  transferDone_.notify_all();
}

// Runs on the transfer thread. The settings are copied under the lock, and the page number is
// pages_ + 1. A namer takes precedence over the output folder.
void PrinterSim::transfer(PageBlock block, bool fail) {
  std::string error;
  bool ok = !fail;
  std::filesystem::path folder;
  bool pbm;
  int number;
  PageNamer namer;
  {
    std::lock_guard lock(mutex_);
    folder = settings_.outputFolder;
    pbm = settings_.pbm;
    number = pages_ + 1;
    namer = namer_;
  }
  std::filesystem::path file;
  if (!ok) {
    // A failed transfer prints nothing: the page takes no name.
  } else if (namer) {
    file = namer(number, pbm);
  } else if (!folder.empty()) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%04d.%s", number, pbm ? "pbm" : "png");
    file = folder / name;
  }
  // With no file name or no writer the page still counts as printed. The stride is wordsPerRow * 2
  // bytes.
  if (ok && !file.empty() && writer_) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    // The lent memory stays valid until the transfer is joined (end or unlock).
    ok = writer_(file, lent_ + block.address, block.wordsPerRow * 2u, block.rows, block.mode == kTransferMsbFirst, pbm,
                 &error);
  }
  {
    std::lock_guard lock(mutex_);
    if (ok) {
      ++pages_;
      log("page " + std::to_string(pages_) + " " + std::to_string(block.xres) + "x" + std::to_string(block.yres) + " " +
          std::to_string(block.wordsPerRow * 16) + "x" + std::to_string(block.rows) +
          (block.mode == kTransferMsbFirst ? " msb" : " lsb"));
    } else {
      log("page failed" + (error.empty() ? std::string() : ": " + error));
    }
    // transferRunning_ is cleared before the state is posted and transferActive_ only after, so
    // waitTransferDone returns once the state word has gone out.
    transferRunning_ = false;
  }
  postState(ok ? kFbPrinted : kFbFailed);
  std::lock_guard lock(mutex_);
  transferActive_ = false;
  transferDone_.notify_all();
}

// Each prepared block prints once, because pageReady_ is consumed here. Whether the page fails is
// decided now, from the FailedTransfer counter.
void PrinterSim::startTransfer() {
  joinTransfer();
  PageBlock block;
  bool fail;
  {
    std::lock_guard lock(mutex_);
    if (!pageReady_ || !lent_) {
      log("transfer without a prepared page");
      return;
    }
    block = page_;
    pageReady_ = false;
    fail = settings_.faults.failedTransfers > 0;
    if (fail) --settings_.faults.failedTransfers;
    transferRunning_ = true;
    transferActive_ = true;
    log("transfer");
  }
  postState(kFbRunning);
  std::lock_guard lock(mutex_);
  // The thread is stored under the lock so that a concurrent joinTransfer finds it.
  transferThread_ = std::thread([this, block, fail] { transfer(block, fail); });
}

// The length is the smallest of the packet's length field, 130, and the bytes after the 4-byte
// header; a length of 200 in a 134-byte buffer gives 130. A refused packet sets 0xFFFF and writes
// nothing. Outside a request-16 job, the first packet opens a new file and later ones append to
// it.
void PrinterSim::parallelData(const uint8_t* in, uint32_t inSize, uint16_t* channelWord) {
  const uint32_t length = std::min<uint32_t>({get16(in), 130u, inSize - 4});
  if (settings_.faults.channelRefusals > 0) {
    --settings_.faults.channelRefusals;
    *channelWord = 0xFFFF;
    log("packet refused");
    return;
  }
  if (rawFile_.empty()) {
    ++rawJobs_;
    char name[40];
    std::snprintf(name, sizeof name, "passthrough-%04d.pcl", rawJobs_);
    rawFile_ = settings_.outputFolder.empty() ? std::filesystem::path() : settings_.outputFolder / name;
  }
  if (!rawFile_.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(rawFile_.parent_path(), ec);
    std::ofstream out(rawFile_, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(in + 4), std::streamsize(length));
  }
  *channelWord = 0;
  log("packet " + std::to_string(length));
}

// Request 16 comes before and after a raw transfer: the first opens a new job file, the
// second closes it.
void PrinterSim::rawTransferEdge() {
  // Opening truncates the numbered file so the job starts empty. The job number is shared with the
  // files parallelData opens.
  if (!rawOpen_) {
    rawOpen_ = true;
    ++rawJobs_;
    char name[40];
    std::snprintf(name, sizeof name, "passthrough-%04d.pcl", rawJobs_);
    rawFile_ = settings_.outputFolder.empty() ? std::filesystem::path() : settings_.outputFolder / name;
    if (!rawFile_.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(settings_.outputFolder, ec);
      std::ofstream out(rawFile_, std::ios::binary | std::ios::trunc);
    }
    log("raw begin");
  } else {
    rawOpen_ = false;
    rawFile_.clear();
    log("raw end");
  }
}

// Both handlers called here and log rely on the mutex. need(i, o) asks for at least i input and o
// output bytes, where 0 means no buffer is needed. A failed check returns false and leaves
// *returned untouched.
bool PrinterSim::ioControl(uint32_t code, const void* inPtr, uint32_t inSize, void* outPtr, uint32_t outSize,
                           uint32_t* returned) {
  const auto* in = static_cast<const uint8_t*>(inPtr);
  auto* out = static_cast<uint8_t*>(outPtr);
  uint32_t written = 0;
  auto need = [&](uint32_t i, uint32_t o) {
    return (i == 0 || (in && inSize >= i)) && (o == 0 || (out && outSize >= o));
  };
  if (code == kQvhStartTransfer) {
    startTransfer();
  } else if (code == kQvhEndTransfer) {
    joinTransfer();
    std::lock_guard lock(mutex_);
    pageReady_ = false;
    log("end transfer");
  } else {
    std::lock_guard lock(mutex_);
    switch (code) {
      case kQvhReadPort:
        if (!need(2, 1)) return false;
        out[0] = readRegister(get16(in));
        written = 1;
        break;
      case kQvhWritePort:
        if (!need(8, 0)) return false;
        writeRegister(uint16_t(get32(in)), uint8_t(get32(in + 4)));
        break;
      case kQvhRegisterWindow:
        if (!need(8, 0)) return false;
        window_ = get32(in);
        message_ = get32(in + 4);
        windowRegistered_ = true;
        break;
      case kQvhSendCommand:
        if (!need(1, 0)) return false;
        response_ = command(in[0]);
        break;
      case kQvhCommandState:
        if (!need(0, 8)) return false;
        std::memset(out, 0, 8);
        out[0] = commandState_;
        out[4] = response_;
        written = 8;
        break;
      case kQvhSelectDisplay:
        if (!need(1, 0)) return false;
        // Selector 255 resets the command channel instead of choosing a slot; the 4-byte output
        // buffer is optional.
        if (in[0] == 255) {
          commandState_ = 1;
          response_ = 0;
          parameterFor_ = 0;
          log("channel reset");
        } else {
          displaySelector_ = in[0];
        }
        if (out && outSize >= 4) std::memset(out, 0, 4), written = 4;
        break;
      case kQvhDisplayText: {
        // Up to 255 bytes are taken as they are, zeros included, into the selected slot.
        std::string text(reinterpret_cast<const char*>(in), in ? std::min<uint32_t>(inSize, 255) : 0);
        display_[size_t(displaySelector_)] = text;
        log("display " + std::to_string(displaySelector_) + " " + text);
        if (out && outSize >= 4) std::memset(out, 0, 4), written = 4;
        break;
      }
      case kQvhPreparePage: {
        // The 60-byte block is read at offsets 2, 10, 16, 20, 28, 50 and 52. It is accepted only
        // if wordsPerRow * 2 * rows fits both its byte count and the lent region from address. For
        // example, 100 words by 3300 rows uses 660000 bytes. A refusal also drops an earlier
        // prepared page.
        if (!need(uint32_t(kPageBlockSize), 2)) return false;
        PageBlock b;
        b.address = get32(in + 2);
        b.bytes = get32(in + 10);
        b.wordsPerRow = get16(in + 16);
        b.rows = get16(in + 20);
        b.mode = in[28];
        b.xres = get16(in + 50);
        b.yres = get16(in + 52);
        const uint64_t used = uint64_t(b.wordsPerRow) * 2 * b.rows;
        const bool ok = lent_ && b.wordsPerRow > 0 && b.rows > 0 && used <= b.bytes &&
                        uint64_t(b.address) + used <= lentSize_ &&
                        (b.mode == kTransferLsbFirst || b.mode == kTransferMsbFirst);
        if (ok) page_ = b;
        pageReady_ = ok;
        log(std::string("page block ") + (ok ? "accepted" : "refused"));
        put16(out, ok ? 1 : 0);
        written = 2;
        break;
      }
      case kQvhHardwareSettings:
        if (!need(0, 8)) return false;
        std::memset(out, 0, 8);
        // Output layout: base in bytes 0-1, IRQ in bytes 4-5, the rest zero.
        put16(out, ioBase_);
        put16(out + 4, irq_);
        written = 8;
        break;
      case kQvhSetPrinter: {
        if (!need(8, 0)) return false;
        major_ = get32(in);
        minor_ = get32(in + 4);
        // Major 2 is always type 3. Otherwise minor picks the type: 1.4 gives 5, 1.2 gives 4, and
        // a minor of 10 or more gives 0, which is answered like types 1-4.
        static const int types[10] = {0, 1, 4, 1, 5, 1, 0, 0, 0, 1};
        printerType_ = major_ == 2 ? 3 : minor_ < 10 ? types[minor_] : 0;
        // The engine comes up in the mode of the model's default resolution.
        highMode_ = major_ == 1 && minor_ != 3;
        log("printer " + std::to_string(major_) + "." + std::to_string(minor_));
        break;
      }
      case kQvhParallelStatus:
        if (!need(0, 1)) return false;
        out[0] = parallelStatus();
        written = 1;
        break;
      case kQvhParallelCode:
        // The code byte is only logged; the answer is always 0.
        if (!need(1, 4)) return false;
        put32(out, 0);
        log("lpt code " + hex(in[0]));
        written = 4;
        break;
      case kQvhParallelData: {
        if (!need(4, 2)) return false;
        uint16_t word = 0;
        parallelData(in, inSize, &word);
        put16(out, word);
        written = 2;
        break;
      }
      case kQvhRawTransfer:
        if (!need(4, 0)) return false;
        // Each call toggles between opening and closing a passthrough job.
        rawTransferEdge();
        break;
      default: return false;
    }
  }
  // The count of bytes written to out: 0 for requests without output.
  if (returned) *returned = written;
  return true;
}

}  // namespace platform
