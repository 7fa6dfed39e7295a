// The page output's state record and its driver calls, shared by page
// output, printer status, pass-through and page dump (not by others).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/interp.h"
#include "device/output.h"
#include "machine/printer_sim.h"

namespace env {
struct Config;
class Messages;
}  // namespace env

namespace device {

// The page parameters, copied when the output of a page starts so that the
// job's later changes do not touch the page in transit.
struct PageParams {
  Resolution res{300, 300};
  int trayState = 4;
  int paperSource = 0;
  int paperClass = 0;
  bool pcl = false;
};

struct Output {
  ~Output();  // stops the driver's thread before the queue it posts to goes

  ModelInfo model;                               // from PCMajor and PCMinor at start-up
  std::unique_ptr<platform::PrinterSim> driver;  // the handle of "\\.\qvh.vxd"
  uint16_t ioBase = 0, irq = 0;                  // request 11
  uint8_t shadow1 = 0, shadow2 = 0;              // registers 1 and 2 as last written
  uint8_t shadow0 = 0;                           // what "write register 0 with its shadow" writes
  uint32_t stateWord = platform::kFbIdle;        // only ever set from message 40009 (and reset to 8)
  bool waitNeeded = false;                       // the last frame-buffer wait had to wait
  bool inTransit = false;                        // a transfer was started and has not completed
  bool memoryLocked = false;
  int trayState = 4;     // 0..5, 4 automatic
  int languageMode = 1;  // 1 PostScript, 2 PCL
  std::string targetName = "FakeFile";
  bool pclMode = false;             // set while a PCL job runs
  int pclModeSent = -1;             // last value told to the engine (-1: none yet)
  PageParams page;                  // the page in transit
  const uint8_t* bitmap = nullptr;  // its bitmap
  uint32_t stride = 0, rows = 0;
  uint8_t lastResponse = 0;  // the engine's answer to the last command
  bool optionalTray = false, multiPurposeTray = false, flagA = false, flagB = false;
  int timeScale = 0;                 // percent of real time the waits take (0: simulated clock)
  uint32_t simClock = 0;             // the simulated clock, in hundredths
  uint32_t windowHandle = 1;         // what request 3 registers
  std::shared_ptr<PageFiles> files;  // names the engine's pages (may be null)

  // Pages of the running job that were not written (a failed page given
  // up, and the pages the job printed after its output was cancelled), and
  // why the last page write failed; the engine's thread writes the reason.
  uint32_t pagesLost = 0;
  std::mutex writeErrorMutex;
  std::string writeError;

  // Where 40009 goes when the host has no window of its own.
  std::mutex mailboxMutex;
  std::deque<uint32_t> mailbox;
  std::function<void()> hostPump;
};

// The job side's settings and messages.
env::Config& config(core::Interp& ip);
env::Messages& messages(core::Interp& ip);
bool debugFlag(core::Interp& ip, int flag);  // the configuration's debug flags
bool jobCancelled(core::Interp& ip);         // the job cancel flag
void setJobCancel(core::Interp& ip, bool on);
bool userAborted(core::Interp& ip);
bool jobAborted(core::Interp& ip);  // the job abort flag of the page device
void setJobAbort(core::Interp& ip);

// Driver calls.
uint8_t readRegister(Output& o, int r);
void writeRegister(Output& o, int r, uint8_t value);
void setRegisterBits(Output& o, int r, uint8_t mask, uint8_t value);  // registers 1 and 2 through their shadows
void resyncRegister2(Output& o);
bool sendDriver(Output& o, uint32_t code, const void* in = nullptr, uint32_t inSize = 0, void* out = nullptr,
                uint32_t outSize = 0);

// Time in hundredths of a second of the output's clock (simulated unless
// the simulation settings pace it), and waits that take window messages
// meanwhile.
uint32_t nowHundredths(const Output& o);
void pumpMessages(core::Interp& ip);
void waitHundredths(core::Interp& ip, uint32_t n);
// Waits while busy() holds, at most limit hundredths; true when it ended by itself.
bool waitWhile(core::Interp& ip, uint32_t limit, const std::function<bool()>& busy);

}  // namespace device
