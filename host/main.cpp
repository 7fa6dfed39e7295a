// qvox32: runs each job file (or standard input) as one job
// (host/program.h); with --host it is the background host that takes jobs
// from the job channel (host/host_program.h).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/host_program.h"
#include "host/program.h"
#include "platform/root.h"

int main(int argc, char** argv) {
  // A file grown past the size limit is a failed write of that page, not
  // the end of every job still to come.
  ::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  host::CommandLine cl;
  std::string error;
  if (!host::parseCommandLine(args, &cl, &error)) {
    std::fprintf(stderr, "qvox32: %s\nTry 'qvox32 --help' for more information.\n", error.c_str());
    return 2;
  }
  if (cl.help) return std::fputs(host::kQvoxUsage, stdout) < 0 ? 1 : 0;
  if (cl.version) return std::printf("%s\n", host::kVersion) < 0 ? 1 : 0;
  if (!cl.host) {
    // Without job files standard input is the job, as in a pipe.
    if (cl.program.jobs.empty()) {
      cl.program.jobs.push_back("-");
      if (::isatty(0))
        std::fputs("qvox32: reading a job from standard input (end it with Ctrl-D; qvox32 --help for usage)\n", stderr);
    }
    return host::runProgram(cl.program);
  }

  // The background host.
  const host::ProgramOptions& p = cl.program;
  if (!p.jobs.empty()) {
    std::fputs(
        "qvox32: --host takes its jobs from the job channel, not from files\n"
        "Try 'qvox32 --help' for more information.\n",
        stderr);
    return 2;
  }
  if (!p.pages.pattern.empty() || p.pages.overwrite || p.pages.first != 1 || p.pages.last != INT_MAX) {
    std::fputs(
        "qvox32: --output, --overwrite and --pages go with job files; the host writes its pages into --out\n"
        "Try 'qvox32 --help' for more information.\n",
        stderr);
    return 2;
  }
  const platform::Root root = platform::chooseRoot(p.root);
  if (root.dir.empty()) {
    std::fputs("qvox32: no system root: give --root DIR or set QV_ROOT\n", stderr);
    return 1;
  }
  if (::isatty(0))
    std::fprintf(stderr,
                 "qvox32: running as the background host for %s, waiting for jobs on standard input\n"
                 "        (send them with 'qvctl feed', end the host with 'qvctl stop'; qvox32 --help for usage)\n",
                 root.dir.c_str());
  device::DeviceOptions options = p.device;
  // Pages of the background host go to the root's output folder unless --out says.
  if (!cl.outGiven) options.outputFolder = platform::outputDir(root).string();
  if (!options.outputFolder.empty()) options.outputFolder = std::filesystem::absolute(options.outputFolder).string();
  return host::runHost(root, options, p.languageLevel);
}
