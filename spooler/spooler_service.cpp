/*
 * Runs the service's side of printing. Spooler::load opens the port monitor library, takes its
 * function table, and registers callbacks through which the monitor writes pages and errors into a
 * job's record. Spooler::print pushes one document through a port's start, write and end calls.
 * printSpooledJob carries one queued job through printing to its final record. serve loops over
 * the spool folder, printing one job at a time between window messages. Port handles are cached
 * per uppercased port name in openPorts_ until closePorts. When a port call fails, its error text
 * is extended with the monitor's newest message box from this process, found in the message log.
 */
#include "spooler/spooler_service.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/msgbox.h"
#include "spooler/spool_store.h"

namespace platform::spooler {

namespace fs = std::filesystem;
namespace api = monitor_api;
using Clock = std::chrono::steady_clock;

namespace {

// Bytes read from the data file and offered to the port on each pass.
constexpr size_t kChunk = 64 * 1024;
// The caption of the monitor's message boxes; monitorMessage requires an exact match.
constexpr const char* kMonitorCaption = "Dravik 2.0 Port Monitor";
constexpr size_t kKeptRecords = 1000;  // finished job records kept in the spool folder

// ASCII uppercase, used as the openPorts_ key, so "dks:" and "DKS:" share one handle.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// $QV_MONITOR wins. Otherwise the library beside the running program is returned unchecked, so a
// missing file shows up as the dlopen error.
std::optional<fs::path> monitorLibrary() {
  if (const char* env = std::getenv("QV_MONITOR"); env && *env) return fs::path(env);
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return self.parent_path() / "libqvspool.so";
}

// Local time for the log lines, in the layout monitorMessage parses from the message log.
std::string nowText() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

std::unique_ptr<Spooler> Spooler::load(const Root& root, std::string* error) {
  // The monitor finds the root the way every program does.
  ::setenv("QV_ROOT", root.dir.c_str(), 1);
  auto path = monitorLibrary();
  if (!path) {
    if (error) *error = "cannot find the port monitor library";
    return nullptr;
  }
  // RTLD_NOW resolves every symbol at load, so a library with unresolved symbols fails here rather
  // than mid-print. RTLD_LOCAL keeps its symbols out of later lookups.
  void* lib = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    if (error) *error = std::string("cannot load the port monitor: ") + ::dlerror();
    return nullptr;
  }
  auto init = reinterpret_cast<api::InitializeMonitorExFn>(::dlsym(lib, api::kInitializeMonitorExName));
  api::MonitorTable table{};
  // The six port calls are required. configurePort may be null; configure checks it.
  if (!init || !init("", &table) || !table.openPort || !table.startDocPort || !table.writePort || !table.endDocPort ||
      !table.closePort || !table.enumPorts) {
    if (error) *error = path->string() + " is no port monitor (InitializeMonitorEx missing or failed)";
    // The library stays loaded: a monitor may have started threads.
    return nullptr;
  }
  // A monitor that follows its printer reports to the jobs of this root.
  if (auto setCalls = reinterpret_cast<api::SetSpoolerCallsFn>(::dlsym(lib, api::kSetSpoolerCallsName))) {
    // The callbacks are capture-less lambdas, so the root they report to lives in a static; a
    // second load replaces it for every earlier Spooler too.
    static Root reportedRoot;
    reportedRoot = root;
    static const api::SpoolerCalls calls{[](uint32_t id, uint32_t pages, const char* failure) {
                                           return reportJob(reportedRoot, id, pages, failure ? failure : "");
                                         },
                                         [](uint32_t id) { return deleteRequested(reportedRoot, id); }};
    setCalls(&calls);
  }
  return std::unique_ptr<Spooler>(new Spooler(root, lib, table));
}

Spooler::~Spooler() { closePorts(); }

void Spooler::closePorts() {
  // Each cached handle is closed once and the cache emptied, so a later print opens the port
  // again.
  for (auto& [name, handle] : openPorts_) table_.closePort(handle);
  openPorts_.clear();
}

// since is a time() value taken before the port call. The log is walked newest first for a box of
// this process with the monitor's caption.
std::string Spooler::monitorMessage(long since) const {
  const long pid = static_cast<long>(::getpid());
  const auto entries = readMessageLog(root_);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->pid != pid || it->caption != kMonitorCaption) continue;
    // Times are to the second; a box of this call is not older than the call.
    std::tm tm{};
    // An entry whose time cannot be parsed is skipped.
    if (!::strptime(it->time.c_str(), "%Y-%m-%d %H:%M:%S", &tm)) continue;
    tm.tm_isdst = -1;
    // The first matching box stamped more than a second before since ends the search with no text.
    // The slack covers whole-second stamps: since 100 accepts 99 but stops at 98.
    if (static_cast<long>(std::mktime(&tm)) + 1 < since) break;
    return it->text;
  }
  return {};
}

bool Spooler::enumPorts(std::vector<PortEntry>& out, std::string* error) {
  out.clear();
  uint32_t needed = 0, returned = 0;
  // First call with no buffer, only to learn the size needed for level 2 entries.
  table_.enumPorts(nullptr, 2, nullptr, 0, &needed, &returned);
  // Zero, or more than 1 MiB, is refused rather than allocated.
  if (needed == 0 || needed > (1u << 20)) {
    if (error) *error = "the monitor reports no ports";
    return false;
  }
  std::vector<uint8_t> buffer(needed);
  if (!table_.enumPorts(nullptr, 2, buffer.data(), needed, &needed, &returned)) {
    if (error) *error = "EnumPorts failed, error " + std::to_string(table_.getLastError());
    return false;
  }
  for (uint32_t i = 0; i < returned; ++i) {
    api::PortInfo2 info{};
    // Entries are PortInfo2 records back to back in the buffer; memcpy copies each one out without
    // relying on the buffer's alignment.
    std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
    out.push_back(PortEntry{info.portName ? info.portName : "", info.monitorName ? info.monitorName : "",
                            info.description ? info.description : "", info.portType});
  }
  return true;
}

PrintOutcome Spooler::print(const std::string& port, const std::string& printer, uint32_t jobId,
                            const std::string& docName, const std::function<long(uint8_t*, size_t)>& read,
                            const std::function<bool()>& cancelled) {
  PrintOutcome outcome;
  // Marks the start, so only boxes the monitor showed during this print are added to an error.
  const long since = static_cast<long>(std::time(nullptr));
  auto failed = [&](const std::string& what) {
    const std::string box = monitorMessage(since);
    // A port name ends in a colon already ("cannot open port DKS: OpenPort: ...").
    outcome.error = box.empty() ? what : what + (what.ends_with(':') ? " " : ": ") + box;
    return outcome;
  };
  api::Handle handle = nullptr;
  const std::string key = upper(port);
  if (auto it = openPorts_.find(key); it != openPorts_.end())
    handle = it->second;
  else {
    if (!table_.openPort(port.c_str(), &handle)) {
      // portFailed is set only for open and start failures, which printSpooledJob records as a
      // printer fault; failures while writing leave it false.
      outcome.portFailed = true;
      return failed("cannot open port " + port);
    }
    openPorts_[key] = handle;
  }
  const std::string datatype = "RAW";
  api::DocInfo1 info{docName.c_str(), nullptr, datatype.c_str()};
  if (!table_.startDocPort(handle, printer.c_str(), jobId, 1, reinterpret_cast<const uint8_t*>(&info))) {
    const uint32_t code = table_.getLastError();
    outcome.portFailed = true;
    // ERROR_BUSY gets its own text, e.g. "port DKS: is busy".
    return failed(code == api::ERROR_BUSY ? "port " + port + " is busy" : "cannot start the document on " + port);
  }
  std::vector<uint8_t> buffer(kChunk);
  bool ok = true;
  std::string what;
  for (;;) {
    // A cancel ends reading with ok still true, so the document is still ended on the port, and
    // the caller sees error "deleted".
    if (cancelled && cancelled()) {
      what = "deleted";
      break;
    }
    const long n = read(buffer.data(), buffer.size());
    if (n < 0) {
      ok = false;
      what = "cannot read the spooled document";
      break;
    }
    if (n == 0) break;
    size_t done = 0;
    int backoff = 1;
    while (done < static_cast<size_t>(n)) {
      uint32_t written = 0;
      if (!table_.writePort(handle, buffer.data() + done, static_cast<uint32_t>(n - done), &written)) {
        ok = false;
        what = "the port stopped taking the document after " + std::to_string(outcome.sent + done) + " bytes";
        break;
      }
      done += written;
      // A write that takes zero bytes means the port is full. It is retried after 1, 2, 4, 8 and
      // 16 ms, then every 20 ms, and the delay drops back to 1 after any progress.
      if (written > 0) {
        backoff = 1;
        continue;
      }
      // The port's buffer is full: try again a moment later.
      if (cancelled && cancelled()) break;
      sleepMs(backoff);
      backoff = std::min(backoff * 2, 20);
    }
    outcome.sent += done;
    // A write error, or a cancel while the port was full, stops reading; the bytes the port took
    // are already counted in sent.
    if (!ok || done < static_cast<size_t>(n)) break;
  }
  // Runs on every path after a successful start, errors included. Its own failure is reported only
  // if nothing failed earlier.
  if (!table_.endDocPort(handle)) {
    if (ok) what = "the document could not be ended on " + port;
    ok = false;
  }
  if (!ok) return failed(what);
  // When ok holds, what can only be "deleted" here.
  if (!what.empty()) outcome.error = what;
  outcome.ok = true;
  return outcome;
}

bool Spooler::configure(const std::string& port, api::DialogParent& parent, std::string* error) {
  if (!table_.configurePort) {
    if (error) *error = "the monitor has no configuration";
    return false;
  }
  const long since = static_cast<long>(std::time(nullptr));
  // On failure the error is the monitor's box from this call, or empty if it showed none.
  if (table_.configurePort(nullptr, &parent, port.c_str())) return true;
  if (error) *error = monitorMessage(since);
  return false;
}

// Acts only on a queued job. It rewrites the record when printing starts and once more at the end.
// Then removeJobFiles drops the data file and mark and keeps the record.
void printSpooledJob(Spooler& spooler, const Root& root, uint32_t id) {
  auto job = readJob(root, id);
  if (!job || job->state != JobState::queued) return;
  // A mark set while the job waited ends it as deleted without opening the port.
  if (fs::exists(spoolDeleteMark(root, id))) {
    job->state = JobState::deleted;
    writeJob(root, *job, nullptr);
    removeJobFiles(root, id, true);
    return;
  }
  // Clears pages, error and fault left by an earlier attempt, e.g. a job that serve requeued after
  // a service died, and records this process as the one printing.
  job->state = JobState::printing;
  job->servicePid = static_cast<long>(::getpid());
  job->pages = 0;
  job->error.clear();
  job->printerFault = false;
  writeJob(root, *job, nullptr);
  std::printf("%s job %u: \"%s\" on %s, %llu bytes\n", nowText().c_str(), id, job->document.c_str(), job->port.c_str(),
              static_cast<unsigned long long>(job->bytes));
  std::fflush(stdout);

  const int fd = ::open(spoolDataFile(root, id).c_str(), O_RDONLY | O_CLOEXEC);
  PrintOutcome outcome;
  const auto start = Clock::now();
  if (fd < 0) {
    outcome.error = "the spooled document is missing";
  } else {
    auto lastCheck = Clock::now();
    bool deleted = false;
    // Looks for the mark at most every 200 ms and latches once it is seen, so the write loop does
    // not touch the disk on every pass.
    auto cancelled = [&] {
      if (!deleted && Clock::now() - lastCheck > std::chrono::milliseconds(200)) {
        lastCheck = Clock::now();
        deleted = fs::exists(spoolDeleteMark(root, id));
      }
      return deleted;
    };
    // EINTR is retried. -1 makes print fail with a read error; 0 ends the document.
    auto read = [&](uint8_t* to, size_t n) -> long {
      for (;;) {
        const ssize_t r = ::read(fd, to, n);
        if (r < 0 && errno == EINTR) continue;
        return static_cast<long>(r);
      }
    };
    outcome = spooler.print(job->port, job->printer, id, job->document, read, cancelled);
    ::close(fd);
    // Deleted while the printer had it (the monitor stopped it there) counts too.
    if (outcome.ok && (deleted || fs::exists(spoolDeleteMark(root, id)))) outcome.error = "deleted";
  }
  // The monitor has reported the pages printed and the printer's own error, if any.
  if (auto reported = readJob(root, id)) job->pages = reported->pages, job->error = reported->error;
  // Kept before outcome errors overwrite job->error. A non-empty error reported by the monitor
  // turns a complete print into failed.
  const std::string printerError = job->error;
  job->printMs =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  job->bytesSent = outcome.sent;
  job->servicePid = 0;
  // A printer fault only when the port could not be opened or the document could not be started.
  job->printerFault = !outcome.ok && outcome.portFailed;
  if (!outcome.ok) {
    job->state = JobState::failed;
    job->error = outcome.error;
    // E.g. "the port stopped taking the document after 4096 bytes (2 pages printed)".
    if (outcome.sent > 0)
      job->error += " (" + std::to_string(job->pages) + (job->pages == 1 ? " page" : " pages") + " printed)";
  } else if (outcome.error == "deleted") {
    job->state = JobState::deleted;
  } else {
    job->state = printerError.empty() ? JobState::printed : JobState::failed;
  }
  writeJob(root, *job, nullptr);
  // The record stays for getJob and waitJob until pruneRecords removes it.
  removeJobFiles(root, id, true);
  std::printf("%s job %u: %s%s%s\n", nowText().c_str(), id, toString(job->state), job->error.empty() ? "" : ": ",
              job->error.c_str());
  std::fflush(stdout);
}

namespace {

// Keeps the newest finished records; older ones are removed.
void pruneRecords(const Root& root, const std::vector<uint32_t>& ids) {
  // ids is ascending, so the lowest finished ids go first. Unfinished records are skipped: 1003
  // records mean up to three removals, fewer if not enough have finished.
  if (ids.size() <= kKeptRecords) return;
  size_t excess = ids.size() - kKeptRecords;
  for (uint32_t id : ids) {
    if (excess == 0) break;
    auto job = readJob(root, id);
    if (job && (job->state == JobState::printed || job->state == JobState::failed || job->state == JobState::deleted)) {
      removeJobFiles(root, id, false);
      --excess;
    }
  }
}

}  // namespace

// Each pass drains window messages, requeues stuck jobs and prints at most one queued job. A pass
// that printed nothing also prunes, looks at the ports every 2 s, checks done and the idle limit,
// and waits up to 500 ms.
int serve(Spooler& spooler, const Root& root, Window& window, int idleMs, const std::function<bool()>& done) {
  auto idleSince = Clock::now();
  auto lastPortLook = Clock::now();
  for (;;) {
    Message msg;
    while (window.peek(msg))
      if (msg.message == WM_QUIT) return static_cast<int>(msg.wparam);
    bool printed = false;
    const std::vector<uint32_t> ids = listJobs(root);
    for (uint32_t id : ids) {
      auto job = readJob(root, id);
      if (!job) continue;
      // A job left "printing" by a service that died is printed again from its start.
      if (job->state == JobState::printing && fs::exists(spoolDataFile(root, id))) {
        job->state = JobState::queued;
        writeJob(root, *job, nullptr);
      }
      if (job->state != JobState::queued) continue;
      printSpooledJob(spooler, root, id);
      printed = true;
      break;  // look at the window and the queue again after each job
    }
    // After a job the idle clock restarts and the next pass begins without waiting.
    if (printed) {
      idleSince = Clock::now();
      continue;
    }
    pruneRecords(root, ids);
    if (Clock::now() - lastPortLook > std::chrono::seconds(2)) {
      // As the print spooler does now and then; the monitor collects an interpreter that
      // ended on its own meanwhile.
      std::vector<PortEntry> ports;
      spooler.enumPorts(ports, nullptr);
      lastPortLook = Clock::now();
    }
    if (done && done()) return 0;
    // A negative idleMs disables the limit; with 0 the service returns at the first pass that
    // finds nothing to print.
    if (idleMs >= 0 && Clock::now() - idleSince > std::chrono::milliseconds(idleMs)) return 0;
    window.wait(500);
  }
}

}  // namespace platform::spooler
