// Hostile jobs through one long-lived host: each ends with the error of
// what it did (and a failed record, so `qvctl feed` exits non-zero), and
// the normal text job sent right after it in the same host still prints.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_state.h"
#include "platform/provision.h"
#include "tests/e2e/page_pixels.h"
#include "tests/host/host_run.h"

namespace {

using hosttest::HostRoot;

// A job that needs a font from disk and puts text on the page.
const char* const kTextJob = "%!\n/Helvetica findfont 36 scalefont setfont 72 600 moveto (Normal text) show showpage\n";

struct Hostile {
  std::string what;
  std::string job;    // sent as is (PostScript unless it starts with ESC)
  std::string error;  // the error that must end it ("": none)
};

// A record's error as the host wrote it, its spaces kept as '_'.
std::string recorded(std::string text) {
  for (char& c : text)
    if (c == ' ') c = '_';
  return text;
}

// Provisions the root and adds lines to its QVDrv.ini.
void configure(const HostRoot& r, const std::string& lines) {
  platform::ProvisionReport report;
  std::string error;
  ASSERT_TRUE(platform::provisionRoot(r.root(), platform::ProvisionOptions{}, report, &error)) << error;
  std::ofstream(r.root().dir / "drive_c/WINDOWS/QVDrv.ini", std::ios::app) << "\n" << lines << "\n";
}

// Sends every row followed by the text job, all into one host, and checks
// each hostile job's error and each text job's ink.
void runRows(const HostRoot& r, const std::vector<Hostile>& rows, const std::string& format = "pbm") {
  const std::string pages = r.dir() + "/pages";
  std::filesystem::create_directories(pages);
  std::vector<std::string> words{"feed", "--out", pages, "--format", format, "--timeout", "300"};
  for (size_t i = 0; i < rows.size(); ++i) {
    const bool pcl = !rows[i].job.empty() && rows[i].job[0] == '\x1b';
    if (pcl) words.push_back("--pcl");
    words.push_back(r.file("hostile" + std::to_string(i) + (pcl ? ".pcl" : ".ps"), rows[i].job));
    words.push_back(r.file("text" + std::to_string(i) + ".ps", kTextJob));
  }
  const hosttest::Run feed = r.qvctl(words);
  const auto records = host::readJobRecords(r.root());
  ASSERT_EQ(records.size(), 2 * rows.size()) << feed.out << feed.err;
  bool anyFailure = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const host::JobRecord& hostile = records[2 * i];
    const host::JobRecord& text = records[2 * i + 1];
    EXPECT_EQ(hostile.error, recorded(rows[i].error)) << rows[i].what;
    anyFailure = anyFailure || !rows[i].error.empty();
    EXPECT_EQ(text.error, "") << "after " << rows[i].what;
    ASSERT_EQ(text.pages.size(), 1u) << "after " << rows[i].what;
    if (format != "pbm") continue;
    const qvtest::Page page = qvtest::readPbm(pages + "/" + text.pages[0]);
    EXPECT_GT(page.count(), 500) << "no text on the page after " << rows[i].what;
  }
  EXPECT_EQ(feed.status, anyFailure ? 1 : 0) << feed.err;
  EXPECT_TRUE(r.hostRunning());
}

TEST(HostileJobs, RunningOutOfMemoryHarmsNoLaterJob) {
  HostRoot r;
  runRows(r,
          {
              {"strings fill VM", "%!\n{ 30000 string pop } loop\n", "VMerror"},
              {"arrays fill VM", "%!\n{ 60000 array pop } loop\n", "VMerror"},
              {"an image procedure fills VM", "%!\n{ 8 8 1 [1 0 0 1 0 0] { 60000 string } image } loop\n", "VMerror"},
              {"VMerror caught by the job, memory restored, then a font",
               "%!\n/s save def { { 30000 string pop } loop } stopped clear s restore\n"
               "/Helvetica findfont 20 scalefont setfont 72 600 moveto (caught) show showpage\n",
               ""},
          });
}

// Values out of range end the job with the error for them, the rest of a
// long literal included (it is read to its end, not cut and taken).
TEST(HostileJobs, ValuesOutOfRange) {
  HostRoot r;
  runRows(r, {
                 {"a 10 MB string literal", "%!\n(" + std::string(10'000'000, 'a') + ") length =\n", "limitcheck"},
                 {"a 70 kB hexadecimal string", "%!\n<" + std::string(140'000, 'A') + "> length =\n", "limitcheck"},
                 {"CCITTFaxDecode with Columns 2147483647",
                  "%!\ncurrentfile 1 dict dup /Columns 2147483647 put /CCITTFaxDecode filter\n", "rangecheck"},
                 {"CCITTFaxDecode with Rows -1", "%!\ncurrentfile 1 dict dup /Rows -1 put /CCITTFaxDecode filter\n",
                  "rangecheck"},
                 // Clear, A, B, then 300 where the next code to be made is 259.
                 {"an LZW code past the table",
                  "%!\n/s currentfile /LZWDecode filter def { s read { pop } { exit } ifelse } loop\n"
                  "\x80\x10\x48\x52\xc0",
                  "ioerror"},
                 // "userdict /x 1 put", encrypted: the section ends with the file, never closed.
                 {"a font program cut short inside eexec",
                  "%!\ncurrentfile eexec\nd9d66f632a4812fbae89f8a58f285c4348330ca45e56\n", "invalidfont"},
             });
}

// A job stopped by one of the root's limits has failed, whatever it did
// to its error handlers and however it was running.
TEST(HostileJobs, AJobStoppedByALimitFails) {
  HostRoot r;
  configure(r, "[joblimits]\nseconds=1\npages=3\n");
  std::string pclPages =
      "\x1b"
      "E";
  for (int i = 0; i < 10; ++i) pclPages += "page\f";
  runRows(r, {
                 {"time limit, timeout handler replaced", "%!\nerrordict /timeout { pop } put {} loop\n", "timeout"},
                 {"time limit, every handler emptied",
                  "%!\nerrordict begin /timeout {} def /handleerror {} def end {} loop\n", "timeout"},
                 {"time limit in a tail call", "%!\n/f { f } def f\n", "timeout"},
                 {"page limit, copies", "%!\n/#copies 100 def showpage\n", "limitcheck"},
                 {"page limit of a PCL job", pclPages, "the job's page limit was reached"},
             });
}

// The clock and the output are watched inside one long operator too. Each
// limit has a root of its own, so that which one a slow build reaches first
// cannot decide the outcome.
TEST(HostileJobs, LongOperatorsKeepToTheOutputLimit) {
  HostRoot r;
  configure(r, "[joblimits]\nseconds=0\npages=0\noutputbytes=1000000\n");
  runRows(r,
          {
              {"a chain of nine encoders on standard output",
               "%!\n/f (%stdout) (w) file def 9 { f /ASCIIHexEncode filter /f exch def } repeat\n"
               "/s 60000 string def { f s writestring } loop\n",
               "limitcheck"},
          },
          "png");
  // Standard output got the limit and the error report, not more.
  const std::string out = hosttest::slurp((r.root().dir / "run" / "qvox32.out").string());
  EXPECT_LE(out.size(), 1000000u + 4096u);
  EXPECT_NE(out.find("[limitcheck]writestring]"), std::string::npos);
}

TEST(HostileJobs, LongOperatorsKeepToTheTimeLimit) {
  HostRoot r;
  configure(r, "[joblimits]\nseconds=1\npages=0\n");
  runRows(r, {{"copies without end", "%!\n/#copies 100000 def showpage\n", "timeout"}}, "png");
}

// Keeps files written by the programs it starts below a size while it lives:
// pages bigger than that cannot be written, as on a disk that has filled.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    const rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

// Six pages, every second one full of text: over 10 kB as PNG, where a
// blank page is not.
const char* const kMixedPages =
    "%!\n/Helvetica findfont 12 scalefont setfont\n"
    "/full { 0 1 60 { 12 mul 40 add 40 exch moveto (The quick brown fox jumps over the lazy dog 0123456789) show } for "
    "} def\n"
    "1 1 6 { 2 mod 0 eq { full } if showpage } for\n";

TEST(HostileJobs, PagesThatCannotBeWrittenFailTheJobWithTheirCount) {
  HostRoot r;
  configure(r, "");
  const std::string job = r.file("mixed.ps", kMixedPages), text = r.file("text.ps", kTextJob);
  const std::string pages = r.dir() + "/pages";
  std::filesystem::create_directories(pages);
  hosttest::Run line, feed;
  {
    const FileSizeLimit limit(10000);
    // The first page gets out, the second cannot: the job's output is
    // cancelled, and the four pages after it are lost as well.
    line = r.qvox32({"--out", pages, job, text});
    feed = r.qvctl({"feed", "--out", pages, job, text});
  }
  EXPECT_EQ(line.status, 1);
  EXPECT_NE(line.err.find("mixed.ps: 5 pages could not be written: "), std::string::npos) << line.err;
  EXPECT_NE(line.err.find("File too large"), std::string::npos) << line.err;
  EXPECT_NE(line.err.find("text.ps: 1 page"), std::string::npos) << line.err;

  EXPECT_EQ(feed.status, 1);
  const auto records = host::readJobRecords(r.root());
  ASSERT_EQ(records.size(), 2u) << feed.err;
  EXPECT_EQ(records[0].pages.size(), 1u);
  EXPECT_EQ(records[0].error.rfind(recorded("5 pages could not be written: "), 0), 0u) << records[0].error;
  EXPECT_EQ(records[1].error, "");
  EXPECT_EQ(records[1].pages.size(), 1u);
}

}  // namespace
