// qvox: the CUPS backend of the printing system. Run without arguments it lists its device
// URIs; run with a job (job id, user, title, copies, options, optional file) it hands the job
// to the spooler of a system root on the PostScript or PCL port and waits until the port has
// taken it, reporting on standard error with the lines CUPS reads (STATE:, INFO:, ERROR:).
//
// Device URIs: qvox:/ps (port DKS:), qvox:/pcl (port DKCL:), qvox:/auto (DKCL: for a job that
// starts with an escape, else DKS:), each with an optional "?root=DIR" naming the system root
// (else $QV_ROOT, else the default root).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "monitor/host_link.h"
#include "platform/ascii.h"
#include "platform/exitserver_password.h"
#include "platform/ini.h"
#include "platform/provision.h"
#include "platform/root.h"
#include "spooler/spooler.h"

namespace sp = platform::spooler;

namespace {

// Exit codes CUPS knows.
constexpr int kOk = 0;
constexpr int kFailed = 1;  // the job failed; the queue's error policy decides what follows
constexpr int kStop = 4;    // the queue is set up wrongly: stop it
constexpr int kCancel = 5;  // this job cannot be printed: cancel it, go on with the next

constexpr int kMaxCopies = 999;

volatile sig_atomic_t g_cancelled = 0;
void on_term(int) { g_cancelled = 1; }

struct Uri {
  std::string port;  // "DKS:", "DKCL:", or "" for by the content
  std::string root;  // "" for the default root
};

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size() || hex(s[i + 1]) < 0 || hex(s[i + 2]) < 0) return std::nullopt;
    const char c = static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
    if (c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

std::string percent_encode(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
      out += static_cast<char>(c);
    else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// qvox:/ps, qvox:/pcl, qvox:/auto, optionally qvox:///ps or qvox://localhost/ps, with ?root=DIR.
std::optional<Uri> parse_uri(const std::string& text, std::string* error) {
  const std::string scheme = "qvox:";
  if (text.compare(0, scheme.size(), scheme) != 0) {
    *error = "not a qvox device URI: " + text;
    return std::nullopt;
  }
  std::string rest = text.substr(scheme.size());
  std::string query;
  if (size_t q = rest.find('?'); q != std::string::npos) query = rest.substr(q + 1), rest.resize(q);
  if (rest.rfind("//", 0) == 0) {
    const size_t slash = rest.find('/', 2);
    const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    if (!host.empty() && host != "localhost") {
      *error = "the qvox backend prints on this machine only, not on " + host;
      return std::nullopt;
    }
    rest = slash == std::string::npos ? "" : rest.substr(slash);
  }
  Uri uri;
  if (rest == "/ps")
    uri.port = "DKS:";
  else if (rest == "/pcl")
    uri.port = "DKCL:";
  else if (rest == "/auto")
    uri.port = "";
  else {
    *error = "unknown qvox device " + rest + " (qvox:/ps, qvox:/pcl or qvox:/auto)";
    return std::nullopt;
  }
  for (size_t start = 0; start < query.size();) {
    size_t amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    const std::string pair = query.substr(start, amp - start);
    start = amp + 1;
    const size_t eq = pair.find('=');
    const std::string key = pair.substr(0, eq);
    auto value = percent_decode(eq == std::string::npos ? "" : pair.substr(eq + 1));
    if (!value) {
      *error = "bad escape in the device URI";
      return std::nullopt;
    }
    if (key == "root") {
      if (value->empty() || (*value)[0] != '/') {
        *error = "the root of a qvox device URI must be an absolute folder";
        return std::nullopt;
      }
      uri.root = *value;
    } else if (!key.empty()) {
      *error = "unknown option \"" + key + "\" in the device URI";
      return std::nullopt;
    }
  }
  return uri;
}

void list_devices() {
  std::string query;
  if (const char* r = std::getenv("QV_ROOT"); r && *r == '/') query = "?root=" + percent_encode(r);
  std::printf(
      "direct qvox:/ps%s \"Veltrane Dravik 2.0\" \"Dravik 2.0 PostScript (DKS:)\" "
      "\"MFG:Veltrane;MDL:Dravik 2.0;CMD:POSTSCRIPT;\" \"\"\n",
      query.c_str());
  std::printf(
      "direct qvox:/pcl%s \"Veltrane Dravik 2.0\" \"Dravik 2.0 PCL (DKCL:)\" "
      "\"MFG:Veltrane;MDL:Dravik 2.0;CMD:PCL;\" \"\"\n",
      query.c_str());
  std::printf(
      "direct qvox:/auto%s \"Veltrane Dravik 2.0\" \"Dravik 2.0 (PostScript or PCL by the job)\" "
      "\"MFG:Veltrane;MDL:Dravik 2.0;CMD:POSTSCRIPT,PCL;\" \"\"\n",
      query.c_str());
}

// Reads the whole job: the file, or standard input.
bool readJob(const char* file, std::string& out, std::string* error) {
  int fd = 0;
  if (file) {
    fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      *error = std::string("cannot read the job file ") + file + ": " + std::strerror(errno);
      return false;
    }
  }
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      if (g_cancelled) break;
      continue;
    }
    if (n < 0) {
      *error =
          std::string("cannot read the job") + (file ? std::string(" file ") + file : "") + ": " + std::strerror(errno);
      if (file) ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  if (file) ::close(fd);
  return true;
}

// The printer of the root whose port is `port`.
std::optional<std::string> printer_of_port(const platform::Root& root, const std::string& port) {
  for (const auto& p : sp::enumPrinters(root))
    if (platform::equalsIgnoringCase(p.port, port)) return p.name;
  return std::nullopt;
}

// Sends one copy of the job; returns its spooler job id, 0 on failure.
uint32_t submit(const platform::Root& root, const std::string& printer, const std::string& port,
                const std::string& title, const std::string& data, std::string* error) {
  sp::Printer* h = sp::openPrinter(root, printer);
  if (!h) {
    *error = sp::lastErrorText();
    return 0;
  }
  const uint32_t id = sp::startDocPrinter(h, 1, {title, port, "RAW"});
  bool ok = id != 0;
  for (size_t at = 0; ok && at < data.size();) {
    const uint32_t n = uint32_t(std::min<size_t>(data.size() - at, 1u << 20));
    uint32_t written = 0;
    ok = sp::writePrinter(h, data.data() + at, n, &written);
    at += written;
    if (g_cancelled) ok = false;
  }
  if (ok) ok = sp::endDocPrinter(h);
  if (!ok) *error = g_cancelled ? "cancelled" : sp::lastErrorText();
  sp::closePrinter(h);  // an unfinished document is aborted here
  return ok ? id : 0;
}

bool process_alive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

std::string pages_text(uint32_t n) { return std::to_string(n) + (n == 1 ? " page" : " pages"); }

// Follows the job until the interpreter has printed it (or an error ended it), telling CUPS
// of each page. `pages_before` are the pages of the copies already printed.
int wait_printed(const platform::Root& root, uint32_t id, size_t copy, size_t copies, uint32_t* pages_before) {
  bool announced = false, waiting = false, cancelling = false;
  uint32_t pages = 0;
  auto tell_pages = [&](uint32_t now) {
    for (; pages < now; ++pages) std::fprintf(stderr, "PAGE: %u 1\n", *pages_before + pages + 1);
    std::fprintf(stderr, "ATTR: job-impressions-completed=%u\n", *pages_before + pages);
  };
  std::chrono::steady_clock::time_point cancel_since{};
  for (;;) {
    if (g_cancelled && !cancelling) {
      // Stopped in the interpreter; the wait below sees it end.
      cancelling = true;
      cancel_since = std::chrono::steady_clock::now();
      sp::deleteJob(root, id);
      std::fprintf(stderr, "INFO: Cancelling the job\n");
    }
    auto job = sp::getJob(root, id);
    if (!job) {
      std::fprintf(stderr, "ERROR: The spooler lost job %u\n", id);
      return kFailed;
    }
    if (job->pages > pages) tell_pages(job->pages);
    switch (job->state) {
      case sp::JobState::printed:
        std::fprintf(
            stderr, "INFO: Printed %s%s\n", pages_text(job->pages).c_str(),
            copies > 1 ? (" (copy " + std::to_string(copy) + " of " + std::to_string(copies) + ")").c_str() : "");
        *pages_before += pages;
        return kOk;
      case sp::JobState::deleted:
        std::fprintf(stderr, "INFO: Job cancelled after %s\n", pages_text(job->pages).c_str());
        *pages_before += pages;
        return cancelling ? kOk : kCancel;
      case sp::JobState::failed:
        std::fprintf(stderr, "ERROR: %s\n", job->error.c_str());
        *pages_before += pages;
        // A printer that cannot take jobs is the queue's matter (its error policy); a job
        // that failed in the interpreter ends alone and the queue goes on.
        return job->printerFault ? kFailed : kCancel;
      case sp::JobState::printing:
        if (!announced) {
          std::fprintf(stderr, "STATE: -connecting-to-device\nINFO: Printing on %s\n", job->port.c_str());
          announced = true;
        }
        if (job->servicePid && !process_alive(job->servicePid)) {
          // Its spooler ended in the middle: the job is over (the next service must not
          // print it again from its start).
          sp::deleteJob(root, id);
          std::fprintf(stderr, "ERROR: The spooler ended while printing; %s printed\n", pages_text(job->pages).c_str());
          *pages_before += pages;
          return kCancel;
        }
        break;
      default:
        if (!waiting) std::fprintf(stderr, "STATE: +connecting-to-device\nINFO: Waiting for the spooler\n");
        waiting = true;
        break;
    }
    if (cancelling && std::chrono::steady_clock::now() - cancel_since > std::chrono::seconds(20)) {
      std::fprintf(stderr, "INFO: Job cancelled; the spooler did not confirm it\n");
      return kOk;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// What the queue's printer description ($PPD) says of the printer a new root is made for.
struct QueuePrinter {
  int languageLevel = 1;
  std::string defaultPaper = "letter";  // defaultpapersize of QVDrv.ini
};

QueuePrinter queue_printer(const char* ppd) {
  QueuePrinter q;
  if (!ppd || !*ppd) return q;
  std::ifstream in(ppd);
  std::string line;
  for (int n = 0; n < 10000 && std::getline(in, line); ++n) {
    if (line.rfind("*LanguageLevel:", 0) == 0)
      q.languageLevel = line.find('2') != std::string::npos || line.find('3') != std::string::npos ? 2 : 1;
    if (line.rfind("*DefaultPageSize:", 0) == 0) {
      std::string size = line.substr(17);
      size.erase(0, size.find_first_not_of(" \t"));
      size.erase(size.find_last_not_of(" \t\r") + 1);
      // The page types a root can start with; other sizes come with each job's own setup.
      q.defaultPaper = platform::equalsIgnoringCase(size, "A4")        ? "a4"
                       : platform::equalsIgnoringCase(size, "Tabloid") ? "tabloid"
                                                                       : "letter";
    }
  }
  return q;
}

// A root that a queue's first job creates serves whoever prints on that queue: its language
// level and first paper follow the queue's printer description (whose default paper CUPS took
// from the machine's when the queue was made), and its exitserver password is a random one,
// so that no job changes the state everyone else's jobs run in unless its owner hands the
// password out (`qvctl password` shows it, or sets a known one). A root that exists is left as
// it is.
bool provision_for_queue(const platform::Root& root, std::string* error) {
  std::error_code ec;
  if (std::filesystem::exists(platform::registryFile(root), ec)) return true;
  if (!platform::ensureProvisioned(root, error)) return false;
  const QueuePrinter q = queue_printer(std::getenv("PPD"));
  platform::Profile profile(root);
  const std::string file(platform::kConfigFileName);
  const std::string port = profile.getString(file, "PrintManager", "orivexport");
  if (port.empty() || !profile.writeString(file, port, "languagelevel", std::to_string(q.languageLevel)) ||
      !profile.writeString(file, "PrintManager", "defaultpapersize", q.defaultPaper)) {
    *error = "cannot set up " + profile.filePath(file).string() + ": " +
             (port.empty() ? std::string("it names no port section") : profile.lastError());
    return false;
  }
  return platform::makeRandomExitserverPassword(root, error);
}

// CUPS runs the backend from its own folder: the spooler and the setup program are found
// beside it (a build folder) or where the programs were installed.
void find_programs() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  // PREFIX/lib/cups/backend/qvox finds PREFIX/lib/qvox; else the folder the build was made for.
  std::vector<std::filesystem::path> folders;
  if (!ec) folders.push_back(self.parent_path().parent_path() / "qvox");
#ifdef QV_PROGRAM_DIR
  folders.emplace_back(QV_PROGRAM_DIR);
#endif
  for (const auto& [env, program] :
       {std::pair<const char*, const char*>{"QV_SPOOLER", "qvspooler"}, {"QV_SETUP", "setup"}}) {
    if (const char* set = std::getenv(env); set && *set) continue;
    if (!ec && ::access((self / program).c_str(), X_OK) == 0) continue;
    for (const auto& folder : folders)
      if (::access((folder / program).c_str(), X_OK) == 0) {
        ::setenv(env, (folder / program).c_str(), 1);
        break;
      }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "usage: qvox                                 list the device URIs\n"
        "       qvox JOB USER TITLE COPIES OPTIONS [FILE]   print a job (as CUPS runs it)\n"
        "The device URI comes from $DEVICE_URI: qvox:/ps, qvox:/pcl or qvox:/auto, with an\n"
        "optional ?root=DIR naming the system root.\n");
    return kOk;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("qvox backend 1.0\n");
    return kOk;
  }
  if (argc == 1) {
    list_devices();
    return kOk;
  }
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return kFailed;
  }
  find_programs();
  struct sigaction sa {};
  sa.sa_handler = on_term;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  const char* device = std::getenv("DEVICE_URI");
  std::string error;
  std::optional<Uri> uri = device ? parse_uri(device, &error) : std::nullopt;
  if (!uri) {
    std::fprintf(stderr, "ERROR: %s\n", device ? error.c_str() : "no DEVICE_URI");
    return kStop;
  }
  char* end = nullptr;
  long copies = std::strtol(argv[4], &end, 10);
  if (!end || *end || copies < 1) copies = 1;
  copies = std::min<long>(copies, kMaxCopies);
  const char* file = argc == 7 ? argv[6] : nullptr;
  // Copies are the backend's work only for a job given as a file; a job on standard input
  // comes with its copies made by the filters.
  if (!file) copies = 1;

  std::string data;
  if (!readJob(file, data, &error)) {
    std::fprintf(stderr, "ERROR: %s\n", error.c_str());
    return kCancel;
  }
  if (g_cancelled) return kOk;
  if (data.empty()) {
    std::fprintf(stderr, "ERROR: The job is empty (0 bytes); nothing to print\n");
    return kCancel;
  }
  const platform::Root root =
      platform::chooseRoot(uri->root.empty() ? std::nullopt : std::optional<std::string>(uri->root));
  std::string port = uri->port;
  if (port.empty()) port = monitor::sniffJobType(std::string_view(data).substr(0, 64)) == 2 ? "DKCL:" : "DKS:";
  if (!provision_for_queue(root, &error)) {
    std::fprintf(stderr, "ERROR: Cannot set up the system root %s: %s\n", root.dir.c_str(), error.c_str());
    return kStop;
  }
  auto printer = printer_of_port(root, port);
  if (!printer) {
    const std::string why = sp::lastErrorText();
    std::fprintf(stderr, "ERROR: No printer of %s on port %s%s%s\n", root.dir.c_str(), port.c_str(),
                 why.empty() ? "" : ": ", why.c_str());
    return kStop;
  }
  std::fprintf(stderr, "INFO: Sending job %s (%zu bytes) to %s\n", argv[1], data.size(), port.c_str());
  uint32_t pages = 0;
  for (long copy = 1; copy <= copies; ++copy) {
    const uint32_t id = submit(root, *printer, port, argv[3], data, &error);
    if (!id) {
      if (g_cancelled) return kOk;
      std::fprintf(stderr, "ERROR: The spooler did not take the job: %s\n", error.c_str());
      return kFailed;
    }
    const int rc = wait_printed(root, id, size_t(copy), size_t(copies), &pages);
    if (rc != kOk || g_cancelled) return rc;
  }
  return kOk;
}
