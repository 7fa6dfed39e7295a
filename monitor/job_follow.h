// Following a document in the interpreter after its bytes are delivered: the end of the job is
// acknowledged, then the job is watched until the interpreter has served it (its pages printed
// or an error ended it), reporting the pages to the spooler as they print and stopping the job
// in the interpreter when the spooler's job is deleted.
#pragma once

#include <cstdint>
#include <string>

#include "monitor/monitor_state.h"

namespace monitor {

// The end-of-job messages the interpreter has taken so far (0 when it publishes none).
uint64_t hostLengthsTaken(Monitor& m);

// Waits until the interpreter has taken more than `before` end-of-job messages, at most
// maxMs. False when it did not within that time or has gone.
bool waitLengthTaken(Monitor& m, uint64_t before, int maxMs);

struct JobOutcome {
  bool served = false;   // the interpreter finished the job
  bool stopped = false;  // it was stopped because the spooler's job was deleted
  uint32_t pages = 0;
  std::string error;  // "PostScript error undefined in <<", or why the job was lost
};

// Waits until the interpreter has served its job `sequence` (the spooler's job `jobId`).
JobOutcome followJob(Monitor& m, uint32_t jobId, uint64_t sequence);

// Tells the spooler how many pages of the document being written have printed so far.
void reportProgress(Monitor& m, uint32_t jobId);

}  // namespace monitor
