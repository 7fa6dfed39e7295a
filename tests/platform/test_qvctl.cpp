/*
 * Tests for the qvctl command-line tool, run as a separate process against a temporary root. They
 * cover provisioning, printing registry keys and ini values, mapping paths, posting messages to a
 * Window created here, and reporting the state of that window and of a NotifyIcon. They also cover
 * showing the message log and the usage errors with their exit statuses.
 */
#include <gtest/gtest.h>

#include "platform/icon.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "test_root.h"

using namespace platform;
using platform_test::TempRoot;

namespace {

// This runs the tool with --root set to the temporary folder and merges standard error into the
// output, so error texts can be checked. If status is given, it receives the exit status.
std::string qvctl(const TempRoot& t, const std::string& args, int* status = nullptr) {
  return platform_test::runCapture(platform_test::quoted(platform_test::binProgram("qvctl")) + " --root " +
                                       platform_test::quoted(t.dir()) + " " + args + " 2>&1",
                                   status);
}

}  // namespace

TEST(Qvctl, ProvisionThenShowRegistryAndIni) {
  TempRoot t;
  int rc = -1;
  // --model 1.4 stores PCMajor 1 and PCMinor 4, as the reg output checked below shows.
  std::string out = qvctl(t, "provision --model 1.4", &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("provisioned"), std::string::npos);
  // A second provision succeeds and leaves the root as it is.
  out = qvctl(t, "provision", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("left as it is"), std::string::npos);

  // reg with a key name accepts the HKLM short form and prints that key in export form, with each
  // dword as eight hex digits.
  out = qvctl(t, "reg 'HKLM\\Software\\Veltrane\\Dravik 2.0\\QVOX'", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("\"PCMinor\"=dword:00000004\n"), std::string::npos) << out;
  out = qvctl(t, "reg", &rc);
  // reg without a key prints the whole registry, starting with the REGEDIT4 header. Backslashes in
  // string values are doubled.
  EXPECT_EQ(out.rfind("REGEDIT4\n", 0), 0u);
  EXPECT_NE(out.find("\"QVOX Command Line\"=\"C:\\\\DRAVIK20\\\\QVOX32.EXE --host\""), std::string::npos);

  // ini ignores the case of the file, section and key. With a key it prints the value. With only a
  // section it prints key=value lines.
  EXPECT_EQ(qvctl(t, "ini QVDRV.INI printmanager dravikdir", &rc), "C:\\DRAVIK20\n");
  EXPECT_EQ(qvctl(t, "ini qvdrv.ini direct"), "StdPort=LPT1\n");
  EXPECT_NE(qvctl(t, "ini").find("[PrintManager]"), std::string::npos);
  // path prints the host path in the spelling found on disk.
  EXPECT_EQ(qvctl(t, "path 'c:\\windows\\qvdrv.ini'"), (t.dir() / "drive_c" / "WINDOWS" / "QVDrv.ini").string() + "\n");
}

TEST(Qvctl, PostsToTheInterpreterWindowAndShowsItsState) {
  TempRoot t;
  std::string error;
  auto w = Window::create(t.root(), "QVOX32", "QVOX32 Application", &error);
  ASSERT_TRUE(w) << error;
  int rc = -1;
  // post prints nothing when it succeeds. The message can be given as a name or a number, and
  // --title picks the window by its title.
  EXPECT_EQ(qvctl(t, "post QVOX32 WM_COMMAND 40012", &rc), "");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(qvctl(t, "post --title 'QVOX32 Application' QVOX32 40008 0 0x10", &rc), "");
  EXPECT_EQ(qvctl(t, "post QVOX32 0x8300 0 -1", &rc), "");
  w->wait(5000);
  Message m;
  std::vector<Message> got;
  // The messages come from other processes, so this polls up to 50 times, 100 ms each, until three
  // have arrived.
  for (int i = 0; i < 50 && got.size() < 3; ++i) {
    w->wait(100);
    while (w->peek(m)) got.push_back(m);
  }
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, WM_COMMAND);
  EXPECT_EQ(got[0].wparam, 40012u);
  EXPECT_EQ(got[1].message, 40008u);
  EXPECT_EQ(got[1].lparam, 16u);
  EXPECT_EQ(got[2].message, 0x8300u);
  // An lparam of -1 arrives as the 32-bit value 0xFFFFFFFF.
  EXPECT_EQ(got[2].lparam, 0xFFFFFFFFu);

  NotifyIcon icon(t.root());
  ASSERT_TRUE(icon.add(104, "QVOX is busy processing a job."));
  std::string out = qvctl(t, "status", &rc);
  // status reports whether the window exists and the icon's state and tip.
  EXPECT_NE(out.find("interpreter: running"), std::string::npos) << out;
  EXPECT_NE(out.find("icon: busy"), std::string::npos) << out;
  EXPECT_NE(out.find("tip: QVOX is busy processing a job."), std::string::npos) << out;
  w->destroy();
  icon.remove();
  // Once the window is destroyed and the icon removed, status reports neither.
  out = qvctl(t, "status");
  EXPECT_NE(out.find("interpreter: not running"), std::string::npos);
  EXPECT_NE(out.find("icon: none"), std::string::npos);
  out = qvctl(t, "post QVOX32 WM_COMMAND 40012", &rc);
  // Posting with no window present exits with status 1.
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("no window"), std::string::npos);
}

TEST(Qvctl, ShowsTheMessageLog) {
  TempRoot t;
  // The script holds only "retry", so the second box falls to its default, cancel.
  MessageBoxes boxes(t.root(), "retry", "qvox32");
  boxes.show("Veltrane", "The printer is out of paper.", MB_RETRYCANCEL);
  boxes.show("Veltrane", "Do you want to terminate QVOX?", MB_YESNOCANCEL);
  std::string out = qvctl(t, "messages");
  EXPECT_NE(out.find("qvox32["), std::string::npos);
  // Each message line shows the program, the caption in quotes, the text, the buttons in brackets,
  // the answer after the arrow and the source in parentheses.
  EXPECT_NE(out.find("\"Veltrane\": The printer is out of paper. [retry/cancel] -> retry (script)"), std::string::npos)
      << out;
  // --last 1 shows only the newest record.
  out = qvctl(t, "messages --last 1");
  EXPECT_EQ(out.find("out of paper"), std::string::npos);
  EXPECT_NE(out.find("[yes/no/cancel] -> cancel (default)"), std::string::npos);
}

TEST(Qvctl, WrongUseGivesUsage) {
  TempRoot t;
  struct Case {
    const char* args;
    int status;
    const char* says;
  };
  // Wrong use exits with status 2, and --help exits with 0. 0x1FFFFFFFF needs more than 32 bits,
  // so it is rejected with the "must be numbers" message.
  const Case cases[] = {
      {"", 2, "no command given"},
      {"frobnicate", 2, "unknown command"},
      {"post QVOX32 WM_COMMAND", 2, "usage: qvctl [--root DIR] post"},
      {"post QVOX32 WM_NOTHING 1", 2, "must be numbers"},
      {"post QVOX32 1 0x1FFFFFFFF", 2, "must be numbers"},
      {"provision --model x", 2, "usage: qvctl [--root DIR] provision"},
      {"status extra", 2, "usage"},
      {"--help", 0, "Commands:"},
  };
  for (const auto& k : cases) {
    int rc = -1;
    std::string out = qvctl(t, k.args, &rc);
    EXPECT_EQ(rc, k.status) << k.args;
    EXPECT_NE(out.find(k.says), std::string::npos) << k.args << ": " << out;
  }
  // A damaged registry is reported with its file and line.
  std::filesystem::create_directories(t.dir());
  // The third line holds a dword that is not hex, so reg exits with 1 and names the file and that
  // line.
  std::FILE* f = std::fopen((t.dir() / "system.reg").c_str(), "w");
  std::fputs("REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=dword:xyz\n", f);
  std::fclose(f);
  int rc = -1;
  std::string out = qvctl(t, "reg", &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("system.reg line 3:"), std::string::npos) << out;
}
