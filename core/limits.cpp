#include "core/limits.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/interp.h"

namespace core {

int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void startJobLimits(Interp& ip) {
  JobLimits& l = ip.engine.limits;
  l.cause = StopCause::none;
  l.raisedLevel = INT_MAX;
  l.grace = 0;
  l.pages = 0;
  l.outputBytes = 0;
  l.outputAtStop = 0;
  l.running = true;
  l.timerDeadline = 0;
  l.countdown = kLimitCheckInterval;
  l.limitDeadline = l.settings.seconds ? steadyMs() + int64_t(l.settings.seconds) * 1000 : 0;
  ip.engine.halted = false;
  ip.streams.hooks.admit = [&ip](size_t n) { return admitStreamWork(ip, n); };
}

void endJobLimits(Interp& ip) {
  JobLimits& l = ip.engine.limits;
  l.cause = StopCause::none;
  l.raisedLevel = INT_MAX;
  l.timerDeadline = 0;
  l.limitDeadline = 0;
  l.running = false;
  ip.engine.halted = false;
  ip.engine.graphicsAbort = false;
}

void armJobTimer(Interp& ip, int32_t seconds) {
  ip.engine.limits.timerDeadline = seconds > 0 ? steadyMs() + int64_t(seconds) * 1000 : 0;
}

Error stopError(StopCause cause) {
  switch (cause) {
    case StopCause::jobTimer:
    case StopCause::timeLimit: return Error::timeout;
    case StopCause::pageLimit:
    case StopCause::outputLimit: return Error::limitcheck;
    case StopCause::operatorStop: return Error::interrupt;
    case StopCause::none: break;
  }
  return Error::none;
}

std::string_view stopReason(StopCause cause) {
  switch (cause) {
    case StopCause::jobTimer: return "the job timer expired";
    case StopCause::timeLimit: return "the job's time limit was reached";
    case StopCause::pageLimit: return "the job's page limit was reached";
    case StopCause::outputLimit: return "the job's output limit was reached";
    case StopCause::operatorStop: return "the operator stopped it";
    case StopCause::none: break;
  }
  return "";
}

void requestStop(Interp& ip, StopCause cause) {
  JobLimits& l = ip.engine.limits;
  if (l.cause != StopCause::none || cause == StopCause::none) return;
  l.cause = cause;
  l.grace = kStopGrace;
  l.outputAtStop = l.outputBytes;
  ip.engine.graphicsAbort = true;
  const std::string_view why = stopReason(cause);
  std::fprintf(stderr, "qvox32: job stopped: %.*s\n", int(why.size()), why.data());
}

bool checkLimits(Interp& ip, bool poll) {
  JobLimits& l = ip.engine.limits;
  if (l.cause != StopCause::none) return true;
  if (!l.timerDeadline && !l.limitDeadline && !(poll && l.poll)) return false;
  const int64_t now = steadyMs();
  if (poll && l.poll && now - l.lastPoll >= kPollIntervalMs) {
    l.lastPoll = now;
    l.poll();
    if (l.cause != StopCause::none) return true;
  }
  if (l.timerDeadline && now >= l.timerDeadline)
    requestStop(ip, StopCause::jobTimer);
  else if (l.limitDeadline && now >= l.limitDeadline)
    requestStop(ip, StopCause::timeLimit);
  return l.cause != StopCause::none;
}

bool admitStreamWork(Interp& ip, size_t outputBytes) {
  JobLimits& l = ip.engine.limits;
  if (!l.running) return true;
  l.outputBytes += outputBytes;
  if (l.cause == StopCause::none && l.settings.outputBytes && l.outputBytes > l.settings.outputBytes) {
    requestStop(ip, StopCause::outputLimit);
    return false;  // not one byte past the limit
  }
  if (!checkLimits(ip, false)) return true;
  // Stopped: the error report still gets out, floods do not.
  return outputBytes > 0 && l.outputBytes <= l.outputAtStop + kReportBytes;
}

uint32_t takePages(Interp& ip, uint32_t wanted) {
  JobLimits& l = ip.engine.limits;
  if (l.cause != StopCause::none) return 0;
  uint32_t allowed = wanted;
  if (l.settings.pages) allowed = std::min(wanted, l.settings.pages - std::min(l.pages, l.settings.pages));
  l.pages += allowed;
  if (allowed < wanted) requestStop(ip, StopCause::pageLimit);
  return allowed;
}

void enforceStop(Interp& ip) {
  JobLimits& l = ip.engine.limits;
  EngineState& eng = ip.engine;
  eng.graphicsAbort = true;
  if (eng.invocations < l.raisedLevel) {
    // Each invocation down to the job's own gets the error once: a nested
    // one (a procedure run by image, a font's BuildChar) ends with it and
    // its caller sees it next.
    l.raisedLevel = eng.invocations;
    const Error e = stopError(l.cause);
    // The engine pushes no offending object for timeout; its errordict
    // procedure reports the top of the stack: the operator that was running.
    if (e == Error::timeout && !ip.ostack.full()) ip.ostack.push(eng.current);
    ip.raise(e);
    return;
  }
  // What a job's error handlers do afterwards has a budget; then the job
  // is unwound whatever it defined.
  if (l.grace == 0)
    eng.halted = true;
  else
    --l.grace;
}

}  // namespace core
