#include "host/program.h"
#include "job/operator_rows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/options.h"
#include "device/output.h"
#include "env/environment.h"
#include "host/pdf_input.h"
#include "host/startup_checks.h"
#include "job/server.h"
#include "job/startup.h"
#include "pcl/pcl_job.h"
#include "platform/console.h"
#include "platform/provision.h"
#include "platform/registry.h"
#include "platform/root.h"

namespace host {

namespace {

bool writeOut(std::string_view s) { return std::fwrite(s.data(), 1, s.size(), stdout) == s.size(); }
bool writeErr(std::string_view s) { return std::fwrite(s.data(), 1, s.size(), stderr) == s.size(); }

// "Debug Output" of the interpreter's registry key: non-zero opens the console.
bool debugOutputOn(const platform::Root& root) {
  platform::Registry reg = platform::Registry::forRoot(root);
  platform::RegKey key;
  if (reg.openKey(platform::kInterpreterKey, key) != platform::RegResult::ok) return false;
  std::optional<uint32_t> v = reg.readDword(key, "Debug Output");
  return v && *v != 0;
}

// The first bytes of a job file, or of standard input (kept in head for
// the job to read).
std::string jobHead(const std::string& job, std::string& head) {
  constexpr size_t kHead = 4;  // ESC and the command character after it; %PDF
  if (job != "-") {
    std::ifstream f(job, std::ios::binary);
    std::string bytes(kHead, '\0');
    f.read(bytes.data(), std::streamsize(kHead));
    bytes.resize(size_t(f.gcount()));
    return bytes;
  }
  while (head.size() < kHead) {
    char buf[kHead];
    const ssize_t r = ::read(0, buf, kHead - head.size());
    if (r <= 0) break;
    head.append(buf, size_t(r));
  }
  return head;
}

// The folder the pages go to exists (or is made) and takes files.
bool checkOutputFolder(const std::filesystem::path& folder, std::string* error) {
  std::error_code ec;
  if (std::filesystem::exists(folder, ec) && !std::filesystem::is_directory(folder, ec)) {
    *error = "it is not a folder";
    return false;
  }
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    *error = ec.message();
    return false;
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  return true;
}

// Why a job file cannot be run ("" when it can).
std::string jobFileProblem(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder, not a job file";
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

std::string plural(size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// doc.png -> doc-%d.png
std::string numberedExample(const std::string& name) {
  const std::filesystem::path p(name);
  return (p.parent_path() / (p.stem().string() + "-%d" + p.extension().string())).string();
}

// "3 pages: out/page-0001.png ... out/page-0003.png"
std::string describePages(const std::vector<std::string>& written) {
  if (written.empty()) return "no pages";
  if (written.front() == "-") return plural(written.size(), "page") + " to standard output";
  std::string text = plural(written.size(), "page") + ": " + written.front();
  if (written.size() == 2) text += " " + written.back();
  if (written.size() > 2) text += " ... " + written.back();
  return text;
}

}  // namespace

// Standard input to its end (after the bytes already read) in a new
// temporary file; its name, or empty.
std::string saveStandardInput(std::string& head) {
  std::string name = (std::filesystem::temp_directory_path() / "qvox32-stdin-XXXXXX").string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return {};
  bool ok = ::write(fd, head.data(), head.size()) == ssize_t(head.size());
  head.clear();
  char buf[65536];
  for (ssize_t r; ok && (r = ::read(0, buf, sizeof buf)) != 0;) {
    if (r < 0 && errno == EINTR) continue;
    ok = r > 0 && ::write(fd, buf, size_t(r)) == r;
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(name.c_str());
  return ok ? name : std::string();
}

// A temporary file removed when it goes out of scope.
struct TemporaryFile {
  std::string name;
  ~TemporaryFile() {
    if (!name.empty()) ::unlink(name.c_str());
  }
};

int runProgram(const ProgramOptions& opts) {
  std::string error;
  // Nothing is made (root, output folder) for a run none of whose jobs can run.
  {
    bool anyRunnable = false;
    for (const std::string& job : opts.jobs) anyRunnable = anyRunnable || job == "-" || jobFileProblem(job).empty();
    if (!anyRunnable) {
      for (const std::string& job : opts.jobs)
        std::fprintf(stderr, "qvox32: %s: %s\n", job.c_str(), jobFileProblem(job).c_str());
      return 1;
    }
  }
  platform::Root root = platform::chooseRoot(opts.root);
  if (root.dir.empty()) {
    std::fputs("qvox32: no system root: give --root DIR or set QV_ROOT\n", stderr);
    return 1;
  }
  if (opts.root && !std::filesystem::exists(root.dir)) {
    // A root named on the command line that is not there is made, as on
    // first use, but not silently.
    if (!opts.quiet) std::fprintf(stderr, "qvox32: setting up a new system root in %s\n", root.dir.c_str());
  }
  device::DeviceOptions deviceOptions = opts.device;
  const bool toStdout = opts.pages.pattern == "-";
  std::filesystem::path pageFolder = deviceOptions.outputFolder;
  if (!opts.pages.pattern.empty()) {
    pageFolder = toStdout ? std::filesystem::path()
                          : std::filesystem::path(device::formatPagePattern(opts.pages.pattern, 1)).parent_path();
    if (!toStdout && pageFolder.empty()) pageFolder = ".";
    // The page output runs whenever there is a place for pages.
    deviceOptions.outputFolder = toStdout ? "." : pageFolder.string();
  }
  if (!pageFolder.empty() && !checkOutputFolder(pageFolder, &error)) {
    std::fprintf(stderr, "qvox32: cannot write pages into %s: %s\n", pageFolder.c_str(), error.c_str());
    return 1;
  }
  if (!platform::ensureProvisioned(root, &error)) {
    std::fprintf(stderr, "qvox32: cannot prepare the system root %s: %s\n", root.dir.c_str(), error.c_str());
    return 1;
  }
  // Registry values, configuration file and message file (job/environment.h).
  env::HostValues host = env::readHostValues(root);
  env::warnRegistryFallbacks(root, host, fillRegistryDefaults(host));
  uint32_t vmSize = *host.vm;
  if (!env::vmSizeAccepted(vmSize)) {
    std::fprintf(stderr, "qvox32: the registry value VM (%u bytes) is outside %u..%u\n", vmSize, env::kMinVM,
                 platform::kMaxVmForNodeIndices);
    return 1;
  }
  std::unique_ptr<env::Environment> env = env::prepareEnvironment(root, host);
  if (!env) {
    std::fprintf(stderr, "qvox32: cannot read the message file of the system root %s\n", root.dir.c_str());
    return 1;
  }
  deviceOptions = job::deviceOptionsFor(*env, deviceOptions);
  if (const uint32_t fbSize = host.fbSize.value_or(device::kDefaultFrameBufferSize);
      fbSize < device::kMinFrameBufferSize || fbSize > device::kMaxFrameBufferSize) {
    std::fprintf(stderr, "qvox32: the registry value FBSize (%u bytes) is outside %u..%u\n", fbSize,
                 device::kMinFrameBufferSize, device::kMaxFrameBufferSize);
    return 1;
  }
  auto console = std::make_shared<platform::DebugConsole>(2);
  if (debugOutputOn(root)) console->open();

  // Start-up output (the start message) goes to the console; job output
  // to standard output.
  auto ip = std::make_unique<core::Interp>(job::operatorTable());
  auto toConsole = [console](std::string_view s) {
    for (size_t at = 0; at < s.size(); at += platform::DebugConsole::kWriteLimit)
      console->write(s.substr(at, platform::DebugConsole::kWriteLimit));
    return true;
  };
  job::StartOptions options;
  options.device = deviceOptions;
  options.vmSize = vmSize;
  options.languageLevel = opts.languageLevel.value_or(env->config.languageLevel);
  options.vmLimit = env->config.jobMemoryMB.value_or(env::kDefaultJobMemoryMB) << 20;
  options.console = [toConsole](std::string_view s) { toConsole(s); };
  options.startOutput = toConsole;
  if (!job::startInterpreter(*ip, options)) {
    std::fputs("qvox32: cannot set up the interpreter (memory or start-up tables)\n", stderr);
    return 1;
  }
  job::attachEnvironment(*ip, std::move(env));
  // Pages go through the page output to the simulated printer, which
  // writes them where the page files say.
  if (!deviceOptions.outputFolder.empty()) {
    device::OutputSetup setup;
    setup.root = root;
    setup.pcMajor = host.pcMajor.value_or(1);
    setup.pcMinor = host.pcMinor.value_or(3);
    setup.outputFolder = deviceOptions.outputFolder;
    setup.pbm = deviceOptions.format == device::ImageFormat::pbm;
    setup.namePages = true;
    setup.pageFiles = opts.pages;
    setup.pageFiles.folder = deviceOptions.outputFolder;
    if (!device::startOutput(*ip, setup, &error)) {
      std::fprintf(stderr, "qvox32: cannot start the printer: %s\n", error.c_str());
      return 1;
    }
  }
  ip->streams.flushStdout();
  // Windows file names in jobs resolve inside the root; device output goes
  // to standard output (standard error when the pages go there) and, while
  // the console is open, to the console too.
  ip->streams.setRoot(root.dir);
  ip->streams.setDeviceOutput(toStdout ? writeErr : writeOut);
  if (console->isOpen()) ip->streams.hooks.console = toConsole;
  // Standard input's first bytes are read ahead to tell its language.
  auto stdinHead = std::make_shared<std::string>();
  ip->streams.setJobInput([stdinHead](uint8_t* buf, int n) {
    if (!stdinHead->empty()) {
      const int k = std::min(n, int(stdinHead->size()));
      std::memcpy(buf, stdinHead->data(), size_t(k));
      stdinHead->erase(0, size_t(k));
      return k;
    }
    ssize_t r = ::read(0, buf, size_t(n));
    return r > 0 ? int(r) : -1;
  });
  ip->streams.bindStandard(core::kBindInput);

  job::Server& s = job::server(*ip);
  bool allGood = true;
  for (const std::string& job : opts.jobs) {
    if (job != "-") {
      if (const std::string problem = jobFileProblem(job); !problem.empty()) {
        std::fprintf(stderr, "qvox32: %s: %s\n", job.c_str(), problem.c_str());
        allGood = false;
        continue;
      }
    }
    const std::string head = opts.language == Language::detect ? jobHead(job, *stdinHead) : std::string();
    // A PDF file runs as the PostScript pdftops makes of it.
    TemporaryFile converted;
    if (looksLikePdf(head)) {
      TemporaryFile input;
      if (job == "-") input.name = saveStandardInput(*stdinHead);
      const std::string name = job == "-" ? std::string("standard input") : job;
      if (job == "-" && input.name.empty()) {
        error = "could not be saved for pdftops";
      } else if (convertPdf(job == "-" ? input.name : job, ip->languageLevel, &converted.name, &error)) {
        error.clear();
      }
      if (!error.empty()) {
        std::fprintf(stderr, "qvox32: %s: %s\n", name.c_str(), error.c_str());
        error.clear();
        allGood = false;
        continue;
      }
    }
    const bool pcl = opts.language == Language::pcl || (opts.language == Language::detect && pcl::looksLikePcl(head));
    const bool fromStdin = job == "-" && converted.name.empty();
    s.jobType = pcl ? platform::kJobTypePcl : platform::kJobTypePostScript;
    s.typeForced = opts.language != Language::detect;
    s.targetName = !converted.name.empty() ? converted.name
                   : fromStdin             ? std::string(pcl ? "FILE.PCL" : "File.PS")
                                           : job;
    job::runJob(*ip, fromStdin);
    ip->ostack.depth = 0;
    env::restorePersistentSettings(*ip);
    ip->streams.flushStdout();
    std::fflush(stdout);

    // What the job wrote: the files the engine was given that are there.
    std::vector<std::string> written, missing;
    std::string rangeNote;  // --pages beyond the job's pages
    if (const device::PageFiles* files = device::pageFilesOf(*ip)) {
      const int printed = files->jobPages();
      const bool rangeGiven = opts.pages.first != 1 || opts.pages.last != INT_MAX;
      if (rangeGiven && opts.pages.last != INT_MAX && opts.pages.last > printed)
        rangeNote = "the job has " + plural(size_t(printed), "page") + ", --pages asks for " +
                    (opts.pages.first > printed ? "none of them" : "pages up to " + std::to_string(opts.pages.last));
      else if (rangeGiven && opts.pages.first > printed)
        rangeNote = "the job has " + plural(size_t(printed), "page") + ", --pages asks for none of them";
      for (const std::string& f : files->jobFiles()) {
        std::error_code ec;
        (f == "-" || std::filesystem::exists(f, ec) ? written : missing).push_back(f);
      }
    }
    const std::string name = job == "-" ? std::string("standard input") : job;
    std::string line = name + ": ";
    bool failed = false;
    if (!s.jobError.empty()) {
      line += (s.jobError.find(' ') == std::string::npos ? "PostScript error " : "") + s.jobError + " (" +
              describePages(written) + ")";
      failed = true;
    } else if (!missing.empty()) {
      line += plural(missing.size(), "page") + " could not be written (" + describePages(written) + ")";
      failed = true;
    } else if (!rangeNote.empty() && written.empty()) {
      line += rangeNote + " (no pages)";
      failed = true;
    } else {
      line += describePages(written);
      if (!rangeNote.empty()) line += " (" + rangeNote + ")";
    }
    allGood = allGood && !failed;
    // The page output has waited for the engine: the pages are there now.
    if (failed || !opts.quiet) std::fprintf(stderr, "qvox32: %s\n", line.c_str());
  }
  if (device::PageFiles* files = device::pageFilesOf(*ip)) {
    if (const int unnamed = files->unnamedPages()) {
      std::fprintf(stderr, "qvox32: %s holds one page; %s not written (name the pages with a number, e.g. %s)\n",
                   opts.pages.pattern.c_str(), plural(size_t(unnamed), "more page").c_str(),
                   numberedExample(opts.pages.pattern).c_str());
      allGood = false;
    }
    // An earlier run's pages after the last one of this run would read as ours.
    if (opts.pages.overwrite) files->removeLaterPages();
  }
  return allGood ? 0 : 1;
}

}  // namespace host
