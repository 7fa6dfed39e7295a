#include "host/job_stop.h"

#include "core/limits.h"
#include "host/host_program.h"

namespace host {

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
    // The host is told to end (close, quit): the job ends first, so that
    // what it printed is flushed and the host can go.
    if (hp->quitCode || !hp->window || hp->window->fd() < 0) core::requestStop(*hp->ip, core::StopCause::operatorStop);
  };
}

}  // namespace host
