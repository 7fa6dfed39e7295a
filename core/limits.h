// What keeps one job from holding the interpreter: the job timer a job arms
// with setjobtimeout or settimeouts, the root's limits of a job's time and
// pages, and a stop asked for by the operator. The engine looks at the clock
// every few thousand objects; once a limit is passed it raises the error of
// the cause in every engine invocation down to the job's own (no `stopped`
// catches it), sets the graphics abort flag so that long image work gives up,
// and after a grace of objects for the error report it halts the job outright.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/error_numbers.h"

namespace core {

class Interp;

enum class StopCause : uint8_t { none, jobTimer, timeLimit, pageLimit, outputLimit, operatorStop };

// The root's limits (QVDrv.ini [joblimits]); 0 = no limit.
struct JobLimitSettings {
  uint32_t seconds = 600;            // wall time of one job
  uint32_t pages = 1000;             // pages (copies included) of one job
  uint32_t outputBytes = 64u << 20;  // bytes one job writes to standard output
};

inline constexpr uint32_t kLimitCheckInterval = 1024;  // objects between looks at the clock
inline constexpr uint64_t kStopGrace = 200000;         // objects left for the error report
inline constexpr int64_t kPollIntervalMs = 50;         // between calls of the poll hook
inline constexpr uint64_t kReportBytes = 4096;         // output left for the error report after a stop

struct JobLimits {
  JobLimitSettings settings;
  int64_t timerDeadline = 0;  // the job timer, steady-clock ms; 0 = disarmed
  int64_t limitDeadline = 0;  // the root's time limit for the running job; 0 = none
  uint32_t pages = 0;         // pages printed by the running job
  uint64_t outputBytes = 0;   // bytes the running job wrote to standard output
  uint64_t outputAtStop = 0;  // outputBytes when the stop was asked for
  bool running = false;       // between startJobLimits and endJobLimits
  uint32_t countdown = kLimitCheckInterval;
  StopCause cause = StopCause::none;
  int raisedLevel = INT_MAX;  // lowest engine invocation that got the error
  uint64_t grace = 0;         // objects left before the job is halted
  // Called every kPollIntervalMs while a job runs: the host pumps its
  // window messages here, so that a stop command reaches a busy job.
  std::function<void()> poll;
  int64_t lastPoll = 0;
};

int64_t steadyMs();

// Job entry and end: a running job starts with no stop, its time limit armed
// and its page count at 0; between jobs no limit applies.
void startJobLimits(Interp& ip);
void endJobLimits(Interp& ip);
// setjobtimeout: arms the job timer for seconds (0 disarms).
void armJobTimer(Interp& ip, int32_t seconds);
// Asks the running job to stop; the first cause given stays.
void requestStop(Interp& ip, StopCause cause);
// Looks at the clock (and calls the poll hook); the engine calls it every
// kLimitCheckInterval objects, long C++ loops may call it too. True when the
// job must stop.
// poll = false leaves the poll hook alone (inside a stream operation).
bool checkLimits(Interp& ip, bool poll = true);
// The streams' admit hook while a job runs: looks at the clock and counts
// the job's output; false (the bytes are refused) once the job is stopped
// and has had its room for the error report.
bool admitStreamWork(Interp& ip, size_t outputBytes);
// Page output: wanted more pages of the job; returns how many may be
// printed. Fewer than wanted: the page limit is reached and the job stops.
uint32_t takePages(Interp& ip, uint32_t wanted);
// The engine after an object while a stop is asked for.
void enforceStop(Interp& ip);
// The error a cause raises: timeout for the timers, limitcheck for pages
// and output, interrupt for the operator's stop.
Error stopError(StopCause cause);
std::string_view stopReason(StopCause cause);

}  // namespace core
