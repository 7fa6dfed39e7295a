// Hostile jobs through one long-lived host: each ends with the error of
// what it did (and a failed record, so `qvctl feed` exits non-zero), and
// the normal text job sent right after it in the same host still prints.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_state.h"
#include "tests/e2e/page_pixels.h"
#include "tests/host/host_run.h"

namespace {

using hosttest::HostRoot;

// A job that needs a font from disk and puts text on the page.
const char* const kTextJob =
    "%!\n/Helvetica findfont 36 scalefont setfont 72 600 moveto (Normal text) show showpage\n";

struct Hostile {
  std::string what;
  std::string job;    // sent as is (PostScript unless it starts with ESC)
  std::string error;  // the error that must end it ("": none)
};

// Sends every row followed by the text job, all into one host, and checks
// each hostile job's error and each text job's ink.
void runRows(const HostRoot& r, const std::vector<Hostile>& rows) {
  const std::string pages = r.dir() + "/pages";
  std::filesystem::create_directories(pages);
  std::vector<std::string> words{"feed", "--out", pages, "--format", "pbm", "--timeout", "300"};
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
    EXPECT_EQ(hostile.error, rows[i].error) << rows[i].what;
    anyFailure = anyFailure || !rows[i].error.empty();
    EXPECT_EQ(text.error, "") << "after " << rows[i].what;
    ASSERT_EQ(text.pages.size(), 1u) << "after " << rows[i].what;
    const qvtest::Page page = qvtest::readPbm(pages + "/" + text.pages[0]);
    EXPECT_GT(page.count(), 500) << "no text on the page after " << rows[i].what;
  }
  EXPECT_EQ(feed.status, anyFailure ? 1 : 0) << feed.err;
  EXPECT_TRUE(r.hostRunning());
}

TEST(HostileJobs, RunningOutOfMemoryHarmsNoLaterJob) {
  HostRoot r;
  runRows(r, {
                 {"strings fill VM", "%!\n{ 30000 string pop } loop\n", "VMerror"},
                 {"arrays fill VM", "%!\n{ 60000 array pop } loop\n", "VMerror"},
                 {"an image procedure fills VM",
                  "%!\n{ 8 8 1 [1 0 0 1 0 0] { 60000 string } image } loop\n", "VMerror"},
                 {"VMerror caught by the job, memory restored, then a font",
                  "%!\n/s save def { { 30000 string pop } loop } stopped clear s restore\n"
                  "/Helvetica findfont 20 scalefont setfont 72 600 moveto (caught) show showpage\n",
                  ""},
             });
}

}  // namespace
