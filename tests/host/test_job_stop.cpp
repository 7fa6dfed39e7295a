// Stopping a job from outside: `qvctl cancel` ends the job the background
// host is running and the host takes the next one; the exitserver password
// of the root, set with `qvctl password`.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/host_state.h"
#include "tests/host/host_run.h"

namespace {

using hosttest::HostRoot;

std::string jobOutput(const HostRoot& r) { return hosttest::slurp((r.root().dir / "run" / "qvox32.out").string()); }

// qvctl --root ROOT cancel, beside a feed that HostRoot runs (its output
// files are the feed's).
std::pair<int, std::string> cancelJob(const HostRoot& r) {
  const char* dir = std::getenv("QV_BIN");
  const std::string command =
      std::string(dir ? dir : "build/bin") + "/qvctl --root " + r.root().dir.string() + " cancel";
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {-1, ""};
  std::string out;
  char buf[256];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Waits (bounded) until the host runs a job.
bool waitBusy(const HostRoot& r) {
  for (int i = 0; i < 400; ++i) {
    auto st = host::readHostState(r.root());
    if (st && st->busy) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(JobStop, CancelEndsTheLoopingJobAndTheHostGoesOn) {
  HostRoot r;
  const std::string loop = r.file("loop.ps", "%!\n(looping) print flush\n{} loop\n");
  const std::string next = r.file("next.ps", "%!\n(next) print\n");
  auto feed = std::async(std::launch::async, [&] { return r.qvctl({"feed", "--wait", "0", loop, next}); });
  ASSERT_TRUE(waitBusy(r));
  // Time to reach its loop (it loops until its time limit otherwise).
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto [status, said] = cancelJob(r);
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(said, "job stopped\n");
  // The feed tells the stopped job as cancelled, and fails.
  const hosttest::Run fed = feed.get();
  EXPECT_EQ(fed.status, 1) << fed.out << fed.err;
  EXPECT_NE(fed.err.find("loop.ps: the job was cancelled"), std::string::npos) << fed.err;
  EXPECT_NE(fed.out.find("loop.ps: job 1, PostScript"), std::string::npos) << fed.out;
  EXPECT_NE(fed.out.find("cancelled, no pages"), std::string::npos) << fed.out;
  EXPECT_EQ(fed.err.find("next.ps"), std::string::npos) << fed.err;
  const std::string out = jobOutput(r);
  EXPECT_EQ(out.rfind("looping", 0), 0u) << out;
  const std::string err = hosttest::slurp((r.root().dir / "run" / "qvox32.err").string());
  EXPECT_NE(err.find("job stopped: the operator stopped it"), std::string::npos) << err;
  EXPECT_TRUE(out.ends_with("next")) << out;
  EXPECT_TRUE(r.hostRunning());
  // With nothing running there is nothing to stop.
  const hosttest::Run idle = r.qvctl({"cancel"});
  EXPECT_EQ(idle.status, 0);
  EXPECT_EQ(idle.out, "no job is running\n");
}

TEST(JobStop, PasswordOfTheRoot) {
  HostRoot r;
  const std::string probe = r.file("probe.ps", "%!\nstatusdict begin 0 checkpassword = 1234 checkpassword = end\n");
  ASSERT_EQ(r.qvctl({"password", "1234"}).status, 0);
  // Not kept in the clear.
  const std::string reg = hosttest::slurp((r.root().dir / "system.reg").string());
  EXPECT_EQ(reg.find("1234"), std::string::npos);
  EXPECT_EQ(reg.find("04,d2"), std::string::npos);
  EXPECT_NE(reg.find("$y$"), std::string::npos);  // the system's yescrypt hash
  EXPECT_EQ(r.qvox32({probe}).out, "false\ntrue\n");
  ASSERT_EQ(r.qvctl({"password", "--default"}).status, 0);
  EXPECT_EQ(r.qvox32({probe}).out, "true\nfalse\n");
  EXPECT_EQ(r.qvctl({"password", "x"}).status, 2);
}

}  // namespace
