// The printer settings that read the page device and page output, on
// printers of three models: engine codes 6, 5 and 3 with default
// resolutions 300 × 300, 600 × 600 and 1200 × 600.
#include <gtest/gtest.h>

#include "device/output_state.h"
#include "output_rig.h"

namespace {

using devtest::OutputRig;

// This is what the interpreter writes when exitserver succeeds; it leads the expected output of
// every job that calls exitserver.
constexpr const char* kExit = "\x1b!exitserver: permanent state may be changed ]%%\n";

struct Model {
  uint32_t minor;
  const char* resolution;  // currentresolution and maxresolution at job start, x first
  const char* frequency;   // setdefaultfrequency with a value out of range
};

// Each resolution string holds the four lines printed by currentresolution and maxresolution, x
// before y.
const Model kModels[] = {
    {3, "300\n300\n300\n300\n", "60.0"},    // engine 6: 60 below 1000 dpi
    {4, "600\n600\n600\n600\n", "85.0"},    // engine 5: always 85
    {5, "1200\n600\n1200\n600\n", "85.0"},  // engine 3 at 1200 across
};

// jobOutput is cleared first so the result holds only this job's standard output.
std::string run(OutputRig& rig, const std::string& job) {
  rig.jobOutput.clear();
  rig.job(job);
  return rig.jobOutput;
}

TEST(PrinterSettings, ResolutionsAndDefaultFrequencyFollowTheModel) {
  for (const Model& m : kModels) {
    SCOPED_TRACE("model 1." + std::to_string(m.minor));
    OutputRig rig({1, m.minor});
    EXPECT_EQ(run(rig, "statusdict begin currentresolution exch = = maxresolution exch = = end"), m.resolution);
    // The job leaves the server loop before setting the out-of-range value 0, and defaultfrequency
    // then prints the model's fallback.
    EXPECT_EQ(run(rig, "serverdict begin 0 exitserver statusdict begin 0 setdefaultfrequency defaultfrequency ="),
              std::string(kExit) + m.frequency + "\n");
  }
  // At 300 dpi the 1200 dpi model's engine takes the 60 line screen.
  OutputRig rig({1, 5});
  // After switching to 300 × 300, model 1.5 reports 60.0 instead of its 85.0.
  EXPECT_EQ(run(rig,
                "serverdict begin 0 exitserver 300 300 setresolution statusdict begin "
                "currentresolution exch = = 0 setdefaultfrequency defaultfrequency ="),
            std::string(kExit) + "300\n300\n60.0\n");
}

TEST(PrinterSettings, PrinterStatusFollowsThePaperType) {
  for (const Model& m : kModels) {
    SCOPED_TRACE("model 1." + std::to_string(m.minor));
    OutputRig rig({1, m.minor});
    // All three models expect the same four values, so the status depends only on the paper type.
    EXPECT_EQ(run(rig,
                  "statusdict begin printerstatus = a4 printerstatus = legal printerstatus = "
                  "b5 printerstatus = end"),
              "8\n2\n24\n18\n");
  }
}

TEST(PrinterSettings, PageCoverageCountsTheBlackOfTheRaster) {
  for (const Model& m : kModels) {
    SCOPED_TRACE("model 1." + std::to_string(m.minor));
    OutputRig rig({1, m.minor});
    // Before drawing, coverage is 0.0; a black square far larger than the page, clipped to it,
    // gives 100.0.
    EXPECT_EQ(run(rig,
                  "statusdict begin pagecoverage = "
                  "initclip clippath 1 setgray fill 0 setgray "
                  "-1000 -1000 moveto 10000 0 rlineto 0 10000 rlineto -10000 0 rlineto closepath fill "
                  "pagecoverage = end"),
              "0.0\n100.0\n");
  }
}

TEST(PrinterSettings, PaperTrayReachesThePageOutput) {
  struct Case {
    int operand, trayState;
  };
  // Operands 1 to 4 give trayState 0 to 3, and -2 gives 4. The values 0 and 7 give 0 even though
  // the rig is reused and the earlier case left 4.
  const Case cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {-2, 4}, {0, 0}, {7, 0}};
  for (const Model& m : kModels) {
    OutputRig rig({1, m.minor});
    for (const Case& c : cases) {
      SCOPED_TRACE("model 1." + std::to_string(m.minor) + ", " + std::to_string(c.operand) + " setpapertray");
      rig.job("statusdict begin " + std::to_string(c.operand) + " setpapertray end");
      EXPECT_EQ(rig.output().trayState, c.trayState);
    }
  }
}

}  // namespace
