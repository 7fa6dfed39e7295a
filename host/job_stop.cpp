#include "host/job_stop.h"

#include <algorithm>

#include "core/limits.h"
#include "device/output.h"
#include "device/output_state.h"
#include "host/host_program.h"

namespace host {

int enginePagesPrinted(core::Interp& ip) {
  const device::Output* out = device::outputOf(ip);
  return out && out->driver ? out->driver->pagesPrinted() : -1;
}

int32_t onStopJob(void* context, const platform::Message&) {
  Host& h = *static_cast<Host*>(context);
  if (!h.busy || !h.ip) {
    h.consoleWrite("Stop asked for, but no job is running\n");
    return 0;
  }
  h.consoleWrite("Job stopped by the operator\n");
  h.stopAsked = true;
  core::requestStop(*h.ip, core::StopCause::operatorStop);
  return 0;
}

void installJobPoll(Host& h) {
  Host* hp = &h;
  // Only while busy: a job notification then waits for the job's end
  // instead of starting a job inside the engine.
  h.ip->engine.limits.poll = [hp] {
    if (!hp->busy) return;
    hp->pump();
    // Pages printed so far, for the sender that follows the job.
    if (const int printed = enginePagesPrinted(*hp->ip); printed >= 0) {
      const uint32_t pages = uint32_t(std::max(0, printed - hp->jobPagesBase));
      if (pages != hp->jobPages) {
        hp->jobPages = pages;
        hp->publishState();
      }
    }
    // The host is told to end (close, quit): the job ends first, so that
    // what it printed is flushed and the host can go.
    if (hp->quitCode || !hp->window || hp->window->fd() < 0) core::requestStop(*hp->ip, core::StopCause::operatorStop);
  };
}

}  // namespace host
