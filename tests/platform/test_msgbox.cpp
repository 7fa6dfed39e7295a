/*
 * Tests for MessageBoxes. Each show call is answered in one of three ways: from a list of scripted
 * answers, from a terminal when one is interactive and the console is on, or otherwise with the
 * default for the box's buttons. Each call also appends one record to the message log under the
 * root, and readMessageLog reads that log back. The tests check the answers, the log fields and
 * which source gave each answer. One test does this through another process that takes its answers
 * from its environment, and another checks that answer names convert both ways.
 */
#include <cstdio>

#include <gtest/gtest.h>

#include "platform/msgbox.h"
#include "test_root.h"

using namespace platform;
using platform_test::TempRoot;

TEST(MessageBox, DefaultAnswersNeverWait) {
  struct Case {
    uint32_t style;
    int answer;
  };
  // The table fixes the default for each button set: OK for an OK box, Cancel wherever Cancel is
  // offered, No for Yes/No, and Abort for Abort/Retry/Ignore.
  const Case cases[] = {
      {MB_OK | MB_ICONINFORMATION, IDOK}, {MB_OKCANCEL, IDCANCEL}, {MB_YESNOCANCEL | MB_ICONQUESTION, IDCANCEL},
      {MB_RETRYCANCEL, IDCANCEL},         {MB_YESNO, IDNO},        {MB_ABORTRETRYIGNORE, IDABORT},
  };
  TempRoot t;
  // An empty script string means no scripted answers, so every box here falls to its default. The
  // last argument is the program name written into each log record.
  MessageBoxes boxes(t.root(), "", "test");
  boxes.setConsole(true);  // a console without a terminal still answers by default
  // Passing false for interactive means the terminal is never asked, even though the console is
  // on.
  boxes.setTerminal(stdin, stderr, false);
  for (const auto& k : cases) EXPECT_EQ(boxes.show("Veltrane", "text", k.style), k.answer) << k.style;
  auto log = readMessageLog(t.root());
  // There is one log record per show call, so the six cases give six records. Index 2 is the
  // Yes/No/Cancel case.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[2].buttons, "yes/no/cancel");
  EXPECT_EQ(log[2].answer, "cancel");
  EXPECT_EQ(log[2].source, "default");
}

TEST(MessageBox, ScriptedAnswersAreTakenInOrderAndLogged) {
  TempRoot t;
  // The script is split on commas, and each part is trimmed and matched without regard to case. "
  // Retry" becomes retry and "YES" becomes yes. Each show call takes the next answer in the queue.
  MessageBoxes boxes(t.root(), " Retry, cancel,YES,ok ", "qvox32");
  EXPECT_EQ(boxes.show("Veltrane", "The printer is out of paper.", MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(boxes.show("Veltrane", "The printer is out of paper.", MB_RETRYCANCEL), IDCANCEL);
  EXPECT_EQ(boxes.show("Veltrane", "Do you want to terminate QVOX?", MB_YESNOCANCEL), IDYES);
  // "ok" is not a button of a Yes/No box: it is used up and the default answers.
  EXPECT_EQ(boxes.show("Setup", "Restart now?", MB_YESNO), IDNO);
  EXPECT_EQ(boxes.show("Veltrane", "Line one\nLine\ttwo \\ end", MB_OK), IDOK);  // queue empty

  auto log = readMessageLog(t.root());
  // One record per call: three scripted answers, the skipped "ok" and the default for the fifth
  // box.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].program, "qvox32");
  EXPECT_EQ(log[0].caption, "Veltrane");
  EXPECT_EQ(log[0].text, "The printer is out of paper.");
  EXPECT_EQ(log[0].buttons, "retry/cancel");
  EXPECT_EQ(log[0].answer, "retry");
  EXPECT_EQ(log[0].source, "script");
  EXPECT_EQ(log[3].answer, "no");
  // When a scripted answer is discarded, the source field says why, while the answer itself falls
  // to the default.
  EXPECT_NE(log[3].source.find("'ok' not offered"), std::string::npos);
  // readMessageLog gives back the newline, tab and backslash exactly as they were shown.
  EXPECT_EQ(log[4].text, "Line one\nLine\ttwo \\ end");  // the log keeps one box per line
  EXPECT_EQ(log[4].source, "default");
}

TEST(MessageBox, TerminalAnswersWhenInteractiveWithConsole) {
  TempRoot t;
  MessageBoxes boxes(t.root(), "", "test");
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::fputs("maybe\nr\n", in);  // an unknown reply is asked again
  std::rewind(in);
  boxes.setTerminal(in, out, true);
  EXPECT_EQ(boxes.show("Veltrane", "Paper jam.", MB_RETRYCANCEL), IDCANCEL);  // console off: default
  boxes.setConsole(true);
  // "maybe" is rejected and the prompt is repeated. The next reply, "r", is accepted as Retry.
  EXPECT_EQ(boxes.show("Veltrane", "Paper jam.", MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(boxes.show("Veltrane", "Paper jam.", MB_RETRYCANCEL), IDCANCEL);  // end of input: default
  std::rewind(out);
  char buf[512] = "";
  size_t n = std::fread(buf, 1, sizeof buf - 1, out);
  buf[n] = 0;
  // The prompt puts the caption in brackets, then the text, then the offered buttons in
  // parentheses, then the question mark.
  EXPECT_NE(std::string(buf).find("[Veltrane] Paper jam.\n(retry, cancel)? "), std::string::npos);
  std::fclose(in);
  std::fclose(out);
  auto log = readMessageLog(t.root());
  ASSERT_EQ(log.size(), 3u);
  // Only the second box read the terminal. The first had the console off and the third hit end of
  // input.
  EXPECT_EQ(log[1].source, "terminal");
}

TEST(MessageBox, AnswersFromTheEnvironmentOfAnotherProcess) {
  TempRoot t;
  const std::string peer = platform_test::quoted(platform_test::binProgram("qv_platform_peer"));
  // QV_ANSWERS carries the script into the other process, and standard input comes from /dev/null,
  // so no terminal can answer.
  std::string out = platform_test::runCapture("QV_ANSWERS=retry,ok,cancel " + peer + " msgbox " +
                                              platform_test::quoted(t.dir()) + " 'Out of paper' 5 1 1 1 </dev/null");
  // Four boxes are shown. The three environment answers come out in order, and the fourth, with
  // the list used up, answers cancel.
  EXPECT_EQ(out, "retry\nok\ncancel\ncancel\n");
  auto log = readMessageLog(t.root());
  ASSERT_EQ(log.size(), 4u);
  // The program name in the log is the one the other process gives, not the one used in this test.
  EXPECT_EQ(log[0].program, "peer");
}

TEST(MessageBox, AnswerNames) {
  // answerName and answerFromName round-trip every answer from IDOK to IDNO. answerFromName trims
  // spaces, ignores case and returns 0 for a name it does not know.
  for (int a = IDOK; a <= IDNO; ++a) EXPECT_EQ(answerFromName(answerName(a)), a);
  EXPECT_EQ(answerFromName(" CANCEL "), IDCANCEL);
  EXPECT_EQ(answerFromName("later"), 0);
}
