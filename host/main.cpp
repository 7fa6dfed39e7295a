// qvox32: with job files it runs each file as one job (job/program.h);
// without, it is the background host that takes jobs from the job channel
// (host/host_program.h).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "device/options.h"
#include "host/host_program.h"
#include "job/program.h"
#include "platform/root.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const std::optional<std::string> rootOption = platform::take_root_option(args, &error);
  device::DeviceOptions options;
  bool hostMode = error.empty();
  for (size_t i = 0; hostMode && i < args.size(); ++i) {
    if (device::takeOutputOption(args, i, &options, &error)) {
      hostMode = error.empty();
    } else {
      hostMode = false;  // a job file, or an option only the file runner knows
    }
  }
  if (!hostMode) return job::runProgram(argc, argv);
  const platform::Root root = platform::choose_root(rootOption);
  if (root.dir.empty()) {
    std::fputs("qvox32: no system root: give --root DIR or set QV_ROOT\n", stderr);
    return 1;
  }
  // Pages of the background host go to the root's output folder unless --out says.
  bool outGiven = false;
  for (const std::string& a : args) outGiven = outGiven || a == "--out" || a.rfind("--out=", 0) == 0;
  if (!outGiven) options.outputFolder = platform::output_dir(root).string();
  if (!options.outputFolder.empty()) options.outputFolder = std::filesystem::absolute(options.outputFolder).string();
  return host::runHost(root, options);
}
