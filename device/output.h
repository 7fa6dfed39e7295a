// Page output: the printer models, the job set-up and printing a finished
// page bitmap through the driver, once per copy, with the waits for the
// frame buffer and the handling of the transfer's completion.
//
// The host program starts the output once (startOutput), runs the job
// set-up at the start of every job (jobSetup) and hands every window
// message 40009 to frameBufferMessage. `frametoprinter` prints through
// printPage (device/page_device.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/interp.h"
#include "device/model.h"
#include "device/page_files.h"
#include "platform/channel_numbers.h"
#include "platform/root.h"

namespace device {

struct Output;

struct OutputSetup {
  platform::Root root;  // the simulation settings live here
  uint32_t pcMajor = 1, pcMinor = 3;
  // Where printed pages go when the command line named a folder (--out):
  // it wins over the simulation settings. Empty: the settings' folder.
  std::string outputFolder;
  bool pbm = false;
  // The names of the page images and the pages written (qvox32's options);
  // none: "page-NNNN" numbered by the engine in the output folder.
  bool namePages = false;
  PageFileOptions pageFiles;
  // The host's window: the driver posts 40009 through post (from its own
  // thread) and the waits take messages through pump, which must hand
  // 40009 to frameBufferMessage. Both empty: the output keeps its own queue.
  std::function<void(uint32_t message, uint32_t lparam)> post;
  std::function<void()> pump;
  // Select the model's default resolution now (not when the output is
  // started in the middle of a job).
  bool selectDefaultResolution = true;
};

// Opens the driver, tells it the printer and the window, checks the model
// and initialises the controller; the page device gets the model's
// resolutions. False (with the reason) for a family and model pair the
// system does not accept.
bool startOutput(core::Interp& ip, const OutputSetup& setup, std::string* error = nullptr);
Output* outputOf(core::Interp& ip);

// Start of every job: flags, display texts, default resolution, language
// mode and target name, paper class and tray state.
void jobSetup(core::Interp& ip, int jobType, bool fromChannel);
// Pages of the running job that could not be written, and why (the last
// write error); 0 when every page of the job got out.
uint32_t pagesLost(core::Interp& ip, std::string* reason);
// The page files of the output (null when the engine names its pages).
PageFiles* pageFilesOf(core::Interp& ip);
// "File.PS", "FILE.PCL", "LPTn" or "FakeFile" before the first job.
std::string targetName(core::Interp& ip);
// 1 PostScript, 2 PCL.
int languageMode(core::Interp& ip);

// Window message 40009: the new frame-buffer state word. A word that
// makes no sense (no known bit, unknown bits, printed and failed at once)
// is ignored.
void frameBufferMessage(core::Interp& ip, uint32_t stateWord);

// Waits until the previous page has left the frame buffer and handles its
// completion (the fit rule and each further copy call it).
void waitForFrameBuffer(core::Interp& ip);
// The completion handling alone, when the state word shows the end of a
// transfer already (the job's disk-file reads call it).
void handleCompletion(core::Interp& ip);

// Message 40 of the fit rule: the page needs more frame buffer than there
// is. Cancel sets the job abort flag (no further page of the job is
// printed); returns false then.
bool askPageTooBig(core::Interp& ip, size_t neededBytes);

// The PCL mode flag: set while a PCL job runs.
void setPclMode(core::Interp& ip, bool on);

// The models: family (PCMajor) and model (PCMinor) pairs the system
// accepts, with their engine code, printer type and resolutions.
struct ModelInfo {
  int family = 0, model = 0;
  int engineCode = 0, printerType = 0;
  PrinterModel resolutions;
  int left = 0, top = 0, flag = 0;  // placement: 1/1200 inch and the centring flag
  uint8_t resyncByte = 0x40;
};
// False for a pair that is refused.
bool modelSetup(uint32_t pcMajor, uint32_t pcMinor, ModelInfo* out);

}  // namespace device
