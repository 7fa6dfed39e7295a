// The idle-time caching step on a fresh interpreter: it walks the cache
// list from the start on every call, skips the groups whose font is not
// present, and leaves the stacks and the graphics state as it found them.
#include <gtest/gtest.h>

#include "core/dict.h"
#include "job/idle_fonts.h"
#include "job/startup.h"

namespace {

int32_t idleInteger(core::Interp& ip, const char* key) {
  core::Object dict = core::dictGet(ip, ip.userdict, "$idleTimeDict");
  return core::dictGet(ip, dict, key).integer();
}

TEST(IdleCaching, StepSkipsMissingFontsAndLeavesNothingBehind) {
  core::Interp ip;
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
    // No fonts are loaded: the first group's font is missing, so its five
    // entries are passed over, and the next step starts again from 0.
    EXPECT_EQ(idleInteger(ip, "carrayindex"), 5);
    EXPECT_EQ(idleInteger(ip, "cstringindex"), 1);
    EXPECT_EQ(ip.ostack.depth, 1u);
    EXPECT_EQ(ip.dstack.depth, dictDepth);
    EXPECT_FALSE(ip.failed());
  }
}

}  // namespace
