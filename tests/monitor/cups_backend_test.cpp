// The CUPS backend run as the scheduler runs it: without arguments it lists its devices; with
// a job it prints the file or its standard input through the spooler of the URI's root, and
// bad jobs get an ERROR: line and the exit code that tells CUPS what to do.
#include <gtest/gtest.h>

#include "host/host_state.h"
#include "tests/monitor/spool_run.h"

namespace {

using spooltest::SpoolRoot;

const std::string kPage = "%!\nnewpath 100 100 moveto 300 100 lineto 300 300 lineto closepath fill showpage\n";

std::vector<std::string> envFor(const SpoolRoot& r, const std::string& device = "auto") {
  return {"DEVICE_URI=qvox:/" + device + "?root=" + r.root().dir.string(), "QV_MONITOR_LF_WAIT_MS=100"};
}

TEST(CupsBackend, WithoutArgumentsListsItsDevices) {
  SpoolRoot r;
  const spooltest::Run run = r.run("qvox", {}, {}, "", true);
  EXPECT_EQ(run.status, 0);
  for (const char* uri : {"direct qvox:/ps", "direct qvox:/pcl", "direct qvox:/auto"})
    EXPECT_NE(run.out.find(uri), std::string::npos) << run.out;
}

TEST(CupsBackend, PrintsAFileAndStandardInput) {
  SpoolRoot r;
  const std::string file = r.file("job.ps", kPage);
  spooltest::Run run = r.run("qvox", {"7", "alice", "title", "1", "", file}, envFor(r, "ps"), "", true);
  EXPECT_EQ(run.status, 0) << run.err;
  // CUPS is told of each page as it prints.
  EXPECT_NE(run.err.find("PAGE: 1 1\nATTR: job-impressions-completed=1\nINFO: Printed 1 page\n"), std::string::npos)
      << run.err;
  run = r.run("qvox", {"8", "alice", "title", "1", ""}, envFor(r), file, true);
  EXPECT_EQ(run.status, 0) << run.err;
  // Two copies of a job given as a file are two documents.
  run = r.run("qvox", {"9", "alice", "title", "2", "", file}, envFor(r), "", true);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("PAGE: 2 1\nATTR: job-impressions-completed=2\nINFO: Printed 1 page (copy 2 of 2)"),
            std::string::npos)
      << run.err;
  r.run("qvspooler", {"--stop"});
  EXPECT_TRUE(r.waitNoProcesses());
  size_t pages = 0;
  for (const auto& j : host::readJobRecords(r.root())) pages += j.pages.size();
  EXPECT_EQ(pages, 4u);
}

TEST(CupsBackend, BadJobsAndQueuesGetAnErrorAndTheRightExitCode) {
  SpoolRoot r;
  const std::string good = r.file("good.ps", kPage), empty = r.file("empty.ps", "");
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> env;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {{"1", "u", "t", "1", "", r.dir() + "/missing.ps"}, envFor(r), 5, "ERROR: cannot read the job file"},
      {{"1", "u", "t", "1", "", empty}, envFor(r), 5, "ERROR: The job is empty (0 bytes)"},
      {{"1", "u", "t", "1", "", good}, {"DEVICE_URI=qvox:/lpt1"}, 4, "ERROR: unknown qvox device /lpt1"},
      {{"1", "u", "t", "1", "", good}, {"DEVICE_URI=qvox:/ps?root=relative"}, 4, "ERROR: the root of a qvox device"},
      {{"1", "u", "t", "1", "", good},
       {"DEVICE_URI=qvox://elsewhere/ps"},
       4,
       "ERROR: the qvox backend prints on this machine only"},
      {{"1", "u", "t"}, envFor(r), 1, "Usage:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const spooltest::Run run = r.run("qvox", c.words, c.env, "", true);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
  // An interpreter that cannot start fails the job, and leaves nothing running.
  r.setCommandLine("C:\\DRAVIK20\\GONE.EXE");
  const spooltest::Run run = r.run("qvox", {"2", "u", "t", "1", "", good}, envFor(r), "", true);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("ERROR: cannot open port DKS: OpenPort: Could not start the QVOX32 application."),
            std::string::npos)
      << run.err;
  r.run("qvspooler", {"--stop"});
  EXPECT_TRUE(r.waitNoProcesses());
}

}  // namespace
