// The message file and the message operations: table lookups, the
// substitution, unknown and out-of-range numbers, silent numbers, asking
// with the abort short cuts, the console's 80-character cut and the fatal
// report line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "tests/job/console_capture.h"

namespace {

constexpr const char* kFile =
    "#1A\nPaper jam in tray %s\n#64\nnot a text\n#F\nJob started: %s\n#2\nPrinter off?\n#3\nFatal %s\n"
    "#63\nninety-nine\n#1000\nignored\n#XYZ\nignored too\n";

TEST(MessageFile, TableAndLookups) {
  jobtest::CapturedMessages cap;
  cap.msgs.loadText(kFile);
  std::string text;
  EXPECT_TRUE(cap.msgs.text(26, "2", text));
  EXPECT_EQ(text, "Paper jam in tray 2");
  ASSERT_NE(cap.msgs.tableText(99), nullptr);
  EXPECT_EQ(*cap.msgs.tableText(99), "ninety-nine");
  // "#64" is 100: reported, and its next line is no text (nor a number).
  EXPECT_EQ(cap.msgs.tableText(100 % 100), nullptr);
  EXPECT_NE(cap.console().find("Not enough memory to read error message file.\n"), std::string::npos);
  // "#1000" (4096) is reported too; "#XYZ" is ignored.
  std::string out = cap.console();
  size_t first = out.find("Not enough memory");
  EXPECT_NE(out.find("Not enough memory", first + 1), std::string::npos);
}

constexpr const char* kTable = "#1A\nPaper jam in tray %s\n#2\nPrinter off?\n#F\nJob started: %s\n";

TEST(MessageFile, ShowingOnTheConsole) {
  struct Case {
    int number;
    const char* subst;
    const char* expected;
  };
  const Case cases[] = {
      {26, "3", "Paper jam in tray 3\n"},
      {0, "plain text", "plain text\n"},
      {2, "ignored", "Printer off?\n"},
      {44, "x", "Error #44 not found in Error.MSG\n  SubstStr=x\n"},
      {44, "", "Error #44 not found in Error.MSG\n"},
      {150, "", "Error #150 not found in Error.MSG\n"},
  };
  for (const auto& c : cases) {
    jobtest::CapturedMessages cap;
    cap.msgs.loadText(kTable);
    cap.msgs.show(c.number, c.subst);
    EXPECT_EQ(cap.console(), c.expected) << c.number;
  }
}

TEST(MessageFile, QuietModeClearsTheLastLine) {
  jobtest::CapturedMessages cap;
  cap.msgs.loadText(kTable);
  cap.msgs.quiet = 1;
  cap.msgs.show(26, "1");
  EXPECT_EQ(cap.console(), "\x1b[1A\x1b[KPaper jam in tray 1\n");
}

struct BoxRoot {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qvmsg-" + std::to_string(::getpid()));
  platform::Root root{dir};
  BoxRoot() {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  ~BoxRoot() { std::filesystem::remove_all(dir); }
  std::vector<platform::MessageLogEntry> boxes() const { return platform::readMessageLog(root); }
};

TEST(MessageFile, BoxesWithoutConsole) {
  BoxRoot r;
  jobtest::CapturedMessages cap(false);
  cap.msgs.boxes = std::make_unique<platform::MessageBoxes>(r.root, "", "test");
  cap.msgs.loadText(kTable);
  cap.msgs.show(15, "LPT1");  // silent: never a box
  EXPECT_TRUE(r.boxes().empty());
  cap.msgs.show(26, "2");
  cap.msgs.show(77);
  auto boxes = r.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Veltrane");
  EXPECT_EQ(boxes[0].text, "Paper jam in tray 2");
  EXPECT_EQ(boxes[1].text, "Printer error of unknown type has occurred.");
  // Console text is dropped, except the flushing notice, which becomes a box.
  cap.msgs.write("some status\n");
  cap.msgs.write("!Flushing: rest of job (to end-of-file) will be ignored ]%%\n");
  boxes = r.boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2].text, "The rest of the job (to end-of-file) will be flushed.");
  EXPECT_EQ(cap.console(), "");
}

TEST(MessageFile, AskingAndItsShortCuts) {
  BoxRoot r;
  jobtest::CapturedMessages cap;
  cap.msgs.boxes = std::make_unique<platform::MessageBoxes>(r.root, "retry,cancel,ok", "test");
  cap.msgs.loadText(kFile);
  EXPECT_EQ(cap.msgs.ask(env::kQuestion, 26, env::kRetryCancel, "2"), platform::IDRETRY);
  EXPECT_FALSE(cap.msgs.jobCancel);
  // Cancel on a Retry/Cancel question gives up the page and the job.
  EXPECT_EQ(cap.msgs.ask(env::kQuestion, 26, env::kRetryCancel, "2"), env::kAnswerCancel);
  EXPECT_TRUE(cap.msgs.jobCancel);
  EXPECT_TRUE(cap.msgs.userAbort);
  // While a flag is set nothing is shown and the answer is Cancel.
  size_t shown = r.boxes().size();
  EXPECT_EQ(cap.msgs.ask(env::kQuestion, 2, env::kOkCancel), env::kAnswerCancel);
  EXPECT_EQ(r.boxes().size(), shown);
  cap.msgs.jobCancel = cap.msgs.userAbort = false;
  EXPECT_EQ(cap.msgs.askValue(env::kQuestion, 26, env::kOkCancel, 3), platform::IDOK);
  EXPECT_EQ(r.boxes().back().text, "Paper jam in tray 3");
  EXPECT_EQ(r.boxes().back().buttons, "ok/cancel");
  // Without buttons only the console hears it; a fatal message ends the program.
  EXPECT_EQ(cap.msgs.ask(env::kFatal, 3, env::kNoButtons, "no memory"), 0);
  EXPECT_EQ(cap.quits, 1);
  EXPECT_EQ(cap.quitText, "Fatal no memory");
  EXPECT_EQ(r.boxes().size(), shown + 1);
}

TEST(MessageFile, ConsoleCutAndFatalReport) {
  jobtest::CapturedMessages cap;
  cap.msgs.write("%s", std::string(200, 'x').c_str());
  cap.msgs.fatal(9, 0x50);
  cap.msgs.fatal(16, 0xABC, "bad rule");
  cap.msgs.fatal(99, 1, "out of table");
  EXPECT_EQ(cap.console(), std::string(80, 'x') + "\nfatal error, QEMSUPP (50) -- ??? !!\n" +
                               "\nfatal error, PS_RULES (ABC) -- bad rule !!\n" +
                               "\nfatal error, UNKNOWN (1) -- out of table !!\n");
}

TEST(MessageFile, MissingFileQuits) {
  BoxRoot r;
  jobtest::CapturedMessages cap;
  EXPECT_FALSE(cap.msgs.load(r.root, "C:\\NOWHERE"));
  EXPECT_EQ(cap.quits, 1);
  EXPECT_EQ(cap.console(), "Cannot find error.msg file.\n");
}

TEST(MessageFile, OverlongLinesAndDamagedInput) {
  jobtest::CapturedMessages cap;
  // A 300-character text keeps its first 255 characters; the rest is a line
  // of its own and no message.
  cap.msgs.loadText("#5\n" + std::string(300, 't') + "\n#6\nsix\n#");
  ASSERT_NE(cap.msgs.tableText(5), nullptr);
  EXPECT_EQ(cap.msgs.tableText(5)->size(), 255u);
  EXPECT_EQ(*cap.msgs.tableText(6), "six");
  cap.msgs.loadText(std::string("#7\r\nwith cr\r\n#8") + std::string(1, '\0') + "\nx\n#FFFFFFFFFFFF\ny\n");
  EXPECT_EQ(*cap.msgs.tableText(7), "with cr");
  EXPECT_EQ(*cap.msgs.tableText(8), "x");
}

}  // namespace
