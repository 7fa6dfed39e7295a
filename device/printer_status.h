// Printer status and paper handling: single-byte commands to the engine
// with their retries, the status of each printer type as a message number,
// waiting until the printer is ready (asking the user what to do), the
// engine's display texts, the paper in the trays, the paper check and
// starting the paper feed of every model.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/interp.h"

namespace device {

struct Output;

// Paper names of page types 0..23, for the paper prompts.
std::string_view paperName(int pageType);

// One command exchange; false when it was given up (cancel, or the job
// cancel flag was set). The answer is in Output::lastResponse.
bool sendCommand(core::Interp& ip, uint8_t command);
// Sends a command without waiting for its answer.
void sendCommandNoWait(core::Interp& ip, uint8_t command);

bool engineBusy(core::Interp& ip);
// 0 when ready, else the number of the message that tells what is wrong.
int printerStatus(core::Interp& ip);
// Asks the user until the printer is ready; false when the user cancelled.
bool waitUntilReady(core::Interp& ip);
// Printer type 5: shows a message on the engine's display slot.
void displayText(core::Interp& ip, int selector, int message);
// The page type in a tray, or -1 for none.
int trayPaper(core::Interp& ip, int tray);
// The page type to use for a page of preferred type p (alternative a).
int paperCheck(core::Interp& ip, int preferred, int alternative);
// One attempt at starting the paper feed for the page in transit; false:
// try again.
bool startPaperFeed(core::Interp& ip);
// Printer type 3: the paper and on-line checks of the parallel status;
// false when the user cancelled.
bool checkParallelStatus(core::Interp& ip);
// Sends one code through the parallel channel once it is ready for one;
// false when the channel refused it.
bool sendParallelCode(core::Interp& ip, uint8_t code);

// Engine codes by paper class.
uint8_t manualFeedCode(int paperClass);    // printer type 5
uint8_t multiPurposeCode(int paperClass);  // printer type 5
uint8_t model9SizeCode(int paperClass);
int pclPageSizeCode(int paperClass);  // printer type 3

}  // namespace device
