/*
 * Implements the raw-document printing calls on top of the registry and the spool folder. Printers
 * are subkeys of kPrintersKey with a Port value. An open Printer handle holds at most one
 * document, whose bytes go to a .SPL file and whose record goes to a shadow file. The calls run in
 * order: openPrinter, startDocPrinter, any number of writePrinter calls, then endDocPrinter or
 * abortPrinter, and finally closePrinter. Ending a document marks it queued and wakes the service,
 * or starts it when none runs. Every public call records its outcome in thread-local state through
 * fail or succeed. The job calls (getJob, deleteJob, reportJob, waitJob) work on the shadow files
 * alone and need no handle.
 */
#include "spooler/spooler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/ascii.h"
#include "platform/file_store.h"
#include "platform/provision.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "spooler/spool_store.h"

// The process environment, copied by startService into the service's environment.
extern char** environ;

namespace platform::spooler {

namespace fs = std::filesystem;

// State behind a handle: the printer found at open and, while job is nonzero, the open data file
// and the in-memory record. The record's bytes grows with each write, and the record reaches disk
// only at start and end.
struct Printer {
  Root root;
  PrinterInfo info;
  uint32_t job = 0;  // the document in progress, 0: none
  int fd = -1;       // its data file
  JobInfo record;
};

namespace {

// Kept per thread, so each calling thread reads its own last failure through lastError and
// lastErrorText.
thread_local uint32_t tError = 0;
thread_local std::string tErrorText;

// Always returns false, so callers can write return fail(...). Calls that return a pointer or an
// id use the comma operator to return 0 or null instead.
bool fail(uint32_t code, std::string text) {
  tError = code;
  tErrorText = std::move(text);
  return false;
}

void succeed() {
  tError = 0;
  tErrorText.clear();
}

struct DefaultPrinter {
  const char* name;
  const char* port;
};
// The two printers enumPrinters adds to a root that has none.
constexpr DefaultPrinter kDefaults[] = {{"Dravik 2.0 PostScript", "DKS:"}, {"Dravik 2.0 PCL", "DKCL:"}};

std::string printerKey(std::string_view name) { return std::string(kPrintersKey) + "\\" + std::string(name); }

// A printer name is one key name: no backslash, no control character, not empty.
bool validPrinterName(std::string_view name) {
  // Names over 220 bytes are refused. A backslash would make the name a deeper key path, and
  // readPrinters skips deeper keys.
  if (name.empty() || name.size() > 220) return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20; });
}

// Collects each direct subkey of kPrintersKey that has a readable Port. A missing registry counts
// as empty. Any other load failure sets *damaged and the thread error and returns an empty list.
std::vector<PrinterInfo> readPrinters(const Root& root, bool* damaged) {
  std::vector<PrinterInfo> list;
  Registry reg = Registry::forRoot(root);
  RegistryData data;
  const RegResult r = reg.load(data);
  if (r != RegResult::ok && r != RegResult::notFound) {
    *damaged = true;
    fail(ERROR_INVALID_PARAMETER, "cannot read the registry: " + reg.lastError());
    return list;
  }
  const std::string prefix = std::string(kPrintersKey) + "\\";
  for (const auto& key : data.keys) {
    // The length test drops the Printers key itself. The prefix is compared without regard to
    // case, so a key stored with other capitalisation still counts.
    if (key.path.size() <= prefix.size() ||
        !platform::equalsIgnoringCase(std::string_view(key.path).substr(0, prefix.size()), prefix))
      continue;
    const std::string name = key.path.substr(prefix.size());
    // Only direct children are printers; keys below a printer are skipped.
    if (name.find('\\') != std::string::npos) continue;
    RegKey k;
    if (reg.openKey(key.path, k) != RegResult::ok) continue;
    auto port = reg.readString(k, "Port", 260);
    if (port) list.push_back(PrinterInfo{name, *port});
  }
  // A byte comparison, so uppercase names sort before lowercase ones.
  std::sort(list.begin(), list.end(), [](const PrinterInfo& a, const PrinterInfo& b) { return a.name < b.name; });
  return list;
}

// Where the spooler service program is: $QV_SPOOLER, else qvspooler beside this program.
std::optional<fs::path> serviceProgram() {
  if (const char* env = std::getenv("QV_SPOOLER"); env && *env) return fs::path(env);
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  fs::path p = self.parent_path() / "qvspooler";
  // The fallback must be executable; otherwise no program is found, and startService returns false
  // without forking.
  if (::access(p.c_str(), X_OK) == 0) return p;
  return std::nullopt;
}

// Starts the service detached (its own session, not our child), its output to ROOT/run.
bool startService(const Root& root) {
  auto program = serviceProgram();
  if (!program) return false;
  std::string error;
  if (!ensureRunDir(root, &error)) return false;
  const std::string log = (runDir(root) / "spooler.log").string();
  const std::string rootDir = root.dir.string();
  // The environment is built before the fork: the child only calls what is safe there.
  std::vector<std::string> envStrings;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "QV_ROOT=", 8) != 0) envStrings.emplace_back(*e);
  envStrings.push_back("QV_ROOT=" + rootDir);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t first = ::fork();
  if (first < 0) return false;
  // The first child starts a new session and forks again, then exits at once. The grandchild is
  // then no child of the caller. It reopens its standard streams and replaces itself with the
  // service, run with --root, --serve and --idle 600. _exit(127) is reached only if exec fails.
  if (first == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    // Standard input reads /dev/null, and both output streams append to ROOT/run/spooler.log. If
    // either open fails, that stream stays as inherited.
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in >= 0) ::dup2(in, 0);
    if (out >= 0) ::dup2(out, 1), ::dup2(out, 2);
    ::close_range(3, ~0u, 0);  // nothing of the caller's (its pipes, its sockets) stays open
    ::execle(program->c_str(), program->c_str(), "--root", rootDir.c_str(), "--serve", "--idle", "600",
             static_cast<char*>(nullptr), envp.data());
    ::_exit(127);
  }
  // Reaps the first child, which exits right after its fork, so it leaves no zombie. EINTR
  // restarts the wait. A true result only means the fork succeeded.
  int status = 0;
  while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {}
  return true;
}

// Tells the service that a job waits; starts it when it does not run.
void wakeService(const Root& root) {
  // Only a noWindow result starts a service; any other result, failures included, does nothing
  // more.
  const PostResult r = postMessage(root, kServiceClass, kServiceTitle, Message{kWakeMessage, 0, 0}, 1000);
  if (r == PostResult::noWindow) startService(root);
}

}  // namespace

std::vector<PrinterInfo> enumPrinters(const Root& root) {
  // A fresh machine is installed on first use, as every program of the system does.
  std::string error;
  // Provisioning failure yields an empty list with ERROR_INVALID_PARAMETER set.
  if (!ensureProvisioned(root, &error)) {
    fail(ERROR_INVALID_PARAMETER, "cannot prepare the system root " + root.dir.string() + ": " + error);
    return {};
  }
  bool damaged = false;
  std::vector<PrinterInfo> list = readPrinters(root, &damaged);
  // A damaged registry returns the empty list with readPrinters' error and is never given
  // defaults.
  if (damaged) return list;
  // On an empty root each default is added and the registry read again. If adding one fails, its
  // error stays set and the empty list is returned.
  if (list.empty()) {
    for (const auto& d : kDefaults)
      if (!addPrinter(root, d.name, d.port)) return list;
    list = readPrinters(root, &damaged);
  }
  succeed();
  return list;
}

bool addPrinter(const Root& root, std::string_view name, std::string_view port) {
  // The port must be 1 to 259 bytes long.
  if (!validPrinterName(name) || port.empty() || port.size() > 259)
    return fail(ERROR_INVALID_PRINTER_NAME, "not a printer name or port: \"" + std::string(name) + "\"");
  Registry reg = Registry::forRoot(root);
  RegKey key;
  if (reg.createKey(printerKey(name), key) != RegResult::ok || reg.setString(key, "Port", port) != RegResult::ok)
    return fail(ERROR_INVALID_PARAMETER, "cannot write the registry: " + reg.lastError());
  succeed();
  return true;
}

// Goes through enumPrinters, so the root is provisioned and gets its defaults before the lookup.
// The returned handle is owned by the caller until closePrinter deletes it.
Printer* openPrinter(const Root& root, std::string_view name) {
  for (const PrinterInfo& p : enumPrinters(root))
    if (platform::equalsIgnoringCase(p.name, name)) {
      succeed();
      return new Printer{root, p, 0, -1, {}};
    }
  // A failure inside enumPrinters keeps its own error; only a plain miss reports
  // ERROR_INVALID_PRINTER_NAME.
  if (tError == 0) fail(ERROR_INVALID_PRINTER_NAME, "no printer named \"" + std::string(name) + "\"");
  return nullptr;
}

const PrinterInfo* printerInfo(const Printer* printer) { return printer ? &printer->info : nullptr; }

uint32_t startDocPrinter(Printer* printer, uint32_t level, const DocInfo1& info) {
  if (!printer) return fail(ERROR_INVALID_HANDLE, "no printer handle"), 0;
  if (level != 1) return fail(ERROR_INVALID_LEVEL, "only level 1 documents"), 0;
  if (printer->job != 0) return fail(ERROR_INVALID_PARAMETER, "a document is already in progress"), 0;
  if (!info.datatype.empty() && !platform::equalsIgnoringCase(info.datatype, "RAW"))
    return fail(ERROR_INVALID_DATATYPE, "data type \"" + info.datatype + "\" is not RAW"), 0;
  std::string error;
  // The id is taken first; if a later step fails, that id is used up and not handed out again.
  const uint32_t id = takeJobId(printer->root, &error);
  if (id == 0) return fail(ERROR_WRITE_FAULT, error), 0;
  const fs::path data = spoolDataFile(printer->root, id);
  // O_EXCL refuses to reuse an existing data file for this id, and O_CLOEXEC keeps the descriptor
  // out of programs the caller executes.
  const int fd = ::open(data.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(ERROR_WRITE_FAULT, "cannot create " + data.string() + ": " + std::strerror(errno)), 0;
  JobInfo job;
  job.id = id;
  job.state = JobState::spooling;
  job.printer = printer->info.name;
  // A non-empty outputFile replaces the printer's port for this job only.
  job.port = info.outputFile.empty() ? printer->info.port : info.outputFile;
  job.document = info.docName;
  // The record says spooling, and the service prints only queued jobs, so a half-written document
  // is never taken.
  if (!writeJob(printer->root, job, &error)) {
    ::close(fd);
    removeJobFiles(printer->root, id, false);
    return fail(ERROR_WRITE_FAULT, error), 0;
  }
  // The handle takes the job only after both files exist, so a failure above leaves it free for
  // another start.
  printer->job = id;
  printer->fd = fd;
  printer->record = job;
  succeed();
  return id;
}

// Succeeds only when every byte is written. A short write continues where it stopped, and EINTR is
// retried.
bool writePrinter(Printer* printer, const void* data, uint32_t size, uint32_t* written) {
  if (written) *written = 0;
  if (!printer) return fail(ERROR_INVALID_HANDLE, "no printer handle");
  if (printer->job == 0) return fail(ERROR_SPL_NO_STARTDOC, "no document was started");
  // Size 0 with null data is accepted and writes nothing.
  if (size > 0 && !data) return fail(ERROR_INVALID_PARAMETER, "no data");
  const char* p = static_cast<const char*>(data);
  uint32_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(printer->fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (written) *written = done;
      // The partial count is added to the record's bytes as well, so the count follows what the
      // data file holds if the document is still ended.
      printer->record.bytes += done;
      return fail(ERROR_WRITE_FAULT, std::string("cannot write the spool file: ") + std::strerror(errno));
    }
    done += static_cast<uint32_t>(n);
  }
  printer->record.bytes += done;
  if (written) *written = done;
  succeed();
  return true;
}

bool endDocPrinter(Printer* printer) {
  if (!printer) return fail(ERROR_INVALID_HANDLE, "no printer handle");
  if (printer->job == 0) return fail(ERROR_SPL_NO_STARTDOC, "no document was started");
  // The handle is cleared before any check, so after a failure here a new document can be started;
  // the failed job is removed, not retried.
  const int rc = ::close(printer->fd);
  printer->fd = -1;
  JobInfo job = printer->record;
  printer->job = 0;
  std::string error;
  if (rc != 0) {
    removeJobFiles(printer->root, job.id, false);
    return fail(ERROR_WRITE_FAULT, std::string("cannot write the spool file: ") + std::strerror(errno));
  }
  // The record says queued only from here on; until then the service passes the job by.
  job.state = JobState::queued;
  if (!writeJob(printer->root, job, &error)) {
    removeJobFiles(printer->root, job.id, false);
    return fail(ERROR_WRITE_FAULT, error);
  }
  // The wake comes after the queued record is written, so the service finds the job when it looks.
  wakeService(printer->root);
  succeed();
  return true;
}

bool abortPrinter(Printer* printer) {
  if (!printer) return fail(ERROR_INVALID_HANDLE, "no printer handle");
  if (printer->job == 0) return fail(ERROR_SPL_NO_STARTDOC, "no document was started");
  ::close(printer->fd);
  printer->fd = -1;
  // Removes the data file, any delete mark and the record, so getJob then reports the job as
  // unknown.
  removeJobFiles(printer->root, printer->job, false);
  printer->job = 0;
  succeed();
  return true;
}

bool closePrinter(Printer* printer) {
  if (!printer) return fail(ERROR_INVALID_HANDLE, "no printer handle");
  // The abort's own success is overwritten by succeed below; the handle must not be used after
  // this call.
  if (printer->job != 0) abortPrinter(printer);
  delete printer;
  succeed();
  return true;
}

uint32_t lastError() { return tError; }
std::string lastErrorText() { return tErrorText; }

std::optional<JobInfo> getJob(const Root& root, uint32_t id) {
  // Id 0 is never a job, so it is answered without touching the disk.
  if (id == 0) return std::nullopt;
  return readJob(root, id);
}

bool deleteJob(const Root& root, uint32_t id) {
  auto job = getJob(root, id);
  if (!job || job->state == JobState::printed || job->state == JobState::failed || job->state == JobState::deleted)
    return fail(ERROR_INVALID_PARAMETER, "no job " + std::to_string(id) + " to delete");
  // The mark first: the service looks for it before and while it prints the job.
  std::string error;
  // A spooling job can be marked too. When it is later ended and queued, printSpooledJob finds the
  // mark and records it as deleted without printing.
  if (!replaceFile(spoolDeleteMark(root, id), "", &error)) return fail(ERROR_WRITE_FAULT, error);
  // A job being printed needs no wake: printSpooledJob checks the mark at most every 200 ms while
  // the port takes the document.
  if (job->state == JobState::queued) {
    // Not taken yet: the service finds the mark and drops it.
    wakeService(root);
  }
  succeed();
  return true;
}

bool reportJob(const Root& root, uint32_t id, uint32_t pages, std::string_view error) {
  auto job = getJob(root, id);
  if (!job || job->state != JobState::printing)
    return fail(ERROR_INVALID_PARAMETER, "no job " + std::to_string(id) + " being printed");
  // An unchanged report returns true without rewriting the record. printSpooledJob reads pages and
  // error back once the port is done.
  if (job->pages == pages && job->error == error) return true;
  job->pages = pages;
  job->error = std::string(error);
  std::string text;
  if (!writeJob(root, *job, &text)) return fail(ERROR_WRITE_FAULT, text);
  succeed();
  return true;
}

// True exactly while the mark file exists; removeJobFiles deletes the mark when the job ends.
bool deleteRequested(const Root& root, uint32_t id) { return fs::exists(spoolDeleteMark(root, id)); }

// Polls the shadow file every 20 ms. An unknown job returns nullopt at once. On timeout the last
// record read, still unfinished, is returned; a negative timeout never expires.
std::optional<JobInfo> waitJob(const Root& root, uint32_t id, int timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    auto job = getJob(root, id);
    if (!job || job->state == JobState::printed || job->state == JobState::failed || job->state == JobState::deleted)
      return job;
    // With timeoutMs 0, the first unfinished read is returned after the first 20 ms sleep.
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) return job;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace platform::spooler
