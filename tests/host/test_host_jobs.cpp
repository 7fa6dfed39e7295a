// Whole jobs through the job channel: `qvctl feed` plays the port monitor,
// the background host runs the jobs and writes their pages.
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_state.h"
#include "platform/msgbox.h"
#include "platform/provision.h"
#include "tests/host/host_run.h"

namespace {

using hosttest::HostRoot;

// A page with a filled square, printed #copies times, and a word on the output.
std::string pageJob(const std::string& word, int copies = 1) {
  return "%!\n/#copies " + std::to_string(copies) + " def\n(" + word +
         ") print\nnewpath 100 100 moveto 200 0 rlineto 0 200 rlineto -200 0 rlineto closepath fill\nshowpage\n";
}

// The records of the jobs the host served, oldest first.
std::vector<host::JobRecord> records(const HostRoot& r) { return host::readJobRecords(r.root()); }

std::string jobOutput(const HostRoot& r) { return hosttest::slurp((r.root().dir / "run" / "qvox32.out").string()); }

TEST(HostJobs, JobsComeOutAsPagesOneAfterAnother) {
  HostRoot r;
  const std::string one = r.file("one.ps", pageJob("first"));
  const std::string three = r.file("three.ps", pageJob("second", 3));
  // The second job is announced as soon as the first is sent: the host,
  // still busy with the first, keeps it and runs it afterwards.
  const hosttest::Run feed = r.qvctl({"feed", "--wait", "0", one, three});
  ASSERT_EQ(feed.status, 0) << feed.out << feed.err;

  const auto jobs = records(r);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_TRUE(jobs[0].ran && jobs[1].ran);
  EXPECT_EQ(jobs[0].type, 3);
  EXPECT_EQ(jobs[0].pages, (std::vector<std::string>{"page-0001.png"}));
  EXPECT_EQ(jobs[1].pages, (std::vector<std::string>{"page-0002.png", "page-0003.png", "page-0004.png"}));
  const std::filesystem::path out = platform::outputDir(r.root());
  for (const char* page : {"page-0001.png", "page-0004.png"}) EXPECT_TRUE(std::filesystem::exists(out / page)) << page;
  EXPECT_EQ(jobOutput(r), "firstsecond");

  // The control command tells where the pages went and what the jobs wrote.
  EXPECT_NE(feed.out.find(one + ": job 1, PostScript, "), std::string::npos) << feed.out;
  EXPECT_NE(feed.out.find("1 page:\n  " + (out / "page-0001.png").string() + "\n"), std::string::npos) << feed.out;
  EXPECT_NE(feed.out.find(three + ": job 2, PostScript, "), std::string::npos) << feed.out;
  EXPECT_NE(feed.out.find("3 pages:\n"), std::string::npos) << feed.out;
  EXPECT_NE(feed.out.find("job output:\nfirstsecond\n"), std::string::npos) << feed.out;
}

TEST(HostJobs, AJobOfUnknownTypeIsLoggedAndDropped) {
  HostRoot r;
  platform::ProvisionOptions options;
  options.debugOutput = 1;
  platform::ProvisionReport report;
  std::string error;
  ASSERT_TRUE(platform::provisionRoot(r.root(), options, report, &error)) << error;
  const std::string bad = r.file("bad.ps", pageJob("dropped"));
  const std::string good = r.file("good.ps", pageJob("kept"));
  const hosttest::Run feed = r.qvctl({"feed", "--wait", "0", "--type", "4", bad, "--type", "auto", good});
  // A job the host did not run is a failure of the feed.
  ASSERT_EQ(feed.status, 1) << feed.out << feed.err;
  EXPECT_NE(feed.out.find(bad + ": job 1, type 4: dropped"), std::string::npos) << feed.out;
  EXPECT_NE(feed.err.find(bad + ": the host did not run the job (type 4)"), std::string::npos) << feed.err;

  const auto jobs = records(r);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_FALSE(jobs[0].ran);
  EXPECT_TRUE(jobs[0].pages.empty());
  EXPECT_TRUE(jobs[1].ran);
  EXPECT_EQ(jobs[1].pages.size(), 1u);
  // Its bytes went nowhere: the next job runs from its own first byte.
  EXPECT_EQ(jobOutput(r), "kept");
  const std::string console = hosttest::slurp((r.root().dir / "run" / "qvox32.err").string());
  EXPECT_NE(console.find("Job Received, but Type is undefined. Aborting\n"), std::string::npos) << console;
  EXPECT_NE(console.find("Job Received on Port input\n"), std::string::npos) << console;
}

// Bad channels: a job that announces fewer or more bytes than it sends, and
// a sender that goes away in the middle of a job. The host survives each
// and serves the next job whole.
TEST(HostJobs, TheHostSurvivesABadChannelAndServesTheNextJob) {
  std::string padding;
  for (int i = 0; i < 40; ++i) padding += "% a line of the job that the host may or may not read\n";
  struct Case {
    const char* name;
    std::vector<std::string> badOptions;
    bool sameFeed;  // the good job follows in the same run of the control command
  } cases[] = {
      {"shorter", {"--length", "10"}, false},
      {"longer", {"--length", "100000"}, true},
      {"cut", {"--cut", "40"}, false},
  };
  for (const Case& c : cases) {
    HostRoot r;
    const std::string bad = r.file("bad.ps", "%!\n(bad) print\n" + padding + "(end) print\n");
    const std::string good = r.file("good.ps", pageJob("GOOD"));
    std::vector<std::string> words{"feed", "--wait", "50"};
    words.insert(words.end(), c.badOptions.begin(), c.badOptions.end());
    words.push_back(bad);
    if (c.sameFeed) words.insert(words.end(), {"--length", "auto", good});
    const hosttest::Run first = r.qvctl(words);
    const long pid = r.hostPid();
    ASSERT_GT(pid, 0) << c.name;
    if (!c.sameFeed) {
      const hosttest::Run second = r.qvctl({"feed", "--wait", "50", good});
      EXPECT_EQ(second.status, 0) << c.name << "\n" << second.out << second.err;
    }
    EXPECT_TRUE(r.hostRunning()) << c.name;
    EXPECT_EQ(r.hostPid(), pid) << c.name;
    const auto jobs = records(r);
    ASSERT_EQ(jobs.size(), 2u) << c.name;
    // The bad job may end in an error (a cut token); the feed says so.
    EXPECT_EQ(first.status, jobs[0].error.empty() ? 0 : 1) << c.name << "\n" << first.out << first.err;
    EXPECT_TRUE(jobs[1].ran) << c.name;
    EXPECT_EQ(jobs[1].error, "") << c.name;
    EXPECT_EQ(jobs[1].pages.size(), 1u) << c.name;
    const std::string out = jobOutput(r);
    // Whatever the bad job managed to print, the good one ran whole after it.
    EXPECT_EQ(out.size() >= 4 ? out.substr(out.size() - 4) : out, "GOOD") << c.name << ": " << out;
    EXPECT_EQ(out.find("GOOD"), out.size() - 4) << c.name << ": " << out;
  }
}

}  // namespace

namespace {

// Without the debug console the job's error report reaches only its output,
// and the flushing notice becomes a box; "Exit QVOX" answered Yes ends the host.
TEST(HostJobs, WithoutTheConsoleTheFlushNoticeIsABox) {
  HostRoot r;
  const std::string job = r.file("error.ps", "%!\n1 (a) add\n(never) print\n");
  const hosttest::Run feed = r.qvctl({"feed", "--wait", "0", job}, {"QV_ANSWERS=ok,yes"});
  // The job failed: the feed says so and ends with status 1, the log records it.
  ASSERT_EQ(feed.status, 1) << feed.out << feed.err;
  EXPECT_NE(feed.err.find(job + ": the job failed: typecheck"), std::string::npos) << feed.err;
  const auto jobs = records(r);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].ran);
  EXPECT_EQ(jobs[0].error, "typecheck");
  EXPECT_NE(hosttest::slurp((r.root().dir / "run" / "qvox32.jobs").string()).find(" failed error=typecheck "),
            std::string::npos);
  EXPECT_EQ(jobOutput(r), "[typecheck]add]\n!Flushing: rest of job (to end-of-file) will be ignored ]%%\n");
  EXPECT_EQ(hosttest::slurp((r.root().dir / "run" / "qvox32.err").string()), "");
  auto boxes = platform::readMessageLog(r.root());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Veltrane");
  EXPECT_EQ(boxes[0].text, "The rest of the job (to end-of-file) will be flushed.");

  EXPECT_EQ(r.qvctl({"post", "QVOX32", "WM_COMMAND", "40012"}).status, 0);
  EXPECT_TRUE(r.waitHostGone());
  boxes = platform::readMessageLog(r.root());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "Do you want to terminate QVOX?");
  EXPECT_EQ(boxes[1].answer, "yes");
}

}  // namespace

namespace {

TEST(HostJobs, PclJobsPassThroughToAPrinterThatTakesPcl) {
  HostRoot r;
  platform::ProvisionOptions options;
  options.pcMajor = 2;
  options.pcMinor = 3;
  platform::ProvisionReport report;
  std::string error;
  ASSERT_TRUE(platform::provisionRoot(r.root(), options, report, &error)) << error;
  const std::string bytes =
      "\x1b"
      "E" +
      std::string(300, 'x') +
      "\x1b"
      "E";
  const std::string pcl = r.file("job.pcl", bytes);
  const hosttest::Run feed = r.qvctl({"feed", "--wait", "0", "--pcl", pcl});
  ASSERT_EQ(feed.status, 0) << feed.out << feed.err;
  // The printer receives the job unchanged, with the channel's final line feed.
  const std::filesystem::path out = platform::outputDir(r.root());
  EXPECT_EQ(hosttest::slurp((out / "passthrough-0001.pcl").string()), bytes + "\n");
}

TEST(HostJobs, TwoFeedsAtOnceEachReportOnlyTheirOwnJobs) {
  HostRoot r;
  // The host is up before the feeds race for it.
  ASSERT_EQ(r.qvctl({"feed", "--wait", "0", r.file("warm.ps", pageJob("warm"))}).status, 0);
  const std::string many = r.file("many.ps", pageJob("many", 40));
  const std::string one = r.file("one.ps", pageJob("one"));
  auto first = std::async(std::launch::async, [&] { return r.qvctl({"feed", "--wait", "0", many}); });
  auto second = std::async(std::launch::async, [&] { return r.qvctl({"feed", "--wait", "0", one}); });
  const hosttest::Run a = first.get(), b = second.get();
  ASSERT_EQ(a.status, 0) << a.out << a.err;
  ASSERT_EQ(b.status, 0) << b.out << b.err;
  EXPECT_NE(a.out.find(many + ": job "), std::string::npos) << a.out;
  EXPECT_NE(a.out.find("40 pages:"), std::string::npos) << a.out;
  EXPECT_EQ(a.out.find(one + ":"), std::string::npos) << a.out;
  EXPECT_NE(b.out.find(one + ": job "), std::string::npos) << b.out;
  EXPECT_NE(b.out.find("1 page:"), std::string::npos) << b.out;
  EXPECT_EQ(b.out.find("40 pages"), std::string::npos) << b.out;
  EXPECT_EQ(records(r).size(), 3u);
}

}  // namespace
