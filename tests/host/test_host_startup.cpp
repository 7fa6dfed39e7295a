// Start-up of the background host: the installation checks with their boxes,
// one host per root, the icon, and the window's commands.
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_program.h"
#include "host/startup_checks.h"
#include "platform/icon.h"
#include "platform/msgbox.h"
#include "platform/provision.h"
#include "platform/registry.h"
#include "tests/e2e/page_pixels.h"
#include "tests/host/host_run.h"

namespace {

using hosttest::HostRoot;

TEST(HostStartup, AcceptsTheInstalledModelsAndHardwareOnly) {
  struct Pair {
    uint32_t a, b;
    bool ok;
  };
  for (Pair p : {Pair{1, 1, true},
                 {1, 5, true},
                 {1, 9, true},
                 {2, 3, true},
                 {2, 7, true},
                 {1, 6, false},
                 {1, 0, false},
                 {2, 4, false},
                 {3, 3, false}})
    EXPECT_EQ(host::modelAccepted(p.a, p.b), p.ok) << p.a << "." << p.b;
  for (Pair p : {Pair{10, 0x140, true},
                 {15, 0x100, true},
                 {12, 0x280, true},
                 {13, 0x140, false},
                 {10, 0x200, false},
                 {9, 0x180, false}})
    EXPECT_EQ(host::hardwareAccepted(p.a, p.b), p.ok) << p.a << " " << p.b;
}

// Each broken installation ends the start with its box, before any job.
TEST(HostStartup, BrokenInstallationsEndWithTheirBox) {
  struct Case {
    const char* key;
    const char* value;
    uint32_t data;     // set to this, or deleted when 0
    const char* text;  // start of the box's text
  } cases[] = {
      {platform::kInterpreterKey.data(), "FBSize", 0, "If you have just installed a printer"},
      {platform::kInterpreterKey.data(), "PCMinor", 8, "This version of Dravik 2.0 is not compatible"},
      {platform::kDriverKey.data(), "IRQ", 9, "The Dravik Interpreter has failed to determine the IRQ"},
      {platform::kDriverKey.data(), "IOBaseAddr", 0x300, "The Dravik Interpreter has failed to determine the IRQ"},
  };
  for (const Case& c : cases) {
    HostRoot r;
    std::string error;
    ASSERT_TRUE(platform::ensureProvisioned(r.root(), &error)) << error;
    platform::Registry reg = platform::Registry::forRoot(r.root());
    platform::RegKey key;
    ASSERT_EQ(reg.openKey(c.key, key), platform::RegResult::ok);
    if (c.data)
      reg.setDword(key, c.value, c.data);
    else
      reg.deleteValue(key, c.value);
    const hosttest::Run run = r.qvox32({"--host"});
    EXPECT_NE(run.status, 0) << c.value;
    EXPECT_FALSE(r.hostRunning());
    const auto boxes = platform::readMessageLog(r.root());
    // A missing registry value is also named in a warning before the box.
    ASSERT_EQ(boxes.size(), c.data ? 1u : 2u) << c.value;
    if (!c.data) {
      EXPECT_NE(boxes[0].text.find(std::string("missing: ") + c.value), std::string::npos) << boxes[0].text;
    }
    EXPECT_EQ(boxes.back().caption, host::kStartCaption);
    EXPECT_EQ(boxes.back().text.rfind(c.text, 0), 0u) << boxes.back().text;
  }
}

// A registry that cannot be parsed stops nothing: the host starts as installed, its values
// at their defaults, says so, and prints.
TEST(HostStartup, ADamagedRegistryIsReportedAndTheHostPrints) {
  HostRoot r;
  std::string error;
  ASSERT_TRUE(platform::ensureProvisioned(r.root(), &error)) << error;
  r.file("root/system.reg", std::string("REGEDIT4\n\0\xff[[[\n", 15));
  const std::string job =
      r.file("triangle.ps", "%!\n72 72 moveto 100 0 rlineto 0 100 rlineto closepath fill showpage\n");
  const hosttest::Run feed = r.qvctl({"feed", "--out", r.dir() + "/pages", "--format", "pbm", job});
  EXPECT_EQ(feed.status, 0) << feed.out << feed.err;
  EXPECT_NE(feed.err.find("the registry cannot be read"), std::string::npos) << feed.err;
  EXPECT_NE(feed.out.find("1 page"), std::string::npos) << feed.out;
  // The page holds the job's triangle: half a square of 100 points, at the model's 300 dpi.
  std::vector<std::filesystem::path> pages;
  for (const auto& e : std::filesystem::directory_iterator(r.dir() + "/pages")) pages.push_back(e.path());
  ASSERT_EQ(pages.size(), 1u);
  const qvtest::Page page = qvtest::readPbm(pages[0].string());
  const double area = (100.0 / 72 * 300) * (100.0 / 72 * 300) / 2;
  EXPECT_NEAR(page.count(), area, area * 0.05);
  const auto boxes = platform::readMessageLog(r.root());
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes[0].text.find("is damaged"), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("fall back to their defaults: VM = 16777216"), std::string::npos) << boxes[0].text;
}

TEST(HostStartup, OneHostPerRootWithItsIconAndCommands) {
  HostRoot r;
  const std::string job = r.file("a.ps", "%!\n(one) print\n");
  hosttest::Run feed = r.qvctl({"feed", "--wait", "50", job});
  ASSERT_EQ(feed.status, 0) << feed.out << feed.err;
  const long pid = r.hostPid();
  ASSERT_GT(pid, 0);

  // A second start finds the window and ends at once; the first goes on.
  const hosttest::Run second = r.qvox32({"--host"});
  EXPECT_EQ(second.status, 0);
  EXPECT_TRUE(r.hostRunning());
  EXPECT_EQ(r.hostPid(), pid);

  bool alive = false;
  auto icon = platform::readIconState(r.root(), &alive);
  ASSERT_TRUE(icon);
  EXPECT_TRUE(alive);
  EXPECT_EQ(icon->icon, host::kIdleIcon);
  EXPECT_EQ(icon->tip, host::kIdleTip);

  // "What is this?", then "Exit QVOX" answered by default (Cancel): it runs on.
  // Close (1000) ends it and takes the icon away.
  for (const char* command : {"40011", "40012"})
    EXPECT_EQ(r.qvctl({"post", "QVOX32", "WM_COMMAND", command}).status, 0);
  for (int i = 0; i < 200 && platform::readMessageLog(r.root()).size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  const auto boxes = platform::readMessageLog(r.root());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, host::kMenuCaption);
  EXPECT_EQ(boxes[0].text.rfind("This is the QVOX icon.", 0), 0u);
  EXPECT_EQ(boxes[1].text, "Do you want to terminate QVOX?");
  EXPECT_EQ(boxes[1].answer, "cancel");
  EXPECT_TRUE(r.hostRunning());
  EXPECT_EQ(r.qvctl({"post", "QVOX32", "WM_COMMAND", "1000"}).status, 0);
  EXPECT_TRUE(r.waitHostGone());
  EXPECT_FALSE(platform::readIconState(r.root()));
}

}  // namespace
