// The monitor library's entries called directly, as the spooler calls them, with a stand-in
// host that keeps every byte it receives. The monitor's state belongs to the process, so the
// tests of this file share one root; each leaves its ports closed.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "monitor/monitor_status.h"
#include "platform/ini.h"
#include "platform/monitor_interface.h"
#include "platform/msgbox.h"
#include "platform/provision.h"
#include "platform/registry.h"
#include "tests/monitor/spool_run.h"

namespace api = platform::monitor_api;

namespace {

// The library is loaded once per process, and every test calls its entries through table_. The
// root and the table are static so they outlive each test object.
class MonitorEntries : public ::testing::Test {
 protected:
  // The order matters: the fake host and the environment are set before dlopen and initialisation,
  // so the library sees this root and the short line-feed wait from its first call.
  static void SetUpTestSuite() {
    root_ = new spooltest::SpoolRoot;
    root_->useFakeHost();
    ::setenv("QV_ROOT", root_->root().dir.c_str(), 1);
    ::setenv("QV_MONITOR_LF_WAIT_MS", "50", 1);
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here instead of in a
    // later test. RTLD_LOCAL keeps the library's symbols out of the global namespace.
    void* lib = ::dlopen(spooltest::bin("libqvspool.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto init = reinterpret_cast<api::InitializeMonitorExFn>(::dlsym(lib, api::kInitializeMonitorExName));
    ASSERT_NE(init, nullptr);
    // The initialiser receives an empty name and fills table_ with the entry points.
    ASSERT_TRUE(init("", &table_));
  }
  // Only the root is released; the library stays loaded until the process ends.
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  // A test is skipped when the suite setup never made the root. The die-after variable is cleared
  // in case a test left it set. fake.log and fake.bytes are removed so fakeLog and fakeBytes show
  // only this test's traffic.
  void SetUp() override {
    if (!root_) GTEST_SKIP();
    ::unsetenv("FAKE_HOST_DIE_AFTER");
    root_->useFakeHost();
    std::filesystem::remove(root().dir / "run" / "fake.log");
    std::filesystem::remove(root().dir / "run" / "fake.bytes");
  }
  // Waiting here means the next test starts with no host still running on the shared root.
  void TearDown() override { ASSERT_TRUE(root_->waitNoProcesses()) << "a process works on the root after the test"; }

  static const platform::Root& root() { return root_->root(); }

  // The text of the last box the monitor showed, "" when none since `count` boxes.
  static std::string boxSince(size_t count) {
    // The whole log is read on every call. The last entry counts only if the log grew past the
    // count taken before the action.
    auto log = platform::readMessageLog(root());
    return log.size() > count ? log.back().text : "";
  }
  static size_t boxes() { return platform::readMessageLog(root()).size(); }

  // One document: every byte written with WritePort (counting the calls that took only part).
  static bool print(api::Handle port, const std::string& data, uint32_t job, int* partial = nullptr) {
    if (!table_.startDocPort(port, "printer", job, 1, nullptr)) return false;
    size_t at = 0;
    bool ok = true;
    for (int spins = 0; at < data.size() && spins < 1000000; ++spins) {
      uint32_t written = 0;
      const uint32_t want = uint32_t(std::min<size_t>(data.size() - at, 200000));
      if (!table_.writePort(port, reinterpret_cast<const uint8_t*>(data.data()) + at, want, &written)) {
        ok = false;
        break;
      }
      if (partial && written > 0 && written < want) ++*partial;
      if (written == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      at += written;
    }
    return table_.endDocPort(port) && ok;
  }

  // The count includes ".", ".." and the directory's own descriptor, so only the difference
  // between two calls means anything.
  static size_t openFds() {
    size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
      while (::readdir(d)) ++n;
      ::closedir(d);
    }
    return n;
  }

  static spooltest::SpoolRoot* root_;
  static api::MonitorTable table_;
};

spooltest::SpoolRoot* MonitorEntries::root_ = nullptr;
api::MonitorTable MonitorEntries::table_{};

// Level 3 is rejected. A sizing call with no buffer fails with ERROR_INSUFFICIENT_BUFFER and
// reports `needed`, and a buffer one byte short fails too. The records are copied out with memcpy
// and not cast in place, because the byte buffer gives no alignment.
TEST_F(MonitorEntries, EnumPortsAtBothLevels) {
  uint32_t needed = 0, returned = 0;
  EXPECT_FALSE(table_.enumPorts(nullptr, 3, nullptr, 0, &needed, &returned));
  EXPECT_EQ(table_.getLastError(), api::ERROR_INVALID_LEVEL);
  for (uint32_t level : {1u, 2u}) {
    EXPECT_FALSE(table_.enumPorts(nullptr, level, nullptr, 0, &needed, &returned));
    EXPECT_EQ(table_.getLastError(), api::ERROR_INSUFFICIENT_BUFFER);
    ASSERT_GT(needed, 0u);
    std::vector<uint8_t> small(needed - 1);
    EXPECT_FALSE(table_.enumPorts(nullptr, level, small.data(), needed - 1, &needed, &returned));
    std::vector<uint8_t> buf(needed);
    ASSERT_TRUE(table_.enumPorts(nullptr, level, buf.data(), needed, &needed, &returned));
    ASSERT_EQ(returned, 2u);
    if (level == 1) {
      api::PortInfo1 a, b;
      std::memcpy(&a, buf.data(), sizeof a);
      std::memcpy(&b, buf.data() + sizeof a, sizeof b);
      EXPECT_STREQ(a.name, "DKS:");
      EXPECT_STREQ(b.name, "DKCL:");
    } else {
      api::PortInfo2 a, b;
      std::memcpy(&a, buf.data(), sizeof a);
      std::memcpy(&b, buf.data() + sizeof a, sizeof b);
      EXPECT_STREQ(a.portName, "DKS:");
      EXPECT_STREQ(a.description, "Dravik PostScript Port");
      EXPECT_STREQ(a.monitorName, "Local Port");
      EXPECT_EQ(a.portType, api::PORT_TYPE_WRITE | api::PORT_TYPE_READ);
      EXPECT_STREQ(b.portName, "DKCL:");
      EXPECT_STREQ(b.description, "Dravik PCL Port");
      // The strings lie inside the caller's buffer, after the records.
      EXPECT_GE(reinterpret_cast<uint8_t*>(b.description), buf.data() + 2 * sizeof a);
      EXPECT_LT(reinterpret_cast<uint8_t*>(a.portName), buf.data() + buf.size());
    }
  }
}

// Port names match in any case, with or without the trailing colon. Each name that is not found,
// the empty one included, shows the invalid-port box.
TEST_F(MonitorEntries, PortNamesAreFoundWithOrWithoutColon) {
  struct Case {
    const char* name;
    bool found;
  };
  for (const Case& c : {Case{"DKS:", true}, Case{"dks", true}, Case{"DkCl", true}, Case{"dkcl:", true},
                        Case{"LPT1:", false}, Case{"DKP:", false}, Case{"", false}}) {
    SCOPED_TRACE(c.name);
    const size_t before = boxes();
    api::Handle h = nullptr;
    ASSERT_EQ(table_.openPort(c.name, &h), c.found);
    if (c.found) {
      EXPECT_TRUE(table_.closePort(h));
    } else {
      EXPECT_EQ(boxSince(before), "OpenPort: invalid port passed from the spooler subsystem.");
    }
  }
}

// AddPort answers with a box, and DeletePort simply fails. ReadPort succeeds but reports 0 bytes,
// overwriting the 7 placed in `got`.
TEST_F(MonitorEntries, UnsupportedEntries) {
  const size_t before = boxes();
  EXPECT_FALSE(table_.addPort(nullptr, nullptr, "Dravik"));
  EXPECT_EQ(boxSince(before), "The Dravik 2.0 Port Monitor can only support one Dravik port, DKP:.");
  EXPECT_FALSE(table_.deletePort(nullptr, nullptr, "DKS:"));
  EXPECT_EQ(table_.openPortEx, nullptr);
  api::Handle h = nullptr;
  ASSERT_TRUE(table_.openPort("DKS:", &h));
  uint32_t got = 7;
  uint8_t buf[4];
  EXPECT_TRUE(table_.readPort(h, buf, sizeof buf, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(table_.setPortTimeouts(h, nullptr, 0));
  EXPECT_FALSE(table_.getPrinterDataFromPort(h, 0, nullptr, nullptr, 0, nullptr, 0, &got));
  EXPECT_TRUE(table_.closePort(h));
}

// The dialog is scripted: `answers` are consumed in order. PCMajor 1 asks only for VM in kilobytes
// and then ok or cancel. PCMajor 2 asks for a port first ("lpt", a digit, ok or cancel). The
// registry keeps VM in bytes. Each case starts from the previous case's VM, so a refused or
// cancelled entry leaves 1024 or 2048 in place. Values below 512, zero, non-numbers and 99999999
// are refused.
TEST_F(MonitorEntries, ConfigurationDialogAnswers) {
  platform::Registry reg = platform::Registry::forRoot(root());
  platform::RegKey key;
  ASSERT_EQ(reg.openKey(platform::kInterpreterKey, key), platform::RegResult::ok);
  struct Case {
    std::vector<std::string> answers;
    uint32_t major;
    uint32_t vmKb;        // VM afterwards
    std::string box;      // the last box, "" for none
    std::string stdPort;  // StdPort afterwards, "" when not asked
  };
  const Case cases[] = {
      {{"512", "ok"}, 1, 512, "", ""},
      {{"511", "ok"}, 1, 512, "You must enter a value greater than or equal to 512.", ""},
      {{"1024", "ok"}, 1, 1024, "", ""},
      {{"12x", "ok"}, 1, 1024, "The number you have specified is invalid.", ""},
      {{"0", "ok"}, 1, 1024, "The number you have specified is invalid.", ""},
      {{"99999999", "ok"}, 1, 1024, "The number you have specified is invalid.", ""},
      {{"4096", "cancel"}, 1, 1024, "", ""},
      {{"lpt", "3", "ok", "2048", "ok"}, 2, 2048, "", "LPT3"},
      {{"lpt", "2", "cancel", "ok"}, 2, 2048, "", "LPT3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers.front() + " " + c.answers.back());
    ASSERT_EQ(reg.setDword(key, "PCMajor", c.major), platform::RegResult::ok);
    const size_t before = boxes();
    api::DialogParent parent;
    parent.answers = c.answers;
    parent.out = nullptr;
    EXPECT_TRUE(table_.configurePort(nullptr, &parent, "DKS:"));
    EXPECT_EQ(reg.readDword(key, "VM"), c.vmKb * 1024);
    EXPECT_EQ(boxSince(before), c.box);
    if (!c.stdPort.empty()) {
      // The chosen port lands in QVDRV.INI under [Direct] as StdPort. Cancelling the port step in
      // the last case keeps "LPT3".
      EXPECT_EQ(platform::Profile(root()).getString("QVDRV.INI", "Direct", "StdPort"), c.stdPort);
    }
  }
  ASSERT_EQ(reg.setDword(key, "PCMajor", 1), platform::RegResult::ok);
  // With the VM value deleted, the dialog cannot read its data and configurePort fails. Afterwards
  // VM is restored to 24 MiB for the tests that follow.
  ASSERT_EQ(reg.deleteValue(key, "VM"), platform::RegResult::ok);
  const size_t before = boxes();
  api::DialogParent parent;
  parent.answers = {"1024", "ok"};
  parent.out = nullptr;
  EXPECT_FALSE(table_.configurePort(nullptr, &parent, "DKS:"));
  EXPECT_EQ(boxSince(before), "ConfigurePort: Cannot read registry data.");
  ASSERT_EQ(reg.setDword(key, "VM", 24u << 20), platform::RegResult::ok);
}

TEST_F(MonitorEntries, LargeDocumentPassesTheRingInPieces) {
  // Twenty MiB of seeded random bytes makes the run repeatable, and any dropped or reordered byte
  // shows in the comparison.
  std::string data(20u << 20, '\0');
  std::mt19937 rng(7);
  for (char& c : data) c = char(rng());
  api::Handle ps = nullptr;
  ASSERT_TRUE(table_.openPort("DKS:", &ps));
  int partial = 0;
  ASSERT_TRUE(print(ps, data, 41, &partial));
  EXPECT_GT(partial, 0);  // the ring took less than asked
  auto status = monitor::readMonitorStatus(root());
  ASSERT_TRUE(status);
  EXPECT_NE(status->lastResult.find("20971520 bytes written, 20971520 delivered"), std::string::npos)
      << status->lastResult;
  EXPECT_TRUE(table_.closePort(ps));
  ASSERT_TRUE(root_->waitNoProcesses());
  const std::string got = root_->fakeBytes();
  // The host receives the document plus one trailing line feed, so the announced length is
  // 20971520 + 1 and the PS port announces job type 3.
  ASSERT_EQ(got.size(), data.size() + 1);
  EXPECT_TRUE(got.compare(0, data.size(), data) == 0) << "the bytes differ";
  EXPECT_EQ(got.back(), '\n');
  EXPECT_EQ(root_->fakeLog(), "start 3\nlength 20971521\nclose\n");
}

TEST_F(MonitorEntries, JobTypesAndBusyPort) {
  api::Handle ps = nullptr, pcl = nullptr;
  ASSERT_TRUE(table_.openPort("DKCL:", &pcl));
  ASSERT_TRUE(table_.openPort("DKS:", &ps));  // the same interpreter
  // The literal is split after "\x1b" because a hex escape would otherwise swallow the following
  // 'E'. The document is 11 bytes, and the added line feed makes the "length 12" in the log.
  ASSERT_TRUE(print(pcl,
                    "\x1b"
                    "E hello \x1b"
                    "E",
                    1));
  ASSERT_TRUE(table_.startDocPort(ps, "printer", 2, 1, nullptr));
  // A second document on a port whose document is still open is refused with ERROR_BUSY.
  EXPECT_FALSE(table_.startDocPort(ps, "printer", 3, 1, nullptr));
  EXPECT_EQ(table_.getLastError(), api::ERROR_BUSY);
  EXPECT_TRUE(table_.endDocPort(ps));
  EXPECT_TRUE(table_.closePort(pcl));
  EXPECT_TRUE(table_.closePort(ps));
  // Both ports drive one host: the PCL job announces 2, the empty PS job announces 3 with length
  // 1, and "close" appears once, after both ports are closed.
  EXPECT_EQ(root_->fakeLog(), "start 2\nlength 12\nstart 3\nlength 1\nclose\n");
}

TEST_F(MonitorEntries, EmptyDocumentStillEndsWithLengthOneAndTheLineFeed) {
  ::unsetenv("QV_MONITOR_LF_WAIT_MS");  // the monitor's own longest pause, five seconds
  api::Handle ps = nullptr;
  ASSERT_TRUE(table_.openPort("DKS:", &ps));
  EXPECT_TRUE(print(ps, "", 5));
  ::setenv("QV_MONITOR_LF_WAIT_MS", "50", 1);
  EXPECT_TRUE(table_.closePort(ps));
  EXPECT_EQ(root_->fakeLog(), "start 3\nlength 1\nclose\n");
  EXPECT_EQ(root_->fakeBytes(), "\n");
}

TEST_F(MonitorEntries, InterpreterDyingInTheMiddleFailsTheDocumentAndTheNextStartsAgain) {
  ::setenv("FAKE_HOST_DIE_AFTER", "300000", 1);
  api::Handle ps = nullptr;
  ASSERT_TRUE(table_.openPort("DKS:", &ps));
  ::unsetenv("FAKE_HOST_DIE_AFTER");
  const size_t before = boxes();
  EXPECT_FALSE(print(ps, std::string(2u << 20, 'x'), 8));
  EXPECT_EQ(boxSince(before), "EndDoc: The QVOX application terminated before printing was completed.")
      << monitor::readMonitorStatus(root())->lastResult;
  // The bytes are accounted for: what the writer moved, and what the interpreter kept.
  auto status = monitor::readMonitorStatus(root());
  ASSERT_TRUE(status);
  EXPECT_NE(status->lastResult.find("failed"), std::string::npos) << status->lastResult;
  // The host stopped at exactly 300000 bytes, and the failed result leaves no pipe behind.
  EXPECT_EQ(root_->fakeBytes().size(), 300000u);
  EXPECT_FALSE(status->pipe);
  ASSERT_TRUE(root_->waitNoProcesses());
  // The port stays open; the next document starts a new interpreter.
  ASSERT_TRUE(print(ps, "%!\nshowpage\n", 9));
  EXPECT_TRUE(table_.closePort(ps));
  // fake.bytes is appended to, so the new document's bytes follow the first 300000, followed by
  // the added line feed.
  EXPECT_EQ(root_->fakeBytes().substr(300000), "%!\nshowpage\n\n");
}

TEST_F(MonitorEntries, CommandLineThatCannotStartAnInterpreter) {
  platform::Registry reg = platform::Registry::forRoot(root());
  platform::RegKey key;
  ASSERT_EQ(reg.createKey(platform::kMonitorKey, key), platform::RegResult::ok);
  struct Case {
    const char* what;
    std::function<void()> set;
  };
  // Each case changes the same registry value, in order: removed, stored as a number, empty,
  // naming a program that is absent, and a program that exits at once.
  const Case cases[] = {
      {"missing", [&] { ASSERT_EQ(reg.deleteValue(key, "QVOX Command Line"), platform::RegResult::ok); }},
      {"not a string", [&] { ASSERT_EQ(reg.setDword(key, "QVOX Command Line", 5), platform::RegResult::ok); }},
      {"empty", [&] { ASSERT_EQ(reg.setString(key, "QVOX Command Line", ""), platform::RegResult::ok); }},
      {"no program",
       [&] { ASSERT_EQ(reg.setString(key, "QVOX Command Line", "C:\\DRAVIK20\\NOPE.EXE"), platform::RegResult::ok); }},
      {"ends at once",
       [&] { ASSERT_EQ(reg.setString(key, "QVOX Command Line", "/bin/true"), platform::RegResult::ok); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set();
    // The counts are taken before opening, so a pipe or box left by the failed start shows as a
    // difference.
    const size_t fds = openFds(), before = boxes();
    api::Handle h = nullptr;
    EXPECT_FALSE(table_.openPort("DKS:", &h));
    EXPECT_EQ(boxSince(before), "OpenPort: Could not start the QVOX32 application.");
    EXPECT_EQ(openFds(), fds) << "a pipe was left open";
    EXPECT_TRUE(root_->processes().empty());
  }
}

}  // namespace
