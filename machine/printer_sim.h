// The printer controller and engine behind the driver "\\.\qvh.vxd", simulated.
//
// The interpreter drives the printer only through sixteen device-I/O-control requests
// (register reads and writes, the command channel, the display, the page transfer, the
// parallel channel). This stand-in answers them from a small engine model: registers 0-2,
// command responses per printer type, trays and paper, the engine's resolution mode and a
// parallel port. A page transfer runs on a background thread: it reads the lent page bitmap
// in the bit order of the transfer mode, writes the printed page as an image into the output
// folder and posts window message 40009 with the new frame-buffer state word.
//
// Faults (paper out, cover open, paper jam, toner out, command time-outs, failed transfers,
// refused parallel packets) come from the simulation settings, ROOT/simulation.ini:
//
//   [Engine]                       [Faults]
//   Output=DIR   (default ROOT/output)   PaperOut=N       N status checks that report it
//   Format=png|pbm                      CoverOpen=N      (idem; on family 2 every read of
//                                                        the parallel status is a check)
//   TimeScale=percent of real time      PaperJam=N       (idem)
//     for the waits of the page output  TonerOut=N       (idem)
//     (default 0: a simulated clock,
//     waits take no real time)
//   Tray0=letter ... Tray4=a4           CommandTimeout=N the next N commands time out
//     (paper loaded, page type names)   FailedTransfer=N the next N pages fail
//                                       ChannelRefusal=N the next N packets are refused
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/channel_numbers.h"
#include "platform/root.h"

namespace platform {

inline constexpr std::string_view kQvhDeviceName = "\\\\.\\qvh.vxd";
inline constexpr std::string_view kSimulationFileName = "simulation.ini";

// Frame-buffer state word bits.
inline constexpr uint32_t kFbPrinted = 1, kFbFailed = 2, kFbRunning = 4, kFbIdle = 8;

// The driver's request codes.
enum QvhRequest : uint32_t {
  kQvhReadPort = 1,
  kQvhWritePort = 2,
  kQvhRegisterWindow = 3,
  kQvhStartTransfer = 4,
  kQvhSendCommand = 5,
  kQvhCommandState = 6,
  kQvhSelectDisplay = 7,
  kQvhDisplayText = 8,
  kQvhEndTransfer = 9,
  kQvhPreparePage = 10,
  kQvhHardwareSettings = 11,
  kQvhSetPrinter = 12,
  kQvhParallelStatus = 13,
  kQvhParallelCode = 14,
  kQvhParallelData = 15,
  kQvhRawTransfer = 16,
};

// Transfer modes of the page block.
inline constexpr uint8_t kTransferLsbFirst = 128, kTransferMsbFirst = 144;
inline constexpr size_t kPageBlockSize = 60;
inline constexpr size_t kParallelPacketSize = 134;  // u16 length, u16 channel word, 130 data bytes

struct SimFaults {
  int paperOut = 0, coverOpen = 0, paperJam = 0, tonerOut = 0;  // status checks
  int commandTimeouts = 0;                                      // commands
  int failedTransfers = 0;                                      // pages
  int channelRefusals = 0;                                      // parallel packets
};

struct SimSettings {
  std::filesystem::path outputFolder;           // where printed pages go; empty: counted only
  bool pbm = false;                             // PBM images instead of PNG
  int timeScale = 0;                            // percent of real time the page output's waits take (0: simulated)
  std::array<int, 5> trayPaper{0, 2, 0, 0, 0};  // page type loaded in trays 0..4 (-1: empty)
  // Where the machine model (machine.ini) fits the controller card; the card's registers
  // answer only at that base, other reads float (0xFF).
  bool cardFitted = true;
  uint16_t cardIoBase = 0x140;
  SimFaults faults;
};

// Reads ROOT/simulation.ini; missing keys keep their defaults (output folder ROOT/output).
// The card's place comes from the machine model (platform/machine.h).
SimSettings readSimSettings(const Root& root);

// Posts (window handle, message, long parameter) to a window; called from the transfer
// thread as well as the caller's.
using WindowPoster = std::function<void(uint32_t window, uint32_t message, uint32_t lparam)>;
// Writes one printed page (rows top first, 1 = black) as an image file; the image writer of
// the page output, handed in so that this layer needs no image library.
using PageWriter = std::function<bool(const std::filesystem::path& path, const uint8_t* bits, uint32_t stride,
                                      uint32_t rows, bool msbFirst, bool pbm, std::string* error)>;

// The file a printed page goes to, by its number in print order (from 1): an empty path
// prints the page without writing it. Called on the transfer thread. Without a namer the
// page is "page-NNNN.png" (or .pbm) in the output folder.
using PageNamer = std::function<std::filesystem::path(int number, bool pbm)>;

class PrinterSim {
 public:
  PrinterSim(SimSettings settings, uint16_t ioBase, uint16_t irq, WindowPoster poster, PageWriter writer);
  ~PrinterSim();  // ends a running transfer
  PrinterSim(const PrinterSim&) = delete;
  PrinterSim& operator=(const PrinterSim&) = delete;

  // DeviceIoControl. False for an unknown request or buffers too small for it.
  bool ioControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                 uint32_t* returned = nullptr);

  // The memory control of the bitmap: the page block's addresses are offsets into the
  // region locked last (a 32-bit field holds no pointer of this machine). Unlocking ends a
  // running transfer first, so the engine never reads memory it was not lent.
  void lockMemory(const uint8_t* base, size_t size);
  void unlockMemory();

  // What the engine did, one line per event ("cmd 0x01 -> 0x00", "page 1 800x300", ...);
  // the last 4096 lines are kept.
  std::vector<std::string> events() const;
  int pagesPrinted() const;
  std::string displayText(int selector) const;  // printer type 5 display, by selector slot
  std::filesystem::path outputFolder() const { return settings_.outputFolder; }
  void setOutputFolder(std::filesystem::path folder, bool pbm);
  void setPageNamer(PageNamer namer);
  const SimSettings& settings() const { return settings_; }
  bool highMode() const;  // the engine's resolution mode (printer type 1)
  // True from the start of a page transfer until its state word has been posted.
  bool transferActive() const;
  // Waits until no transfer is active, at most max; true when none is.
  bool waitTransferDone(std::chrono::milliseconds max) const;

 private:
  struct PageBlock {
    uint32_t address = 0, bytes = 0, rows = 0, wordsPerRow = 0;
    uint8_t mode = kTransferLsbFirst;
    uint16_t xres = 0, yres = 0;
  };

  void log(std::string line);  // mutex held
  uint8_t readRegister(uint16_t port);
  void writeRegister(uint16_t port, uint8_t value);
  uint8_t command(uint8_t c);
  uint8_t statusBitsTypes14(uint8_t c);
  uint8_t statusBitsType5(uint8_t c);
  bool takeCheck(int& fault);
  uint8_t trayCode(int tray) const;
  uint8_t parallelStatus();
  void startTransfer();
  void joinTransfer();  // mutex not held
  void transfer(PageBlock block, bool fail);
  void postState(uint32_t state);
  void parallelData(const uint8_t* in, uint32_t inSize, uint16_t* channelWord);
  void rawTransferEdge();

  SimSettings settings_;
  uint16_t ioBase_, irq_;
  WindowPoster poster_;
  PageWriter writer_;
  PageNamer namer_;

  mutable std::mutex mutex_;
  std::deque<std::string> events_;
  uint32_t major_ = 1, minor_ = 3;  // request 12
  int printerType_ = 1;
  uint8_t reg_[3]{0, 0, 0x80};  // last values written
  bool highMode_ = true;        // printer type 1: 800 x 300 class mode
  bool restartSeen_ = false;    // register 0 was read while register 2 bit 0x80 was off
  uint8_t commandState_ = 1, response_ = 0;
  int parameterFor_ = 0;  // kPaperSize or kDkterntd: the next command byte is its value
  uint8_t sizeCode_ = 8;  // model 9: the size set by kPaperSize, echoed by kTray0Paper
  std::array<std::string, 256> display_{};
  int displaySelector_ = 0;
  uint32_t window_ = 0, message_ = 0;  // request 3
  bool windowRegistered_ = false;
  const uint8_t* lent_ = nullptr;
  size_t lentSize_ = 0;
  bool pageReady_ = false;
  PageBlock page_{};
  int pages_ = 0;
  std::thread transferThread_;
  bool transferRunning_ = false;  // the engine reports a page in progress
  bool transferActive_ = false;   // until the state word has been posted
  mutable std::condition_variable transferDone_;
  bool stopTransfer_ = false;
  bool rawOpen_ = false;
  int rawJobs_ = 0;
  std::filesystem::path rawFile_;
};

}  // namespace platform
