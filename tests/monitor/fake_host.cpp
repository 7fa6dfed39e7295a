// A stand-in for the interpreter's host in the monitor tests: it owns the host window, takes
// the job messages and keeps every byte of its standard input, so a test can compare what
// arrived with what was sent. ROOT/run/fake.bytes gets the bytes, ROOT/run/fake.log one line
// per message ("start 3", "length 1235") and per end of input ("eof").
// FAKE_HOST_DIE_AFTER=N makes it end abruptly once N bytes have arrived.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_state.h"
#include "platform/channel_numbers.h"
#include "platform/root.h"
#include "platform/window.h"

int main() {
  const platform::Root root = platform::chooseRoot(std::nullopt);
  std::string error;
  platform::ensureRunDir(root, &error);
  auto window = platform::Window::create(root, platform::kHostWindowClass, platform::kHostWindowTitle, &error);
  if (!window) return 1;  // another host runs: a second start ends at once
  const long long dieAfter = std::getenv("FAKE_HOST_DIE_AFTER") ? std::atoll(std::getenv("FAKE_HOST_DIE_AFTER")) : -1;
  const std::string bytesFile = (platform::runDir(root) / "fake.bytes").string();
  const std::string logFile = (platform::runDir(root) / "fake.log").string();
  const int out = ::open(bytesFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::FILE* log = std::fopen(logFile.c_str(), "a");
  if (out < 0 || !log) return 1;
  host::HostState st;
  st.pid = ::getpid();
  st.ready = true;
  host::writeHostState(root, st);
  long long total = 0;
  // A job counts as served once its announced length has arrived.
  std::vector<long long> ends;
  long long announced = 0;
  auto publish = [&] {
    uint64_t served = 0;
    for (long long e : ends) served += e <= total ? 1 : 0;
    if (served != st.jobs) {
      for (uint64_t j = st.jobs; j < served; ++j) {
        host::JobRecord r;
        r.pid = st.pid;
        r.sequence = j + 1;
        r.type = int(platform::kJobTypePostScript);
        r.ran = true;
        host::appendJobRecord(root, r);
      }
      st.jobs = served;
      host::writeHostState(root, st);
    }
  };
  bool input = true;
  static char buf[1 << 16];
  for (;;) {
    pollfd p[2] = {{window->fd(), POLLIN, 0}, {input ? 0 : -1, POLLIN, 0}};
    ::poll(p, 2, 1000);
    platform::Message m;
    while (window->peek(m)) {
      if (m.message == platform::WM_COMMAND && m.wparam == platform::kCmdJobStart)
        std::fprintf(log, "start %u\n", m.lparam);
      else if (m.message == platform::kMsgJobLength) {
        std::fprintf(log, "length %u\n", m.lparam);
        announced += m.lparam;
        ends.push_back(announced);
        ++st.lengths;  // the end message taken
        host::writeHostState(root, st);
      } else if (m.message == platform::WM_COMMAND && m.wparam == platform::kCmdClose) {
        std::fprintf(log, "close\n");
        std::fclose(log);
        host::removeHostState(root);
        return 0;
      }
      std::fflush(log);
    }
    if (input && (p[1].revents & (POLLIN | POLLHUP))) {
      size_t want = sizeof buf;
      if (dieAfter >= 0 && total + (long long)want > dieAfter) want = size_t(dieAfter - total);
      const ssize_t n = want ? ::read(0, buf, want) : 0;
      if (n > 0) {
        if (::write(out, buf, size_t(n)) != n) return 1;
        total += n;
      } else if (want) {
        std::fprintf(log, "eof\n");
        std::fflush(log);
        input = false;
      }
      if (dieAfter >= 0 && total >= dieAfter) ::_exit(3);
    }
    publish();
  }
}
