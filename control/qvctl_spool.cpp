// qvctl spool: the spooler's side of a root: the monitor's ports, the interpreter it feeds,
// the document being fed with its byte counts, and the jobs waiting in the spool folder.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "control/qvctl_commands.h"
#include "monitor/monitor_status.h"
#include "platform/window.h"
#include "spooler/spool_store.h"
#include "spooler/spooler.h"

namespace qvctl {

namespace {

// A pid of 0 or less counts as no process. EPERM from kill with signal 0 still means the process
// exists, owned by another user.
bool alive(long pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

constexpr size_t kFinishedShown = 5;

// Only type 3 (PostScript) and type 2 (PCL) are named; every other type prints as "?".
const char* type_name(uint32_t type) { return type == 3 ? "PostScript" : type == 2 ? "PCL" : "?"; }

}  // namespace

int spool(const platform::Root& root, const Args& args) {
  if (!args.empty()) return 2;
  namespace sp = platform::spooler;
  const bool service = platform::findWindow(root, sp::kServiceClass, sp::kServiceTitle);
  std::printf("spooler service: %s\n", service ? "running" : "not running");
  auto st = monitor::readMonitorStatus(root);
  if (!st) {
    std::printf("port monitor: never loaded on this root\n");
  } else {
    std::printf("port monitor: loaded by process %ld (%s)\n", st->pid, alive(st->pid) ? "running" : "ended");
    for (const auto& p : st->ports)
      std::printf("  port %-6s %-24s %s, flags 0x%02x%s, last job %u\n", p.name.c_str(), p.description.c_str(),
                  p.open ? "open" : "closed", p.flags, (p.flags & 1) ? " (document in progress)" : "", p.jobId);
    // A nonzero interpreter pid whose process is gone is reported as ended, without the window and
    // pipe flags of a process no longer there.
    if (st->hostPid && !alive(st->hostPid))
      std::printf("interpreter: process %ld has ended\n", st->hostPid);
    else if (st->hostPid)
      std::printf("interpreter: process %ld, window %s, pipe %s\n", st->hostPid, st->window ? "yes" : "no",
                  st->pipe ? "open" : "closed");
    else
      std::printf("interpreter: none fed\n");
    if (st->document)
      std::printf("document: job %u on %s (%s), %u bytes written, %u delivered to the interpreter\n", st->jobId,
                  st->port.c_str(), type_name(st->jobType), st->written, st->read);
    else
      std::printf("document: none\n");
    if (!st->lastResult.empty()) std::printf("last document: %s\n", st->lastResult.c_str());
  }
  size_t waiting = 0;
  const std::vector<uint32_t> ids = sp::listJobs(root);
  // The last finished jobs, as their record says.
  std::vector<sp::JobInfo> finished;
  // The ids are walked from the back, and the walk stops once five finished jobs are found.
  // Finished means printed, failed or deleted, and a deleted job is shown as cancelled.
  for (auto it = ids.rbegin(); it != ids.rend() && finished.size() < kFinishedShown; ++it) {
    auto job = sp::getJob(root, *it);
    if (job && (job->state == sp::JobState::printed || job->state == sp::JobState::failed ||
                job->state == sp::JobState::deleted))
      finished.push_back(*job);
  }
  if (!finished.empty()) std::printf("finished jobs (newest first):\n");
  for (const sp::JobInfo& job : finished)
    std::printf("  %6u %-9s %-6s %u page%s  %s%s%s\n", job.id,
                job.state == sp::JobState::deleted ? "cancelled" : sp::toString(job.state), job.port.c_str(), job.pages,
                job.pages == 1 ? "" : "s", job.document.c_str(), job.error.empty() ? "" : ": ", job.error.c_str());
  // This second pass lists each job in any other state as waiting, in the order listed. A job
  // whose record cannot be read is skipped in both passes.
  for (uint32_t id : ids) {
    auto job = sp::getJob(root, id);
    if (!job || job->state == sp::JobState::printed || job->state == sp::JobState::failed ||
        job->state == sp::JobState::deleted)
      continue;
    // The heading is printed only before the first waiting job; a count left at zero prints the
    // none-waiting line instead.
    if (waiting++ == 0) std::printf("jobs:\n");
    std::printf("  %6u %-9s %-6s %llu bytes  %s\n", id, sp::toString(job->state), job->port.c_str(),
                static_cast<unsigned long long>(job->bytes), job->document.c_str());
  }
  if (waiting == 0) std::printf("jobs: none waiting\n");
  return 0;
}

}  // namespace qvctl
