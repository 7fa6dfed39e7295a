/*
 * Follows a delivered document by polling the host state file and the host's job records, and
 * reports to the spooler through its optional calls. waitLengthTaken waits for the host to take an
 * end-of-job message. followJob loops until the host's served-job count reaches the job's sequence
 * or the interpreter disappears. Along the way it reports page counts and asks the host to stop
 * the job once the spooler deletes it. Every read checks that the state belongs to m.hostPid, so a
 * different host's figures are ignored.
 */
#include "monitor/job_follow.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "host/host_state.h"
#include "host/job_stop.h"
#include "monitor/channel.h"
#include "monitor/host_link.h"
#include "platform/channel_numbers.h"
#include "platform/window.h"

namespace monitor {

namespace {

using Clock = std::chrono::steady_clock;

// The end-of-job wait polls quickly because the writer is blocked on it; a printing job is polled
// less often. A stop request is repeated at most every 200 ms.
constexpr auto kLook = std::chrono::milliseconds(3);         // state file checks while waiting for the end
constexpr auto kFollowLook = std::chrono::milliseconds(20);  // while the job prints
constexpr auto kStopRepeat = std::chrono::milliseconds(200);

void report(Monitor& m, uint32_t jobId, uint32_t pages, const std::string& error) {
  if (m.spooler.reportJob) m.spooler.reportJob(jobId, pages, error.c_str());
}

bool deleted(Monitor& m, uint32_t jobId) { return m.spooler.jobDeleted && m.spooler.jobDeleted(jobId); }

// EPERM still means the process exists, only under another user.
bool alive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// The interpreter is still there to serve the job.
bool hostAlive(Monitor& m) {
  // An interpreter this monitor started is asked through its process object; one it took over is
  // probed by pid.
  if (m.interpreter) return m.interpreter->running();
  return alive(m.hostPid);
}

std::string plural(uint32_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

std::string errorText(const host::JobRecord& r) {
  // Only PostScript errors without an underscore get the prefix, then underscores become spaces. A
  // PostScript error "undefined" with command "<<" gives "PostScript error undefined in <<"; an
  // error "bad_data" of another type gives "bad data".
  std::string text = r.type == int(platform::kJobTypePostScript) && r.error.find('_') == std::string::npos
                         ? "PostScript error " + r.error
                         : r.error;
  for (char& c : text)
    if (c == '_') c = ' ';
  if (!r.command.empty()) text += " in " + r.command;
  return text;
}

}  // namespace

uint64_t hostLengthsTaken(Monitor& m) {
  auto st = host::readHostState(m.root);
  // Counts from another host pid read as 0, so callers compare only against this host's counts.
  return st && st->pid == m.hostPid ? st->lengths : 0;
}

bool waitLengthTaken(Monitor& m, uint64_t before, int maxMs) {
  const auto until = Clock::now() + std::chrono::milliseconds(maxMs);
  for (;;) {
    auto st = host::readHostState(m.root);
    if (st && st->pid == m.hostPid && st->lengths > before) return true;
    // Checked after reading the state, so a message taken just before the deadline still counts.
    if (Clock::now() >= until || !hostAlive(m)) return false;
    std::this_thread::sleep_for(kLook);
  }
}

void reportProgress(Monitor& m, uint32_t jobId) {
  auto st = host::readHostState(m.root);
  // Only a busy host's page count refers to a running job.
  if (st && st->pid == m.hostPid && st->busy) report(m, jobId, st->jobPages, "");
}

namespace {

std::optional<host::JobRecord> findRecord(Monitor& m, uint64_t sequence) {
  const auto records = host::readJobRecords(m.root);
  // Searched newest first, so the latest record with that sequence and pid wins.
  for (auto it = records.rbegin(); it != records.rend(); ++it)
    if (it->pid == m.hostPid && it->sequence == sequence) return *it;
  return std::nullopt;
}

}  // namespace

JobOutcome followJob(Monitor& m, uint32_t jobId, uint64_t sequence) {
  JobOutcome out;
  Clock::time_point lastStop{};
  for (;;) {
    auto st = host::readHostState(m.root);
    const bool ours = st && st->pid == m.hostPid;
    const bool gone = !hostAlive(m) || !hostWindowExists(m.root);
    // A gone host still gets its record looked up, because it may have finished the job before
    // ending.
    if ((ours && st->jobs >= sequence) || gone) {
      // Served (the record is written before the count), or the interpreter has ended.
      if (auto r = findRecord(m, sequence)) {
        out.served = true;
        // The page list is counted, and the count is clamped to fit the 32-bit report.
        out.pages = uint32_t(std::min<size_t>(r->pages.size(), UINT32_MAX));
        // A job that was stopped because the spooler deleted it reports no interpreter error.
        if (!r->ran)
          out.error = "the interpreter did not run the job (type " + std::to_string(r->type) + ")";
        else if (!r->error.empty() && !out.stopped)
          out.error = errorText(*r);
      } else if (gone) {
        // out.pages holds the last count seen while the job ran.
        out.error = "the interpreter ended after " + plural(out.pages, "page") + " of the job had printed";
      } else {
        out.served = true;  // served, though its record could not be read
      }
      report(m, jobId, out.pages, out.error);
      return out;
    }
    // Pages are reported only when the count changes, not on every poll.
    if (ours && st->busy && st->jobPages != out.pages) {
      out.pages = st->jobPages;
      report(m, jobId, out.pages, "");
    }
    // stopped is set even while the host is not busy, yet the stop command is posted only once the
    // host runs a job.
    if (deleted(m, jobId) && Clock::now() - lastStop > kStopRepeat) {
      // The job is the interpreter's running one (documents go one at a time); asked again
      // until the interpreter has taken it and stopped it.
      out.stopped = true;
      lastStop = Clock::now();
      if (ours && st->busy) postToHost(m, platform::WM_COMMAND, host::kCmdStopJob, 0);
    }
    std::this_thread::sleep_for(kFollowLook);
  }
}

}  // namespace monitor
