// Stopping the running job from outside (qvctl cancel) without ending the
// host: a WM_COMMAND the host takes while the job runs, since the engine
// pumps the window's messages every few milliseconds of a busy job.
#pragma once

#include <cstdint>

#include "platform/window.h"

namespace core {
class Interp;
}

namespace host {

struct Host;

inline constexpr uint32_t kCmdStopJob = 40013;  // WM_COMMAND: stop the running job

// Pages the printer engine has printed since the host started (-1: no engine).
int enginePagesPrinted(core::Interp& ip);

// The command's handler (context: the Host).
int32_t onStopJob(void* context, const platform::Message& m);

// Lets a busy job's engine pump the host's messages.
void installJobPoll(Host& h);

}  // namespace host
