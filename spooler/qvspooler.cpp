// qvspooler: the print spooler. It loads the port monitor library and prints documents through
// it, keeping the ports open between documents while it runs. See usage().
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "monitor/host_link.h"
#include "platform/ascii.h"
#include "platform/monitor_interface.h"
#include "platform/provision.h"
#include "platform/root.h"
#include "platform/window.h"
#include "spooler/spool_store.h"
#include "spooler/spooler.h"
#include "spooler/spooler_service.h"

namespace sp = platform::spooler;

namespace {

constexpr const char* kVersion = "qvspooler 1.0";

void usage(std::FILE* out) {
  std::fputs(
      "usage: qvspooler [--root DIR] [--port PORT | --printer NAME] [--name TITLE] FILE...\n"
      "       qvspooler [--root DIR] --serve [--idle SECONDS]\n"
      "       qvspooler [--root DIR] --stop | --ports | --queue | --printers\n"
      "       qvspooler [--root DIR] --delete JOB\n"
      "       qvspooler [--root DIR] --configure PORT [--memory KB] [--lpt N] [--cancel]\n\n"
      "Prints each FILE (\"-\" is standard input) as one RAW document: on the port or printer\n"
      "named before it, else on DKCL: when it starts with an escape and on DKS: otherwise. When\n"
      "the spooler service of the root runs, the documents are queued to it; otherwise this\n"
      "program is the service until its documents are printed. Each document's outcome is\n"
      "printed; the exit code is 0 when all printed, 1 when one failed, 2 for wrong arguments.\n\n"
      "  --serve        run as the spooler service: print the queued jobs of the root, keep\n"
      "                 the ports open, end after SECONDS without work (default: never)\n"
      "  --stop         stop the running service (its ports close and the interpreter ends)\n"
      "  --ports        the monitor's ports (EnumPorts)\n"
      "  --queue        the jobs of the spool folder\n"
      "  --printers     the printers and their ports\n"
      "  --delete JOB   delete a queued job, or stop one being printed\n"
      "  --configure    the monitor's configuration dialog for PORT; the answers are asked at\n"
      "                 the terminal unless given: --memory KB, --lpt N, --cancel\n"
      "  --timeout S    how long to wait for each document (default 3600)\n",
      out);
}

// A wrong command line: a pointer to the usage, not the usage itself.
void hint() { std::fputs("Try 'qvspooler --help' for more information.\n", stderr); }

// One FILE operand together with the --port, --printer and --name in effect when it appeared. main
// clears one of port and printer whenever the other is set, so at most one of them is non-empty.
struct Document {
  std::string file;
  std::string port;     // empty: by the content
  std::string printer;  // empty: the printer of the port
  std::string name;
};

// Set by the SIGINT and SIGTERM handler. It is read by the wait loop and the stop predicates of
// serve.
volatile sig_atomic_t gInterrupted = 0;
void onSignal(int) { gInterrupted = 1; }

// The printer whose port is `port` (any case); a printer is added for a port that has none.
std::optional<std::string> printerForPort(const platform::Root& root, const std::string& port) {
  // The port is compared ignoring case, so "dkcl:" finds a printer on "DKCL:".
  for (const auto& p : sp::enumPrinters(root))
    if (platform::equalsIgnoringCase(p.port, port)) return p.name;
  // When no printer has that port, the first listed printer is used, and submit still passes the
  // chosen port to startDocPrinter. An empty list gives nullopt, and submit then reports
  // lastErrorText.
  const auto list = sp::enumPrinters(root);
  if (list.empty()) return std::nullopt;
  return list.front().name;  // the document names its port itself
}

// Queues one document with the raw-document calls; returns its job id, 0 on failure.
uint32_t submit(const platform::Root& root, const Document& d) {
  std::string bytes;
  // "-" reads standard input to its end in 64 KiB chunks. A read error also ends the loop, keeping
  // what was read so far.
  if (d.file == "-") {
    char buf[65536];
    for (ssize_t n; (n = ::read(0, buf, sizeof buf)) > 0;) bytes.append(buf, size_t(n));
  } else {
    // The whole document is held in memory and sent from this buffer.
    std::ifstream in(d.file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "qvspooler: cannot read %s: %s\n", d.file.c_str(), std::strerror(errno));
      return 0;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // bad() separates a real read error from the normal end of file that stops the iterator.
    if (in.bad()) {
      std::fprintf(stderr, "qvspooler: cannot read %s\n", d.file.c_str());
      return 0;
    }
  }
  std::string port = d.port;
  // The content decides only when neither --port nor --printer was given. sniffJobType sees at
  // most the first 64 bytes; a result of 2 picks DKCL:, and every other result picks DKS:.
  if (port.empty() && d.printer.empty())
    port = monitor::sniffJobType(std::string_view(bytes).substr(0, 64)) == 2 ? "DKCL:" : "DKS:";
  // With --printer, the port stays empty here, printerForPort is not consulted, and the document
  // is started with an empty port.
  std::string printer = d.printer;
  if (printer.empty()) {
    auto p = printerForPort(root, port);
    if (!p) {
      std::fprintf(stderr, "qvspooler: no printer: %s\n", sp::lastErrorText().c_str());
      return 0;
    }
    printer = *p;
  }
  sp::Printer* h = sp::openPrinter(root, printer);
  if (!h) {
    std::fprintf(stderr, "qvspooler: %s\n", sp::lastErrorText().c_str());
    return 0;
  }
  const std::string title = d.name.empty() ? d.file : d.name;
  // The document is started as RAW with the chosen title and port. An id of 0 means the start
  // failed and no bytes are written.
  const uint32_t id = sp::startDocPrinter(h, 1, {title, port, "RAW"});
  bool ok = id != 0;
  // Bytes go in pieces of at most 1 << 20 = 1048576. The offset advances by the count actually
  // written, so a partial write resends the rest. For example, a 2.5 MiB file takes three writes
  // if each one completes.
  for (size_t at = 0; ok && at < bytes.size();) {
    const uint32_t n = uint32_t(std::min<size_t>(bytes.size() - at, 1u << 20));
    uint32_t written = 0;
    ok = sp::writePrinter(h, bytes.data() + at, n, &written);
    at += written;
  }
  // The document is ended only after every write succeeded. A failure at any stage prints
  // lastErrorText for this file.
  if (ok) ok = sp::endDocPrinter(h);
  if (!ok) std::fprintf(stderr, "qvspooler: %s: %s\n", d.file.c_str(), sp::lastErrorText().c_str());
  // Closed on every path once openPrinter succeeded, including failures.
  sp::closePrinter(h);
  return ok ? id : 0;
}

// The job states the waiting code treats as final.
bool finished(sp::JobState s) {
  return s == sp::JobState::printed || s == sp::JobState::failed || s == sp::JobState::deleted;
}

// Prints one line per job, such as "a.prn: job 7 on DKS: printed, 900 of 900 bytes sent, 1 page".
// It returns 1 if any job is gone or not printed, and shows a deleted job as "cancelled".
int report(const platform::Root& root, const std::vector<std::pair<uint32_t, std::string>>& jobs) {
  int rc = 0;
  for (const auto& [id, file] : jobs) {
    auto job = sp::getJob(root, id);
    if (!job) {
      std::printf("%s: job %u: gone\n", file.c_str(), id);
      rc = 1;
      continue;
    }
    std::printf("%s: job %u on %s %s, %llu of %llu bytes sent, %u page%s%s%s\n", file.c_str(), id, job->port.c_str(),
                job->state == sp::JobState::deleted ? "cancelled" : sp::toString(job->state),
                static_cast<unsigned long long>(job->bytesSent), static_cast<unsigned long long>(job->bytes),
                job->pages, job->pages == 1 ? "" : "s", job->error.empty() ? "" : ": ", job->error.c_str());
    if (job->state != sp::JobState::printed) rc = 1;
  }
  return rc;
}

// The load error is printed here, so callers only return 1 on null.
std::unique_ptr<sp::Spooler> loadSpooler(const platform::Root& root) {
  std::string error;
  auto spooler = sp::Spooler::load(root, &error);
  if (!spooler) std::fprintf(stderr, "qvspooler: %s\n", error.c_str());
  return spooler;
}

// Returns nullopt when the run folder cannot be made or the window cannot be created. serve reads
// a failed creation as a service already running. The error text is dropped.
std::optional<platform::Window> createServiceWindow(const platform::Root& root) {
  std::string error;
  if (!platform::ensureRunDir(root, &error)) return std::nullopt;
  return platform::Window::create(root, sp::kServiceClass, sp::kServiceTitle, &error);
}

// If this process gets the service window, it loads the monitor and prints the queue itself.
// Otherwise it only queues its documents to the running service and polls their states.
int printDocuments(const platform::Root& root, const std::vector<Document>& docs, int timeoutS) {
  // Become the service when none runs, so that the documents (and jobs others queue
  // meanwhile) are printed here.
  std::optional<platform::Window> window = createServiceWindow(root);
  std::unique_ptr<sp::Spooler> spooler;
  if (window) {
    spooler = loadSpooler(root);
    if (!spooler) return 1;
  }
  std::vector<std::pair<uint32_t, std::string>> jobs;
  bool allQueued = true;
  for (const Document& d : docs) {
    const uint32_t id = submit(root, d);
    if (id)
      jobs.emplace_back(id, d.file);
    else
      allQueued = false;
  }
  // A job that getJob cannot find counts as done, so a vanished job does not hold up the wait.
  auto allDone = [&] {
    for (const auto& j : jobs) {
      auto job = sp::getJob(root, j.first);
      if (job && !finished(job->state)) return false;
    }
    return true;
  };
  if (window) {
    // An idle of -1 means no idle limit. Serving ends once a signal arrives or all of this run's
    // jobs are final; jobs others queued meanwhile are printed too. The timeout does not apply on
    // this path.
    sp::serve(*spooler, root, *window, -1, [&] { return gInterrupted || allDone(); });
    spooler->closePorts();
  } else {
    // Another process serves: the jobs are polled every 50 ms for at most timeoutS seconds, 3600
    // by default.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutS);
    while (!allDone() && !gInterrupted && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // After an interrupt, every job of this run is deleted (which, per the usage text, also stops
  // one being printed) and then reported.
  if (gInterrupted)
    for (const auto& j : jobs) sp::deleteJob(root, j.first);
  const int rc = report(root, jobs);
  // A document that never got queued makes the exit code 1, even if every queued one printed.
  return allQueued ? rc : 1;
}

// --idle is given in seconds and serve takes milliseconds: --idle 30 becomes 30000, and no --idle
// stays -1.
int serve(const platform::Root& root, int idleS) {
  std::optional<platform::Window> window = createServiceWindow(root);
  if (!window) {
    std::fprintf(stderr, "qvspooler: the spooler service of %s runs already\n", root.dir.c_str());
    return 1;
  }
  auto spooler = loadSpooler(root);
  if (!spooler) return 1;
  std::printf("spooler service of %s started, pid %ld\n", root.dir.c_str(), long(::getpid()));
  // Flushed so that a reader on a pipe sees the start line while the service keeps running.
  std::fflush(stdout);
  const int rc = sp::serve(*spooler, root, *window, idleS < 0 ? -1 : idleS * 1000, [&] { return gInterrupted != 0; });
  spooler->closePorts();
  std::printf("spooler service ended\n");
  return rc;
}

// Posts a quit message to the service window, then polls up to 600 times at 100 ms, about 60
// seconds, for the window to disappear.
int stop(const platform::Root& root) {
  const auto r =
      platform::postMessage(root, sp::kServiceClass, sp::kServiceTitle, platform::Message{platform::WM_QUIT, 0, 0});
  // No window means no service runs, and that counts as success.
  if (r == platform::PostResult::noWindow) {
    std::printf("no spooler service runs\n");
    return 0;
  }
  if (r != platform::PostResult::ok) {
    std::fprintf(stderr, "qvspooler: cannot reach the spooler service\n");
    return 1;
  }
  for (int i = 0; i < 600 && platform::findWindow(root, sp::kServiceClass, sp::kServiceTitle); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (platform::findWindow(root, sp::kServiceClass, sp::kServiceTitle)) {
    std::fprintf(stderr, "qvspooler: the spooler service did not stop\n");
    return 1;
  }
  std::printf("spooler service stopped\n");
  return 0;
}

// Lists the monitor's ports with name, description, monitor and type, one per line.
int listPorts(const platform::Root& root) {
  auto spooler = loadSpooler(root);
  if (!spooler) return 1;
  std::vector<sp::PortEntry> ports;
  std::string error;
  if (!spooler->enumPorts(ports, &error)) {
    std::fprintf(stderr, "qvspooler: %s\n", error.c_str());
    return 1;
  }
  for (const auto& p : ports)
    std::printf("%-8s %-24s %-12s type %u\n", p.name.c_str(), p.description.c_str(), p.monitor.c_str(), p.type);
  return 0;
}

// A job that disappears between listJobs and getJob is skipped silently.
int listQueue(const platform::Root& root) {
  for (uint32_t id : sp::listJobs(root)) {
    auto job = sp::getJob(root, id);
    if (!job) continue;
    std::printf("%6u %-9s %-6s %10llu bytes %10llu sent  %s%s%s\n", id, sp::toString(job->state), job->port.c_str(),
                static_cast<unsigned long long>(job->bytes), static_cast<unsigned long long>(job->bytesSent),
                job->document.c_str(), job->error.empty() ? "" : "  -- ", job->error.c_str());
  }
  return 0;
}

// An empty printer list is reported as an error with exit code 1.
int listPrinters(const platform::Root& root) {
  const auto list = sp::enumPrinters(root);
  if (list.empty()) {
    std::fprintf(stderr, "qvspooler: %s\n", sp::lastErrorText().c_str());
    return 1;
  }
  for (const auto& p : list) std::printf("%-28s %s\n", p.name.c_str(), p.port.c_str());
  return 0;
}

int configure(const platform::Root& root, const std::string& port, const std::vector<std::string>& answers) {
  auto spooler = loadSpooler(root);
  if (!spooler) return 1;
  platform::monitor_api::DialogParent parent;
  parent.answers = answers;
  // Prompts at the terminal only when no answer option was given and standard input is a terminal.
  parent.interactive = answers.empty() && ::isatty(0);
  parent.out = stdout;
  std::string error;
  if (!spooler->configure(port, parent, &error)) {
    std::fprintf(stderr, "qvspooler: the configuration failed%s%s\n", error.empty() ? "" : ": ", error.c_str());
    return 1;
  }
  return 0;
}

// Accepts a whole base-10 number from 0 to 100000000. strtol skips leading whitespace and a sign,
// so " 5" and "+5" pass, while "5 " and "5x" fail on *end.
bool parseInt(const std::string& s, int& out) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  // The empty check is needed because strtol on "" leaves end at the terminating NUL, which would
  // otherwise pass as 0.
  if (s.empty() || *end || v < 0 || v > 100000000) return false;
  out = int(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> rootOption;
  std::string mode;
  std::string modeArg;
  // An idle of -1 means the service never stops for lack of work; each document waits 3600 s by
  // default.
  int idleS = -1, timeoutS = 3600;
  std::vector<std::string> answers;
  std::vector<Document> docs;
  // Carries the port, printer and name that apply to the files that follow.
  Document next;
  enum : int {
    kRoot = 256,
    kServe,
    kStop,
    kPorts,
    kQueue,
    kPrinters,
    kDelete,
    kConfigure,
    kIdle,
    kTimeout,
    kMemory,
    kLpt,
    kCancel,
    kPort,
    kPrinter,
    kName,
    kVersionOption
  };
  static const option options[] = {
      {"root", required_argument, nullptr, kRoot},
      {"serve", no_argument, nullptr, kServe},
      {"stop", no_argument, nullptr, kStop},
      {"ports", no_argument, nullptr, kPorts},
      {"queue", no_argument, nullptr, kQueue},
      {"printers", no_argument, nullptr, kPrinters},
      {"delete", required_argument, nullptr, kDelete},
      {"configure", required_argument, nullptr, kConfigure},
      {"idle", required_argument, nullptr, kIdle},
      {"timeout", required_argument, nullptr, kTimeout},
      {"memory", required_argument, nullptr, kMemory},
      {"lpt", required_argument, nullptr, kLpt},
      {"cancel", no_argument, nullptr, kCancel},
      {"port", required_argument, nullptr, kPort},
      {"printer", required_argument, nullptr, kPrinter},
      {"name", required_argument, nullptr, kName},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersionOption},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  // "-": files come in order among the options, since --port and --printer
  // apply to the files after them.
  for (int c; (c = getopt_long(argc, argv, "-:h", options, nullptr)) != -1;) {
    const std::string v = optarg ? optarg : "";
    int n = 0;
    switch (c) {
      case 'h': usage(stdout); return 0;
      case kVersionOption: std::printf("%s\n", kVersion); return 0;
      case kRoot:
        // The comma expression prints the message and then returns 2.
        if (v.empty()) return std::fprintf(stderr, "qvspooler: --root needs a folder\n"), 2;
        rootOption = v;
        break;
      case kServe: mode = "--serve"; break;
      case kStop: mode = "--stop"; break;
      case kPorts: mode = "--ports"; break;
      case kQueue: mode = "--queue"; break;
      case kPrinters: mode = "--printers"; break;
      // The last mode option wins; modeArg holds the value of the last --delete or --configure.
      case kDelete: mode = "--delete", modeArg = v; break;
      case kConfigure: mode = "--configure", modeArg = v; break;
      case kIdle:
        if (!parseInt(v, idleS)) return hint(), 2;
        break;
      case kTimeout:
        // A zero timeout is refused, while --idle 0 is accepted.
        if (!parseInt(v, timeoutS) || timeoutS == 0) return hint(), 2;
        break;
      case kMemory:
        // n only validates the number. The value and "ok" are appended as dialog answers in
        // command-line order.
        if (!parseInt(v, n)) return hint(), 2;
        answers.push_back(v);
        answers.push_back("ok");
        break;
      case kLpt:
        if (v != "1" && v != "2" && v != "3") return hint(), 2;
        // --lpt answers go to the front whatever their place on the command line: "--memory 512
        // --lpt 2" gives lpt, 2, ok, 512, ok.
        answers.insert(answers.begin(), {"lpt", v, "ok"});
        break;
      case kCancel: answers.push_back("cancel"); break;
      // Setting a port clears the printer, and the reverse at the next line. Both carry over to
      // every later file.
      case kPort: next.port = v, next.printer.clear(); break;
      case kPrinter: next.printer = v, next.port.clear(); break;
      case kName: next.name = v; break;
      // The leading "-" in the option string makes getopt_long return 1 for each non-option word,
      // with optarg set to that word, so files keep their place among the options.
      case 1:
        next.file = v;
        docs.push_back(next);
        // A name applies only to the file right after it.
        next.name.clear();
        break;
      case ':': std::fprintf(stderr, "qvspooler: %s needs a value\n", argv[optind - 1]); return hint(), 2;
      default: std::fprintf(stderr, "qvspooler: unknown option %s\n", argv[optind - 1]); return hint(), 2;
    }
  }
  // Words after "--" are files even when they start with '-'. They use the last port or printer
  // given.
  for (int i = optind; i < argc; ++i) {  // after "--"
    next.file = argv[i];
    docs.push_back(next);
    next.name.clear();
  }
  const platform::Root root = platform::chooseRoot(rootOption);
  // Looking at or changing a queue needs no new root: one that is not there has no jobs.
  if ((mode == "--queue" || mode == "--stop" || mode == "--delete") && !std::filesystem::is_directory(root.dir)) {
    std::fprintf(stderr, "qvspooler: no system root at %s\n", root.dir.c_str());
    return 1;
  }
  std::string error;
  // Every other mode provisions the root before doing anything.
  if (!platform::ensureProvisioned(root, &error)) {
    std::fprintf(stderr, "qvspooler: cannot prepare the system root %s: %s\n", root.dir.c_str(), error.c_str());
    return 1;
  }
  // The handlers only set the flag. SIGPIPE is ignored, so a closed output pipe gives write errors
  // instead of ending the process.
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  // A mode is carried out instead of printing, and any files given along with it are not printed.
  if (mode == "--serve") return serve(root, idleS);
  if (mode == "--stop") return stop(root);
  if (mode == "--ports") return listPorts(root);
  if (mode == "--queue") return listQueue(root);
  if (mode == "--printers") return listPrinters(root);
  if (mode == "--delete") {
    int id = 0;
    // Job id 0 is refused, matching submit's use of 0 as its failure value.
    if (!parseInt(modeArg, id) || id == 0) return hint(), 2;
    if (!sp::deleteJob(root, uint32_t(id))) {
      std::fprintf(stderr, "qvspooler: %s\n", sp::lastErrorText().c_str());
      return 1;
    }
    return 0;
  }
  if (mode == "--configure") return configure(root, modeArg, answers);
  // Without a mode and without files there is nothing to do, and the exit code is 2.
  if (docs.empty()) {
    std::fprintf(stderr, "qvspooler: no files to print\n");
    return hint(), 2;
  }
  return printDocuments(root, docs, timeoutS);
}
