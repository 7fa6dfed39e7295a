// A fresh machine from end to end: the unattended setup, then QV Send prints a PostScript
// and a PCL file through the spooler service, the port monitor and the interpreter, and the
// pages come out. No other step.
#include <gtest/gtest.h>

#include "spooler/spooler.h"
#include "tests/monitor/spool_run.h"

namespace sp = platform::spooler;

TEST(FreshMachine, SetupThenQvSendPrintsPages) {
  spooltest::SpoolRoot r;
  const std::vector<std::string> fast = {"QV_MONITOR_LF_WAIT_MS=100"};
  const spooltest::Run setup = r.run("setup", {"--unattended"});
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  const std::string ps =
      r.file("page.ps", "%!\nnewpath 100 100 moveto 300 100 lineto 300 300 lineto closepath fill showpage\n");
  const std::string pcl = r.file("page.pcl",
                                 "\x1b"
                                 "E\x1b*c600a300b0P\x0c\x1b"
                                 "E");  // a black rule
  const spooltest::Run send = r.run("qvsend", {ps, pcl}, fast);
  ASSERT_EQ(send.status, 0) << send.out << send.err;
  for (uint32_t id : {1u, 2u}) {
    auto job = sp::waitJob(r.root(), id, 120000);
    ASSERT_TRUE(job) << id;
    EXPECT_EQ(job->state, sp::JobState::printed) << id << " " << job->error;
    EXPECT_EQ(job->port, id == 1 ? "DKS:" : "DKCL:");
    EXPECT_EQ(job->bytesSent, job->bytes);
  }
  // The service closes its ports on stopping; the interpreter finishes its jobs, then ends.
  const spooltest::Run stop = r.run("qvspooler", {"--stop"});
  EXPECT_EQ(stop.status, 0) << stop.out << stop.err;
  EXPECT_TRUE(r.waitNoProcesses());
  // The PostScript page; the PCL job reaches the interpreter whole (its bytesSent above)
  // and adds its page where the PCL emulation is built in.
  EXPECT_GE(r.pages().size(), 1u);
}
