// The idle-time caching step on a fresh interpreter: it walks the cache
// list across calls, skips the groups whose font is not present, and
// leaves the stacks and the graphics state as it found them.
#include <gtest/gtest.h>

#include "core/dict.h"
#include "job/idle_fonts.h"
#include "job/operator_rows.h"
#include "job/startup.h"

namespace {

int32_t idleInteger(core::Interp& ip, const char* key) {
  core::Object dict = core::dictGet(ip, ip.userdict, "$idleTimeDict");
  return core::dictGet(ip, dict, key).integer();
}

TEST(IdleCaching, StepSkipsMissingFontsAndLeavesNothingBehind) {
  core::Interp ip{job::operatorTable()};
  job::StartOptions options;
  options.vmSize = 4u << 20;
  options.startMessage = false;
  options.device.outputFolder = "";
  ASSERT_TRUE(job::startInterpreter(ip, options));
  ASSERT_TRUE(job::fillIdleTimeDict(ip));
  ip.ostack.push(ip.intObj(7));
  const uint32_t dictDepth = ip.dstack.depth;
  for (int step = 0; step < 3; ++step) {
    job::idleCachingStep(ip);
    // No fonts are loaded: each step passes over one group's five entries
    // and the next step goes on from there.
    EXPECT_EQ(idleInteger(ip, "carrayindex"), 5 * (step + 1));
    EXPECT_EQ(idleInteger(ip, "cstringindex"), 0);
    EXPECT_EQ(ip.ostack.depth, 1u);
    EXPECT_EQ(ip.dstack.depth, dictDepth);
    EXPECT_FALSE(ip.failed());
  }
}

}  // namespace
