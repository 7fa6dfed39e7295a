// Page output against the simulated printer: every family and model, the
// resolution modes, copies, the printer's faults and the user's answers.
#include <gtest/gtest.h>

#include "device/output.h"
#include "device/page_device.h"
#include "device/printer_status.h"
#include "output_rig.h"

namespace {

using devtest::OutputRig;
using devtest::RigOptions;

// A filled one-inch square at the origin, so every page carries some black.
const std::string kSquare = "0 0 moveto 72 0 rlineto 0 72 rlineto -72 0 rlineto closepath fill ";
const std::string kPage = kSquare + "showpage\n";

// Expected file names for n pages: pages(2) gives {"page-0001.png","page-0002.png"}, and zero
// gives an empty list.
std::vector<std::string> pages(int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%04d.png", i);
    v.push_back(name);
  }
  return v;
}

// The texts of the message boxes shown, with their answers.
std::vector<std::string> asked(const OutputRig& rig) {
  std::vector<std::string> v;
  // Only the first 25 characters of each text are kept, joined to the answer by "|", which is why
  // the expected strings stop mid-word.
  for (const auto& b : rig.boxes()) v.push_back(b.text.substr(0, 25) + "|" + b.answer);
  return v;
}

TEST(PageOutput, StartSequenceOfEveryFamilyAndModel) {
  struct Case {
    uint32_t major, minor;
    std::vector<std::string> sequence;  // engine events in order
  };
  // Each sequence is only a subsequence of the engine events: inOrder allows any other events
  // between the listed ones.
  const Case cases[] = {
      {1, 1, {"printer 1.1", "page block accepted", "cmd 1 ", "cmd 37", "cmd 81", "transfer", "page 1 800x300"}},
      {1, 2, {"printer 1.2", "cmd 37", "page block accepted", "cmd 37", "transfer", "page 1 800x300"}},
      {1, 3, {"printer 1.3", "page block accepted", "cmd 82", "param 157 8", "transfer", "page 1 300x300"}},
      {1,
       4,
       {"printer 1.4", "display 32 READY", "display 4 PROCESSING", "page block accepted", "cmd 19", "cmd 22", "cmd 21",
        "cmd 52", "display 4 ON LINE", "transfer", "page 1 600x600"}},
      {1, 5, {"printer 1.5", "page block accepted", "cmd 11", "cmd 76", "cmd 81", "transfer", "page 1 1200x600"}},
      {1,
       9,
       {"printer 1.9", "page block accepted", "cmd 76", "param 157 8", "cmd 11 -> 0x08", "param 167", "transfer",
        "page 1 1000x400"}},
      {2,
       3,
       {"printer 2.3", "page block accepted", "lpt code 0x1b", "lpt code 0x48", "lpt code 0x0c", "transfer",
        "page 1 800x300"}},
      {2, 7, {"printer 2.7", "page block accepted", "lpt code 0x0c", "transfer", "page 1 800x300"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    OutputRig rig({c.major, c.minor});
    const device::PrinterModel& m = device::deviceOf(rig.ip())->model;
    // The job asks for the model's own default resolution, so the expected "page 1 WxH" event
    // names that resolution.
    rig.job(std::to_string(m.defaultResolution.x) + " " + std::to_string(m.defaultResolution.y) + " setresolution " +
            kPage);
    EXPECT_EQ(rig.files(), pages(1)) << rig.jobOutput;
    std::string why;
    EXPECT_TRUE(devtest::inOrder(rig.events(), c.sequence, &why)) << why;
  }
}

TEST(PageOutput, ModelOneSwitchesTheEngineModeBetweenPages) {
  OutputRig rig({1, 1});
  rig.job("800 300 setresolution " + kPage + "300 300 setresolution " + kPage);
  rig.job(kPage);  // back at the model's default, 800 × 300
  EXPECT_EQ(rig.files(), pages(3)) << rig.jobOutput;
  std::string why;
  EXPECT_TRUE(devtest::inOrder(
      rig.events(),
      {"page 1 800x300", "mode 300", "transfer", "page 2 300x300", "mode high", "transfer", "page 3 800x300"}, &why))
      << why;
  // The first page needed no switch: the engine starts in the fine mode.
  const auto ev = rig.events();
  // These are the positions of the first event starting with "mode" and of the one starting with
  // "page 1"; the mode event coming later shows that no switch was made before the first page.
  const auto first = std::find_if(ev.begin(), ev.end(), [](const std::string& e) { return e.find("mode") == 0; });
  const auto page1 = std::find_if(ev.begin(), ev.end(), [](const std::string& e) { return e.find("page 1") == 0; });
  EXPECT_GT(first - ev.begin(), page1 - ev.begin());
}

TEST(PageOutput, CopiesPrintTheSameBitmapOncePerCopy) {
  OutputRig rig({1, 3});
  // One showpage with #copies 3 must produce three files and three engine pages.
  rig.job("/#copies 3 def " + kPage);
  EXPECT_EQ(rig.files(), pages(3));
  EXPECT_EQ(rig.engine().pagesPrinted(), 3);
}

TEST(PageOutput, PrinterFaultsAskTheUser) {
  struct Case {
    const char* name;
    uint32_t major, minor;
    std::string faults, answers;
    std::vector<std::string> boxes;  // text starts and answers
    int printed;
  };
  // The faults configure the simulated printer, the answers script the message boxes, and printed
  // is the page count after the first job. The time-out cases on model 1.4 differ by one: 5
  // time-outs ask the user, while 4 ask nothing and still print.
  const Case cases[] = {
      {"paper out, retry", 1, 3, "PaperOut=1", "retry", {"The printer is out of pap|retry"}, 1},
      {"paper out, cancel", 1, 3, "PaperOut=1", "cancel", {"The printer is out of pap|cancel"}, 0},
      {"cover open (model 3)", 1, 3, "CoverOpen=1", "retry", {"The top cover is open. Cl|retry"}, 1},
      {"paper jam", 1, 1, "PaperJam=1", "retry", {"Paper jam. Remove the jam|retry"}, 1},
      {"toner out", 1, 2, "TonerOut=1", "retry", {"The printer is out of ton|retry"}, 1},
      {"paper out, type 5", 1, 4, "PaperOut=1", "retry", {"The printer is out of pap|retry"}, 1},
      {"paper jam, type 5", 1, 4, "PaperJam=1", "retry", {"Paper feed error. Check t|retry"}, 1},
      {"paper out, family 2", 2, 5, "PaperOut=1", "retry", {"The printer is out of pap|retry"}, 1},
      // Every read of the parallel status is a check: the paper check reads it first.
      {"cover open, family 2", 2, 5, "CoverOpen=2", "cancel", {"The printer is off line. |cancel"}, 0},
      {"failed transfer, again", 1, 3, "FailedTransfer=1", "retry", {"The page was not printed |retry"}, 1},
      {"failed transfer, given up", 1, 3, "FailedTransfer=1", "cancel", {"The page was not printed |cancel"}, 0},
      {"command time-out, type 1", 1, 1, "CommandTimeout=2", "retry", {"The printer does not answ|retry"}, 1},
      {"command time-out, type 5", 1, 4, "CommandTimeout=5", "retry", {"The printer does not answ|retry"}, 1},
      {"short time-out, type 5", 1, 4, "CommandTimeout=4", "", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The options are passed positionally as major, minor, faults, engine (empty here) and
    // answers.
    OutputRig rig({c.major, c.minor, c.faults, "", c.answers});
    rig.job(kPage);
    EXPECT_EQ(asked(rig), c.boxes);
    EXPECT_EQ(rig.engine().pagesPrinted(), c.printed);
    EXPECT_EQ(rig.files(), pages(c.printed));
    // The next job prints whatever happened to this one.
    rig.job(kPage);
    // pagesPrinted counts over all of the rig's jobs, so the second job adds exactly one.
    EXPECT_EQ(rig.engine().pagesPrinted(), c.printed + 1);
  }
}

TEST(PageOutput, CancelledPageEndsTheJobsPrintingButNotTheNextJob) {
  OutputRig rig({1, 3, "PaperOut=1", "", "cancel"});
  // The first page of this two-page job is cancelled, and neither page reaches the engine.
  rig.job(kPage + kPage);
  EXPECT_EQ(rig.engine().pagesPrinted(), 0);
  rig.job(kPage);
  // The single file comes from the following job, so the cancel did not carry over.
  EXPECT_EQ(rig.files(), pages(1));
}

TEST(PageOutput, StateWordsThatMakeNoSenseAreIgnored) {
  OutputRig rig({1, 3});
  // State words are fed in as if posted by the driver while no page is in transit; they must
  // neither show boxes nor stop the next job.
  for (uint32_t word : {0u, 3u, 0x10u, 0xFFFFFFFFu, 4u}) device::frameBufferMessage(rig.ip(), word);
  rig.job(kPage);
  device::frameBufferMessage(rig.ip(), 2);  // a failure for no page in transit
  device::frameBufferMessage(rig.ip(), 4);
  rig.job(kPage);
  EXPECT_EQ(rig.files(), pages(2));
  EXPECT_EQ(asked(rig), std::vector<std::string>{});
}

TEST(PageOutput, PageTooBigCancelledPrintsNoFurtherPage) {
  OutputRig rig({1, 3, "", "", "cancel"});
  // The scripted cancel makes the question return false.
  EXPECT_FALSE(device::askPageTooBig(rig.ip(), 9000000));
  rig.job(kPage);  // a new job prints again
  EXPECT_EQ(rig.files(), pages(1));
  EXPECT_FALSE(device::askPageTooBig(rig.ip(), 9000000));
  // After the second cancel, printing a page writes no new file, so the list still holds the
  // earlier job's page only.
  device::printPage(rig.ip(), 1);
  EXPECT_EQ(rig.files(), pages(1));
}

TEST(PageOutput, ModelsAndTheirResolutionRule) {
  device::ModelInfo m;
  // Unknown family and model pairs are rejected: 1.6, 2.4 and 3.1.
  EXPECT_FALSE(device::modelSetup(1, 6, &m));
  EXPECT_FALSE(device::modelSetup(2, 4, &m));
  EXPECT_FALSE(device::modelSetup(3, 1, &m));
  struct Case {
    uint32_t major, minor;
    int engine, type;
    device::Resolution want, got;
  };
  // want is the requested resolution and got is what the model's rule returns; for example, model
  // 1.1 turns 600 × 600 into 800 × 300 and 600 × 200 into 300 × 300.
  const Case cases[] = {
      {1, 1, 1, 1, {400, 400}, {400, 400}}, {1, 1, 1, 1, {600, 600}, {800, 300}},  {1, 1, 1, 1, {600, 200}, {300, 300}},
      {1, 3, 6, 1, {800, 300}, {300, 300}}, {1, 4, 5, 5, {1200, 600}, {600, 600}}, {1, 5, 3, 1, {600, 300}, {300, 300}},
      {1, 9, 7, 1, {800, 300}, {800, 300}}, {2, 6, 1, 3, {400, 400}, {800, 300}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(device::modelSetup(c.major, c.minor, &m));
    EXPECT_EQ(m.engineCode, c.engine);
    EXPECT_EQ(m.printerType, c.type);
    EXPECT_EQ(device::applyModelRule(m.resolutions, c.want), c.got) << c.major << "." << c.minor;
  }
}

TEST(PaperHandling, AutomaticTrayFindsThePaper) {
  // Tray 0 letter, tray 1 A4.
  OutputRig rig({1, 4});
  device::Output& o = rig.output();
  // trayState 4 is the automatic setting; paperCheck resolves it to the tray that holds the paper.
  // Paper code 2 is found in tray 1, and code 0 in tray 0.
  o.page.trayState = 4;
  EXPECT_EQ(device::paperCheck(rig.ip(), 2, 2), 2);
  EXPECT_EQ(o.page.trayState, 1);
  o.page.trayState = 4;
  EXPECT_EQ(device::paperCheck(rig.ip(), 0, 0), 0);
  EXPECT_EQ(o.page.trayState, 0);
  EXPECT_EQ(device::trayPaper(rig.ip(), 1), 2);
}

TEST(PaperHandling, MissingPaperIsAskedFor) {
  // The engine lines load letter into trays 0 and 1 and leave tray 3 empty, so legal paper (code
  // 6) is in no tray; the answers are retry then cancel.
  OutputRig rig({1, 5, "", "Tray0=letter\nTray1=letter\nTray3=none", "retry,cancel"});
  device::Output& o = rig.output();
  o.page.trayState = 4;
  EXPECT_EQ(device::paperCheck(rig.ip(), 6, 6), 6);  // legal: asked twice, then cancelled
  // The cancel on the second question marks the job as aborted.
  EXPECT_TRUE(device::jobAborted(rig.ip()));
  EXPECT_EQ(asked(rig),
            (std::vector<std::string>{"No tray holds Legal paper|retry", "No tray holds Legal paper|cancel"}));
}

}  // namespace
