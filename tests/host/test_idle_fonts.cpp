// Idle time of the background host: between jobs it fills the character
// cache with the glyphs of the idle font list (setidlefonts).
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/host/host_run.h"

namespace {

using hosttest::HostRoot;

// A Type 3 Courier that lasts (defined after exitserver), and an idle font
// list of one group: font 0 (Courier) at 10 x 10, no turn, the 26 lower-case
// letters. The job reports the glyph count of the cache.
const std::string kSetUp = R"(serverdict begin 0 exitserver
/Courier 9 dict dup begin
/FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 1000 1000] def
/Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for
/BuildChar { pop pop 600 0 0 0 500 500 setcachedevice 0 0 moveto 500 0 lineto 0 500 lineto fill } def
end definefont pop
statusdict begin mark 0 100 100 0 26 setidlefonts end
(glyphs ) print cachestatus pop pop 5 1 roll 4 { pop } repeat =
)";

// The count after "glyphs " in what a job wrote, -1 when it is missing.
int glyphs(const std::string& out) {
  const size_t at = out.find("glyphs ");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 7);
}

TEST(IdleFonts, IdleTimeCachesTheGlyphsOfTheList) {
  HostRoot r;
  const std::string setUp = r.file("setup.ps", kSetUp);
  const std::string probe = r.file("probe.ps", "(glyphs ) print cachestatus pop pop 5 1 roll 4 { pop } repeat =\n");
  const hosttest::Run first = r.qvctl({"feed", setUp});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const int before = glyphs(first.out);
  ASSERT_GE(before, 0) << first.out;
  // The host caches while it waits; a later job finds the 26 glyphs there.
  int after = before;
  for (int tries = 0; tries < 20 && after < before + 26; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const hosttest::Run probed = r.qvctl({"feed", probe});
    ASSERT_EQ(probed.status, 0) << probed.out << probed.err;
    after = glyphs(probed.out);
    ASSERT_GE(after, 0) << probed.out;
  }
  EXPECT_EQ(after, before + 26);
}

}  // namespace
