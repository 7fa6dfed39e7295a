// qvox32: with job files it runs each file as one job (job/program.h);
// without, it is the background host that takes jobs from the job channel
// (host/host_program.h).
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
  const std::vector<std::string> args(argv + 1, argv + argc);
  host::CommandLine cl;
  std::string error;
  if (!host::parseCommandLine(args, &cl, &error)) {
    std::fprintf(stderr, "qvox32: %s\nTry 'qvox32 --help' for more information.\n", error.c_str());
    return 2;
  }
  if (cl.help) return std::fputs(host::kQvoxUsage, stdout) < 0 ? 1 : 0;
  if (cl.version) return std::printf("%s\n", host::kVersion) < 0 ? 1 : 0;
  if (!cl.program.jobs.empty()) return host::runProgram(cl.program);

  // No job files: the background host.
  const host::ProgramOptions& p = cl.program;
  if (!p.pages.pattern.empty() || p.pages.overwrite || p.pages.first != 1 || p.pages.last != INT_MAX) {
    std::fputs("qvox32: --output, --overwrite and --pages go with job files; the host writes its pages into --out\n"
               "Try 'qvox32 --help' for more information.\n",
               stderr);
    return 2;
  }
  const platform::Root root = platform::choose_root(p.root);
  if (root.dir.empty()) {
    std::fputs("qvox32: no system root: give --root DIR or set QV_ROOT\n", stderr);
    return 1;
  }
  if (::isatty(0))
    std::fprintf(stderr,
                 "qvox32: no job files: running as the background host for %s, waiting for jobs on standard input\n"
                 "        (send them with 'qvctl feed', end the host with 'qvctl stop'; qvox32 --help for usage)\n",
                 root.dir.c_str());
  device::DeviceOptions options = p.device;
  // Pages of the background host go to the root's output folder unless --out says.
  if (!cl.outGiven) options.outputFolder = platform::output_dir(root).string();
  if (!options.outputFolder.empty()) options.outputFolder = std::filesystem::absolute(options.outputFolder).string();
  return host::runHost(root, options, p.languageLevel);
}
