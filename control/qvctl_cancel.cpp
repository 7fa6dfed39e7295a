// qvctl cancel: stops the job the host is running; the host stays and
// takes the next job.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "control/qvctl_commands.h"
#include "host/host_state.h"
#include "host/job_stop.h"
#include "platform/window.h"

namespace qvctl {

// Parses --wait, checks that the interpreter is up and busy, and posts the stop-job command to its
// window. It then polls the host state every 50 ms until the job count rises or the state can no
// longer be read; both count as stopped.
int cancel(const platform::Root& root, const Args& args) {
  double wait_seconds = 10;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--wait" && i + 1 < args.size()) {
      char* end = nullptr;
      wait_seconds = std::strtod(args[++i].c_str(), &end);
      // A value with trailing text, such as 5s, or a negative value is wrong arguments.
      if (!end || *end || wait_seconds < 0) return 2;
    } else {
      return 2;
    }
  }
  const std::optional<host::HostState> before = host::readHostState(root);
  if (!before || !platform::findWindow(root, "QVOX32", "QVOX32 Application")) {
    std::fprintf(stderr, "qvctl cancel: the interpreter does not run\n");
    return 1;
  }
  // An idle interpreter is no error: nothing is posted and the status is 0.
  if (!before->busy) {
    std::printf("no job is running\n");
    return 0;
  }
  platform::Message msg{platform::WM_COMMAND, host::kCmdStopJob, 0};
  if (platform::postMessage(root, "QVOX32", "QVOX32 Application", msg) != platform::PostResult::ok) {
    std::fprintf(stderr, "qvctl cancel: cannot post to the interpreter's window\n");
    return 1;
  }
  // The job counts as served once the host has finished it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::optional<host::HostState> now = host::readHostState(root);
    if (!now || now->jobs > before->jobs) {
      std::printf("job stopped\n");
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::fprintf(stderr, "qvctl cancel: the job has not ended after %g s\n", wait_seconds);
  return 1;
}

}  // namespace qvctl
