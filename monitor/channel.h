// The channel to the interpreter: the pipe whose read end is the interpreter's standard input,
// the interpreter process and its window. The calls here take no lock; the spooler's entries
// call them under the document lock or with no document running.
#pragma once

#include <cstdint>
#include <string>

#include "monitor/monitor_state.h"

namespace monitor {

// Creating the channel: a new pipe when there is none, or when its read end went to an
// interpreter that has gone; the running host's own input pipe when a host runs that the
// monitor did not start. False when no channel can be had.
bool createChannel(Monitor& m);

// Starting the interpreter: nothing when its window exists; else the command line of the
// registry value "QVOX Command Line" is started with the pipe as its standard input and its
// window is waited for (51 s at most). On failure nothing started is left behind.
bool startInterpreter(Monitor& m);

// Posts a message to the interpreter's window.
bool postToHost(Monitor& m, uint32_t message, uint32_t wparam, uint32_t lparam);

// Writes to the pipe, waiting for room while the host's window exists or until `stop` is
// set. Returns the bytes written (at least 1), or 0 when the pipe is broken, the window is
// gone or stop was set; *error says which.
size_t writePipe(Monitor& m, const uint8_t* data, size_t size, const std::atomic<bool>* stop, std::string* error);

// Waits (bounded) until the interpreter has served every job posted to it, so that closing
// its input and ending it loses none of their pages.
void waitInterpreterDone(Monitor& m);

// Closes both pipe handles.
bool closeChannel(Monitor& m);
// Ends the interpreter process if it still runs: asked to close first, then terminated.
bool endInterpreter(Monitor& m);

// Milliseconds the monitor waits between the end-of-job message and the closing line feed
// (5000; QV_MONITOR_LF_WAIT_MS changes it, for tests and measurements).
int lineFeedWaitMs();

}  // namespace monitor
