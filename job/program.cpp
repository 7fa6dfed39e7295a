/*
 * Parses the command line, prepares the system root and the host values, starts one interpreter
 * and runs each named file through it as a separate job. The root option is taken out of the
 * arguments first; each remaining argument is offered to the device's output option parser, any
 * other argument starting with '-' except a lone '-' is a usage error, and the rest are job names.
 * Registry values the host lacks are reported with the defaults used in their place, and the VM
 * and frame-buffer sizes are range-checked before any job runs. The environment, the optional page
 * output and the job streams are attached after start-up, in that order.
 */
#include "job/program.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "job/environment.h"
#include "job/server.h"
#include "job/startup.h"
#include "platform/console.h"
#include "platform/provision.h"
#include "platform/registry.h"
#include "device/options.h"
#include "device/output.h"
#include "platform/root.h"

namespace job {

namespace {

// 16 << 20 is 16,777,216 bytes; it is both the fallback reported for a missing VM value and the
// size actually used then.
constexpr uint32_t kDefaultVM = 16u << 20;

int usage() {
  std::fputs("usage: qvox32 [--root DIR] [--out DIR] [--format png|pbm] [--resolution XxY] FILE...\n"
             "  FILE  a PostScript file run as one job; - is standard input\n",
             stderr);
  // Status 2 marks a bad command line; failures to set up the program return 1.
  return 2;
}

// A short write reports false to the stream layer.
bool writeOut(std::string_view s) { return std::fwrite(s.data(), 1, s.size(), stdout) == s.size(); }

// "Debug Output" of the interpreter's registry key: non-zero opens the console.
bool debugOutputOn(const platform::Root& root) {
  platform::Registry reg = platform::Registry::for_root(root);
  platform::RegKey key;
  // A missing key, or a missing value below, leaves the console closed.
  if (reg.open_key(platform::interpreter_key, key) != platform::RegResult::ok) return false;
  std::optional<uint32_t> v = reg.read_dword(key, "Debug Output");
  return v && *v != 0;
}

}  // namespace

int runProgram(int argc, char** argv) {
  // The program name is left out, so args holds only options and job names.
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  std::optional<std::string> rootOption = platform::take_root_option(args, &error);
  if (!error.empty()) {
    std::fprintf(stderr, "qvox32: %s\n", error.c_str());
    return usage();
  }
  std::vector<std::string> jobs;
  device::DeviceOptions deviceOptions;
  for (size_t i = 0; i < args.size(); ++i) {
    // When the output parser claims the argument, a non-empty error means its value was rejected.
    if (device::takeOutputOption(args, i, &deviceOptions, &error)) {
      if (!error.empty()) {
        std::fprintf(stderr, "qvox32: %s\n", error.c_str());
        return usage();
      }
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return usage();
    } else {
      jobs.push_back(args[i]);
    }
  }
  if (jobs.empty()) return usage();

  platform::Root root = platform::choose_root(rootOption);
  if (root.dir.empty()) {
    std::fputs("qvox32: no system root: give --root DIR or set QV_ROOT\n", stderr);
    return 1;
  }
  if (!platform::ensure_provisioned(root, &error)) {
    std::fprintf(stderr, "qvox32: cannot prepare the system root %s: %s\n", root.dir.c_str(), error.c_str());
    return 1;
  }
  // Registry values, configuration file and message file (job/environment.h).
  HostValues host = readHostValues(root);
  {
    std::vector<RegistryFallback> fallbacks;
    // Only values the host did not supply are listed, so the warning names exactly those replaced;
    // PCMajor 1 and PCMinor 3 match the defaults given to the page output below.
    if (!host.vm) fallbacks.push_back({"VM", std::to_string(kDefaultVM)});
    if (!host.fbSize) fallbacks.push_back({"FBSize", std::to_string(device::kDefaultFrameBufferSize)});
    if (!host.pcMajor) fallbacks.push_back({"PCMajor", "1"});
    if (!host.pcMinor) fallbacks.push_back({"PCMinor", "3"});
    warnRegistryFallbacks(root, host, fallbacks);
  }
  uint32_t vmSize = host.vm.value_or(kDefaultVM);
  if (!vmSizeAccepted(vmSize)) {
    std::fprintf(stderr, "qvox32: the registry value VM (%u bytes) is outside %u..%u\n", vmSize, kMinVM,
                 platform::max_vm_for_node_indices);
    return 1;
  }
  std::unique_ptr<Environment> env = prepareEnvironment(root, host);
  if (!env) return 1;
  deviceOptions = deviceOptionsFor(*env, deviceOptions);
  // The frame-buffer size is checked only here, because it is known only once the environment and
  // the command-line options are merged.
  if (deviceOptions.frameBufferSize < device::kMinFrameBufferSize ||
      deviceOptions.frameBufferSize > device::kMaxFrameBufferSize) {
    std::fprintf(stderr, "qvox32: the registry value FBSize (%u bytes) is outside %u..%u\n",
                 deviceOptions.frameBufferSize, device::kMinFrameBufferSize, device::kMaxFrameBufferSize);
    return 1;
  }
  // Descriptor 2 is standard error, where the console writes while it is open.
  auto console = std::make_shared<platform::DebugConsole>(2);
  if (debugOutputOn(root)) console->open();

  // Start-up output (the start message) goes to the console; job output
  // to standard output.
  auto ip = std::make_unique<core::Interp>();
  auto toConsole = [console](std::string_view s) {
    // Splits the text into pieces of at most write_limit bytes; with a limit of 256, a 600-byte
    // message goes out as 256, 256 and 88. It always reports success, so start-up output never
    // fails on the console.
    for (size_t at = 0; at < s.size(); at += platform::DebugConsole::write_limit)
      console->write(s.substr(at, platform::DebugConsole::write_limit));
    return true;
  };
  StartOptions options;
  options.device = deviceOptions;
  options.vmSize = vmSize;
  options.console = [toConsole](std::string_view s) { toConsole(s); };
  options.startOutput = toConsole;
  if (!startInterpreter(*ip, options)) {
    std::fputs("qvox32: cannot set up the interpreter (memory or start-up tables)\n", stderr);
    return 1;
  }
  attachEnvironment(*ip, std::move(env));
  // Pages go through the page output to the simulated printer, which
  // writes them into the output folder.
  if (!deviceOptions.outputFolder.empty()) {
    device::OutputSetup setup;
    setup.root = root;
    setup.pcMajor = host.pcMajor.value_or(1);
    setup.pcMinor = host.pcMinor.value_or(3);
    setup.outputFolder = deviceOptions.outputFolder;
    setup.pbm = deviceOptions.format == device::ImageFormat::pbm;
    if (!device::startOutput(*ip, setup, &error)) {
      std::fprintf(stderr, "qvox32: cannot start the printer: %s\n", error.c_str());
      return 1;
    }
  }
  // Start-up output is flushed before the device output and job input are rebound.
  ip->streams.flushStdout();
  // Windows file names in jobs resolve inside the root; device output goes
  // to standard output and, while the console is open, to the console too.
  ip->streams.setRoot(root.dir);
  ip->streams.setDeviceOutput(writeOut);
  if (console->is_open()) ip->streams.hooks.console = toConsole;
  // Reads descriptor 0 directly; end of file (0) and a read error both come back as -1.
  ip->streams.setJobInput([](uint8_t* buf, int n) {
    ssize_t r = ::read(0, buf, size_t(n));
    return r > 0 ? int(r) : -1;
  });
  ip->streams.bindStandard(core::kBindInput);

  Server& s = server(*ip);
  for (const std::string& job : jobs) {
    s.jobType = kPostScriptJob;
    // Standard input gets the target name File.PS; a named file keeps its path.
    s.targetName = job == "-" ? std::string("File.PS") : job;
    runJob(*ip, job == "-");
    // Operands a job leaves behind, its persistent-setting changes and its buffered output are
    // dealt with before the next job starts.
    ip->ostack.depth = 0;
    restorePersistentSettings(*ip);
    ip->streams.flushStdout();
    std::fflush(stdout);
  }
  // Returns 0 whatever the jobs did; job errors do not reach the exit status.
  return 0;
}

}  // namespace job
