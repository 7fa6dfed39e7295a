// The print run against a recording table of spooler calls: what reaches the spooler for
// each copy, and what each failure leaves behind.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fileprinter/print.h"
#include "tests/platform/test_root.h"

using namespace fileprinter;
using platform_test::TempRoot;
namespace fs = std::filesystem;

namespace {

// What the spooler was asked, and the faults it is to show.
struct Spooler {
  // Each fault field names the 1-based count at which it fires; 0 never fires because the counters
  // are incremented before they are compared, so they are at least 1.
  bool refuseOpen = false;
  int refuseStartOfDoc = 0;   // the n-th document cannot start (1-based; 0: none)
  int failWriteAt = 0;        // the n-th write fails
  int cancelAfterWrites = 0;  // the user presses Cancel after the n-th write
  // Points at the fixture's flag that printFile watches; the write hook sets it to stand in for
  // the user's Cancel.
  std::atomic<bool>* abortFlag = nullptr;

  // One entry per hook call, in call order; the tests compare it whole or count entries in it.
  std::vector<std::string> calls;      // "open", "start", "write 61440", "end", "abort", "close"
  std::vector<std::string> documents;  // the data of every ended document
  std::string current;
  int docs = 0, writes = 0;
};
// The recording hooks capture nothing, so they reach the fake through this pointer, which SetUp
// sets for each test.
Spooler* gSpooler = nullptr;

// Seven hooks, in the order RawPrinterCalls declares them; all but the first record into
// *gSpooler.
const RawPrinterCalls recording{
    [](const platform::Root&) {
      return std::vector<PrinterChoice>{{"Dravik 2.0 PostScript", "DKS:"}};
    },
    [](const platform::Root&, std::string_view name) -> void* {
      gSpooler->calls.push_back("open " + std::string(name));
      // The fake itself serves as the printer handle; a null handle is what printFile sees as a
      // printer that cannot be opened.
      return gSpooler->refuseOpen ? nullptr : gSpooler;
    },
    [](void*, std::string_view doc, std::string_view output, std::string_view type) -> uint32_t {
      auto& s = *gSpooler;
      s.calls.push_back("start " + std::string(doc) + " " + std::string(output) + " " + std::string(type));
      // Returning 0 refuses the document. Otherwise the buffer is cleared and the document number,
      // 1 for the first, is returned as the job id.
      if (++s.docs == s.refuseStartOfDoc) return 0;
      s.current.clear();
      return uint32_t(s.docs);
    },
    [](void*, const void* data, uint32_t size, uint32_t* written) {
      auto& s = *gSpooler;
      s.calls.push_back("write " + std::to_string(size));
      ++s.writes;
      // The cancel write still succeeds and is stored; only the next check of the flag by
      // printFile can stop the run.
      if (s.writes == s.cancelAfterWrites) *s.abortFlag = true;
      // A failing write returns before appending and leaves *written unset, so the refused bytes
      // never reach a document.
      if (s.writes == s.failWriteAt) return false;
      s.current.append(static_cast<const char*>(data), size);
      *written = size;
      return true;
    },
    [](void*) {
      gSpooler->calls.push_back("end");
      // Only documents that reach the end hook are kept, so an aborted copy's partial data never
      // appears in documents.
      gSpooler->documents.push_back(gSpooler->current);
      return true;
    },
    [](void*) {
      gSpooler->calls.push_back("abort");
      return true;
    },
    [](void*) {
      gSpooler->calls.push_back("close");
      return true;
    },
};

class PrintRun : public ::testing::Test {
 protected:
  void SetUp() override {
    gSpooler = &spooler;
    spooler.abortFlag = &abort;
  }
  std::string fileOf(size_t size, const std::string& name = "job.ps") {
    const fs::path p = tmp.base() / name;
    std::string data(size, '\0');
    // A repeating pattern of 23 letters, so a dropped, doubled or reordered block changes the data
    // the copies are compared against.
    for (size_t i = 0; i < size; ++i) data[i] = char('A' + i % 23);
    std::ofstream(p, std::ios::binary) << data;
    return p.string();
  }
  PrintResult run(const std::string& path, int copies = 1, const std::string& title = "job.ps") {
    PrintView view;
    view.message = [this](std::string_view t) { messages.emplace_back(t); };
    view.status = [this](std::string_view titleField, std::string_view printer, std::string_view port) {
      // Joined with '|' so a single string shows all three fields and the order they arrive in.
      status = std::string(titleField) + "|" + std::string(printer) + "|" + std::string(port);
    };
    return printFile(tmp.root(), recording, PrintRequest{path, title, {"Dravik 2.0 PostScript", "DKS:"}, copies}, view,
                     abort);
  }
  TempRoot tmp;
  Spooler spooler;
  std::atomic<bool> abort{false};
  std::vector<std::string> messages;
  std::string status;
};

}  // namespace

TEST_F(PrintRun, ABlockSizedFileIsOneWriteThenTheEmptyReadEndsIt) {
  // A size of exactly one block: the first read fills it, the second returns nothing and ends the
  // document without an empty write.
  const std::string path = fileOf(kSendBlockSize);
  EXPECT_EQ(run(path), PrintResult::printed);
  const std::vector<std::string> want = {"open Dravik 2.0 PostScript", "start job.ps DKS: RAW", "write 61440", "end",
                                         "close"};
  EXPECT_EQ(spooler.calls, want);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(status, "job.ps|Dravik 2.0 PostScript|on DKS:");
}

TEST_F(PrintRun, ThreeCopiesAreThreeDocumentsWithTheSameData) {
  const std::string path = fileOf(2 * kSendBlockSize + 17, "page.pcl");
  EXPECT_EQ(run(path, 3, "page.pcl"), PrintResult::printed);
  ASSERT_EQ(spooler.documents.size(), 3u);
  std::ifstream f(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(f)), {});
  for (const auto& d : spooler.documents) EXPECT_EQ(d, data);
  // 2 × 61440 + 17 bytes take three writes per copy (61440, 61440, 17), and three copies make 9.
  EXPECT_EQ(spooler.writes, 9);
}

TEST_F(PrintRun, FailuresAndWhatTheyLeave) {
  struct Case {
    const char* what;
    void (*arrange)(Spooler&);
    int copies;
    bool missingFile;
    PrintResult result;
    std::vector<std::string> messages;
    size_t documents;  // ended documents
    int aborts;
  } cases[] = {
      {"printer cannot be opened",
       [](Spooler& s) { s.refuseOpen = true; },
       1,
       false,
       PrintResult::failed,
       {"Cannot open printer."},
       0,
       0},
      {"file cannot be opened", [](Spooler&) {}, 1, true, PrintResult::failed, {"Cannot open file."}, 0, 0},
      {"document cannot start: that copy is skipped",
       [](Spooler& s) { s.refuseStartOfDoc = 1; },
       2,
       false,
       PrintResult::failed,
       {"Cannot start the document."},
       1,
       0},
      {"write fails half way: the copy is abandoned",
       [](Spooler& s) { s.failWriteAt = 2; },
       2,
       false,
       PrintResult::failed,
       {"Cannot write to printer."},
       1,
       1},
      {"Cancel half way: nothing prints, no further copies",
       [](Spooler& s) { s.cancelAfterWrites = 2; },
       3,
       false,
       PrintResult::cancelled,
       {},
       0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resetting the fake also clears abortFlag, so it is rewired before the case arranges its
    // faults.
    spooler = Spooler{};
    spooler.abortFlag = &abort;
    messages.clear();
    c.arrange(spooler);
    // Three whole blocks, three writes per copy. With failWriteAt = 2 the first copy aborts at
    // write 2, and the second copy's writes 4 to 6 succeed, giving one document and one abort.
    const std::string path = c.missingFile ? (tmp.base() / "missing.ps").string() : fileOf(3 * kSendBlockSize);
    EXPECT_EQ(run(path, c.copies), c.result);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(spooler.documents.size(), c.documents);
    EXPECT_EQ(std::count(spooler.calls.begin(), spooler.calls.end(), "abort"), c.aborts);
    // Every printer opened is closed.
    const auto opened = std::count_if(spooler.calls.begin(), spooler.calls.end(),
                                      [](const std::string& s) { return s.rfind("open", 0) == 0; });
    // A refused open returns a null handle, which is not closed, so one open fewer is matched by a
    // close.
    EXPECT_EQ(std::count(spooler.calls.begin(), spooler.calls.end(), "close"), opened - (spooler.refuseOpen ? 1 : 0));
  }
}

TEST_F(PrintRun, AReadErrorAbandonsTheDocument) {
  // A folder opens for reading but every read fails.
  EXPECT_EQ(run(tmp.base().string()), PrintResult::failed);
  EXPECT_EQ(messages, std::vector<std::string>{"Cannot read from file. Check the file and try again."});
  EXPECT_TRUE(spooler.documents.empty());
  EXPECT_EQ(std::count(spooler.calls.begin(), spooler.calls.end(), "abort"), 1);
}

TEST(StatusTitle, CutTo31Characters) {
  // The 40-character title keeps its first 31 characters, ending at "of".
  EXPECT_EQ(statusTitle("a-rather-long-document-title-of-40-chars"), "a-rather-long-document-title-of");
  EXPECT_EQ(statusTitle("short.ps"), "short.ps");
}
