// Documents through the spooler program, the monitor library and the real interpreter host:
// the pages come out, documents follow one another, a failing interpreter or a bad document
// costs only its own job, and nothing keeps running afterwards.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/host_state.h"
#include "monitor/monitor_status.h"
#include "platform/provision.h"
#include "platform/window.h"
#include "spooler/spool_store.h"
#include "spooler/spooler.h"
#include "tests/monitor/spool_run.h"

namespace sp = platform::spooler;
using spooltest::SpoolRoot;

namespace {

const std::string kPage = "%!\nnewpath 100 100 moveto 300 100 lineto 300 300 lineto closepath fill showpage\n";
const std::vector<std::string> kFast = {"QV_MONITOR_LF_WAIT_MS=100"};

std::vector<host::JobRecord> records(const SpoolRoot& r) { return host::readJobRecords(r.root()); }

void provision(const SpoolRoot& r, uint32_t major) {
  platform::ProvisionOptions options;
  options.pcMajor = major;
  options.programDir = std::filesystem::path(spooltest::bin("qvox32")).parent_path();
  platform::ProvisionReport report;
  std::string error;
  ASSERT_TRUE(platform::provisionRoot(r.root(), options, report, &error)) << error;
}

// Starts the spooler service of the root in the background.
pid_t startService(const SpoolRoot& r) {
  std::vector<std::string> words{spooltest::bin("qvspooler"), "--root", r.root().dir.string(), "--serve"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  ::setenv("QV_MONITOR_LF_WAIT_MS", "100", 1);
  pid_t pid = -1;
  ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  for (int i = 0; i < 200 && !platform::findWindow(r.root(), sp::kServiceClass, sp::kServiceTitle); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return pid;
}

void stopService(const SpoolRoot& r, pid_t pid) {
  const spooltest::Run stop = r.run("qvspooler", {"--stop"});
  EXPECT_EQ(stop.status, 0) << stop.out << stop.err;
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Queues one document with the raw-document calls; returns its job id.
uint32_t queue(const SpoolRoot& r, const std::string& printer, const std::string& bytes) {
  sp::Printer* h = sp::openPrinter(r.root(), printer);
  if (!h) return 0;
  const uint32_t id = sp::startDocPrinter(h, 1, {"test", "", "RAW"});
  uint32_t written = 0;
  const bool ok = id && sp::writePrinter(h, bytes.data(), uint32_t(bytes.size()), &written) && sp::endDocPrinter(h);
  sp::closePrinter(h);
  return ok ? id : 0;
}

TEST(SpoolerEndToEnd, DocumentsBackToBackThroughANewInterpreter) {
  SpoolRoot r;
  provision(r, 1);
  const std::string ps = r.file("a.ps", kPage), pcl = r.file("b.pcl",
                                                             "\x1b"
                                                             "E pcl text\r\n\x1b"
                                                             "E");
  const spooltest::Run run = r.run("qvspooler", {ps, pcl, ps}, kFast);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("b.pcl: job 2 on DKCL: printed, 15 of 15 bytes sent"), std::string::npos) << run.out;
  // One interpreter took the three jobs, each with its type and its bytes and the line feed.
  const auto jobs = records(r);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].type, 3);
  EXPECT_EQ(jobs[1].type, 2);
  EXPECT_EQ(jobs[2].type, 3);
  EXPECT_EQ(jobs[0].bytes, kPage.size() + 1);
  EXPECT_EQ(jobs[1].bytes, 16u);
  EXPECT_EQ(jobs[0].pid, jobs[2].pid);
  EXPECT_EQ(jobs[0].pages.size(), 1u);
  EXPECT_EQ(jobs[2].pages.size(), 1u);
  EXPECT_EQ(jobs[1].pages.size(), 1u);  // the PCL emulation printed the text page
  EXPECT_EQ(r.pages().size(), 3u);
  // The spooler closed its ports on leaving, and the interpreter ended with them.
  EXPECT_TRUE(r.waitNoProcesses());
}

TEST(SpoolerEndToEnd, PclReachesAParallelPrinterUnchanged) {
  SpoolRoot r;
  provision(r, 2);
  const std::string bytes =
      "\x1b"
      "E" +
      std::string(100000, 'p') +
      "\x1b"
      "E";
  const spooltest::Run run = r.run("qvspooler", {r.file("j.pcl", bytes)}, kFast);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(spooltest::slurp((platform::outputDir(r.root()) / "passthrough-0001.pcl").string()), bytes + "\n");
  EXPECT_TRUE(r.waitNoProcesses());
}

TEST(SpoolerEndToEnd, ServiceKeepsThePortsOpenAndTakesOverARunningInterpreter) {
  SpoolRoot r;
  provision(r, 1);
  // An interpreter already runs, started by the control command's feed.
  const spooltest::Run feed = r.run("qvctl", {"feed", "--wait", "0", r.file("first.ps", kPage)});
  ASSERT_EQ(feed.status, 0) << feed.out << feed.err;
  const long firstHost = host::readHostState(r.root())->pid;
  const pid_t service = startService(r);
  for (int i = 0; i < 2; ++i) {
    const spooltest::Run run = r.run("qvspooler", {r.file("doc.ps", kPage)});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }
  auto status = monitor::readMonitorStatus(r.root());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->hostPid, firstHost);
  EXPECT_TRUE(status->ports[0].open);
  EXPECT_TRUE(status->window);
  const auto jobs = records(r);
  ASSERT_EQ(jobs.size(), 3u);
  for (const auto& j : jobs) EXPECT_EQ(j.pid, firstHost);
  stopService(r, service);
  EXPECT_EQ(r.pages().size(), 3u);
  EXPECT_TRUE(r.waitNoProcesses());
}

TEST(SpoolerEndToEnd, InterpreterDyingInTheMiddleCostsOnlyItsDocument) {
  SpoolRoot r;
  r.useFakeHost();
  // The interpreter ends after 100000 bytes of the first document.
  const std::string big = "%!\n" + std::string(1u << 20, '%'), small = kPage;
  const spooltest::Run run = r.run("qvspooler", {r.file("big.ps", big), r.file("small.ps", small)},
                                   {"QV_MONITOR_LF_WAIT_MS=100", "FAKE_HOST_DIE_AFTER=100000"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("big.ps: job 1 on DKS: failed"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("EndDoc: The QVOX application terminated before printing was completed."), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("small.ps: job 2 on DKS: printed, 80 of 80 bytes sent"), std::string::npos) << run.out;
  // The first interpreter kept 100000 bytes; a new one took the whole second document.
  EXPECT_EQ(r.fakeBytes(), big.substr(0, 100000) + small + "\n");
  auto job = sp::getJob(r.root(), 1);
  ASSERT_TRUE(job);
  EXPECT_LT(job->bytesSent, job->bytes);
  EXPECT_GE(job->bytesSent, 100000u);
  EXPECT_TRUE(r.waitNoProcesses());
}

TEST(SpoolerEndToEnd, TwentyMegabytesArriveWhole) {
  SpoolRoot r;
  r.useFakeHost();
  std::string data(20u << 20, '\0');
  std::mt19937 rng(11);
  for (char& c : data) c = char(rng());
  data[0] = '%';  // a PostScript job by its first bytes
  data[1] = '!';
  const spooltest::Run run = r.run("qvspooler", {r.file("big.ps", data)}, kFast);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(r.waitNoProcesses());
  const std::string got = r.fakeBytes();
  ASSERT_EQ(got.size(), data.size() + 1);
  EXPECT_TRUE(got.compare(0, data.size(), data) == 0) << "the bytes differ";
  EXPECT_EQ(r.fakeLog(), "start 3\nlength 20971521\nclose\n");
}

TEST(SpoolerEndToEnd, TwentyMegabyteJobPrintsOnTheInterpreter) {
  SpoolRoot r;
  provision(r, 1);
  std::string doc = "%!\n";
  const std::string line = "% a comment line that the scanner reads and drops, to make the job long\n";
  while (doc.size() < (20u << 20)) doc += line;
  doc += kPage;
  const spooltest::Run run = r.run("qvspooler", {r.file("big.ps", doc)}, kFast);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const auto jobs = records(r);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].bytes, doc.size() + 1);
  EXPECT_EQ(jobs[0].pages.size(), 1u);
  EXPECT_TRUE(r.waitNoProcesses());
}

TEST(SpoolerEndToEnd, BadDocumentsFailAloneWithAClearMessage) {
  SpoolRoot r;
  provision(r, 1);
  const std::string good = r.file("good.ps", kPage), empty = r.file("empty.ps", "");
  struct Case {
    std::vector<std::string> words;  // the bad document, then a good one
    std::string expect;              // in the report of the bad one
  };
  const Case cases[] = {
      {{"--port", "NOPE:", good, "--port", "DKS:", good},
       "failed, 0 of 80 bytes sent, 0 pages: cannot open port NOPE: OpenPort: invalid port passed from the spooler "
       "subsystem."},
      {{r.dir() + "/missing.ps", good}, "cannot read " + r.dir() + "/missing.ps"},
      // Failed in the interpreter after its first page: the job says so, with the error.
      {{r.file("error.ps", "%!\nnewpath 100 100 moveto 300 300 lineto stroke showpage\nnosuchop\n"), good},
       ", 1 page: PostScript error undefined in nosuchop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expect);
    const spooltest::Run run = r.run("qvspooler", c.words, kFast);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE((run.out + run.err).find(c.expect), std::string::npos) << run.out << run.err;
    // The good document printed: the interpreter's last job is it, with its page.
    const auto jobs = records(r);
    ASSERT_FALSE(jobs.empty());
    EXPECT_EQ(jobs.back().bytes, kPage.size() + 1);
    EXPECT_EQ(jobs.back().pages.size(), 1u) << "the good document did not print";
    EXPECT_TRUE(r.waitNoProcesses());
  }
  // An empty document is a job of its own: the line feed alone, no page.
  const spooltest::Run run = r.run("qvspooler", {empty}, kFast);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(records(r).back().bytes, 1u);
  EXPECT_TRUE(r.waitNoProcesses());
}

// Looking at the queue of a root that is not there makes no root; a wrong
// option gets a short error.
TEST(SpoolerEndToEnd, QueriesOfAMissingRootMakeNothing) {
  SpoolRoot r;
  const std::string missing = r.dir() + "/new-root";
  for (const char* mode : {"--queue", "--stop"}) {
    SCOPED_TRACE(mode);
    const spooltest::Run run = r.run("qvspooler", {mode, "--root", missing}, {}, "", true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("qvspooler: no system root at " + missing), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(missing));
  }
  const spooltest::Run bad = r.run("qvspooler", {"--bogus"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "qvspooler: unknown option --bogus\nTry 'qvspooler --help' for more information.\n");
}

TEST(SpoolerEndToEnd, MissingInterpreterFailsTheJobAndLeavesNothingRunning) {
  SpoolRoot r;
  r.setCommandLine("C:\\DRAVIK20\\GONE.EXE");
  const spooltest::Run run = r.run("qvspooler", {r.file("a.ps", kPage)}, kFast);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("OpenPort: Could not start the QVOX32 application."), std::string::npos) << run.out;
  EXPECT_TRUE(r.waitNoProcesses());
}

TEST(SpoolerEndToEnd, AbortedDocumentNeverPrints) {
  SpoolRoot r;
  provision(r, 1);
  const pid_t service = startService(r);
  sp::Printer* h = sp::openPrinter(r.root(), "Dravik 2.0 PostScript");
  ASSERT_NE(h, nullptr);
  ASSERT_NE(sp::startDocPrinter(h, 1, {"half", "", "RAW"}), 0u);
  ASSERT_TRUE(sp::writePrinter(h, kPage.data(), uint32_t(kPage.size() / 2), nullptr));
  ASSERT_TRUE(sp::abortPrinter(h));
  sp::closePrinter(h);
  const uint32_t next = queue(r, "Dravik 2.0 PostScript", kPage);
  auto job = sp::waitJob(r.root(), next, 60000);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->state, sp::JobState::printed);
  stopService(r, service);
  ASSERT_EQ(records(r).size(), 1u);
  EXPECT_EQ(records(r)[0].bytes, kPage.size() + 1);
  EXPECT_TRUE(r.waitNoProcesses());
}

}  // namespace

namespace {

// Pages that take a while each, so that the job can be caught in the middle.
const std::string kTenSlowPages =
    "%!\n1 1 10 { pop newpath 100 100 moveto 300 300 lineto stroke showpage 0 1 10000000 { pop } for } for\n";

size_t pageFiles(const SpoolRoot& r) {
  std::error_code ec;
  size_t n = 0;
  for (std::filesystem::directory_iterator it(r.root().dir / "output", ec), end; !ec && it != end; it.increment(ec))
    ++n;
  return n;
}

// Waits until the job being printed has reported a page.
bool waitFirstPage(const SpoolRoot& r, uint32_t id) {
  for (int i = 0; i < 1200; ++i) {
    auto job = sp::getJob(r.root(), id);
    if (job && job->pages > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

TEST(SpoolerEndToEnd, DeletedJobStopsInTheInterpreterAndTheNextPrints) {
  SpoolRoot r;
  provision(r, 1);
  const pid_t service = startService(r);
  const uint32_t id = queue(r, "Dravik 2.0 PostScript", kTenSlowPages);
  ASSERT_TRUE(waitFirstPage(r, id));
  ASSERT_TRUE(sp::deleteJob(r.root(), id));
  auto job = sp::waitJob(r.root(), id, 60000);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->state, sp::JobState::deleted);
  const size_t pages = pageFiles(r);
  EXPECT_GE(pages, 1u);
  EXPECT_LT(pages, 10u);
  // The next job starts clean and prints its page; nothing of the deleted one follows.
  const uint32_t next = queue(r, "Dravik 2.0 PostScript", kPage);
  job = sp::waitJob(r.root(), next, 60000);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->state, sp::JobState::printed) << job->error;
  EXPECT_EQ(job->pages, 1u);
  EXPECT_EQ(pageFiles(r), pages + 1);
  stopService(r, service);
  EXPECT_TRUE(r.waitNoProcesses());
}

TEST(SpoolerEndToEnd, InterpreterKilledMidJobFailsItWithThePagesPrinted) {
  SpoolRoot r;
  provision(r, 1);
  const pid_t service = startService(r);
  const uint32_t id = queue(r, "Dravik 2.0 PostScript", kTenSlowPages);
  ASSERT_TRUE(waitFirstPage(r, id));
  const long host = monitor::readMonitorStatus(r.root())->hostPid;
  ASSERT_GT(host, 0);
  ::kill(pid_t(host), SIGKILL);
  auto job = sp::waitJob(r.root(), id, 30000);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->state, sp::JobState::failed);
  // Killed while printing or while taking the end of the document: either way the record
  // tells how far it got.
  EXPECT_NE(job->error.find(" printed"), std::string::npos) << job->error;
  EXPECT_NE(job->error.find("page"), std::string::npos) << job->error;
  // The killed interpreter is collected (no zombie) and the next job gets a new one.
  const uint32_t next = queue(r, "Dravik 2.0 PostScript", kPage);
  job = sp::waitJob(r.root(), next, 60000);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->state, sp::JobState::printed) << job->error;
  stopService(r, service);
  EXPECT_TRUE(r.waitNoProcesses());
}
