// Message boxes without a screen. Each box is written as one line to ROOT/run/messages.log
// and answered by, in this order: the next scripted answer (QV_ANSWERS, e.g. "retry,cancel",
// taken in order across the life of the process), the terminal when the program has one and
// its debug console is on, else the default answer: Cancel when the box has it, so a program
// without a user never waits; No for Yes/No, Abort for Abort/Retry/Ignore, OK for OK alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/root.h"

namespace platform {

// Button sets, icons and options of a box (the Windows style bits).
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_ICONHAND = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
inline constexpr uint32_t MB_SETFOREGROUND = 0x10000;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

const char* answerName(int answer);           // "ok", "cancel", ... ("?" for others)
int answerFromName(std::string_view name);    // 0 when unknown (any case)
std::vector<int> boxButtons(uint32_t style);  // the answers a box offers, in display order
int defaultAnswer(uint32_t style);

struct MessageLogEntry {
  std::string time;  // local time, "2024-05-01 12:00:00"
  long pid = 0;
  std::string program;  // the program's name
  std::string caption;
  std::string text;     // line breaks as they were
  std::string buttons;  // "ok", "retry/cancel", ...
  std::string answer;   // "cancel", ...
  std::string source;   // "script", "terminal", "default"
};

class MessageBoxes {
 public:
  // `scripted` is a comma-separated list of answers. The terminal is used only when
  // `terminal_in` is a terminal and the console is on (setConsole).
  MessageBoxes(Root root, std::string_view scripted, std::string programName);
  // Takes the scripted answers from QV_ANSWERS.
  static MessageBoxes fromEnvironment(const Root& root, std::string programName);

  void setConsole(bool on) { consoleOn_ = on; }
  // For tests and front ends: where the terminal dialogue happens (default stdin/stderr).
  void setTerminal(std::FILE* in, std::FILE* out, bool isTerminal);

  // MessageBox: logs the box and returns the answer (IDOK, IDCANCEL, ...).
  int show(std::string_view caption, std::string_view text, uint32_t style);

 private:
  int askTerminal(std::string_view caption, std::string_view text, const std::vector<int>& buttons);

  Root root_;
  std::string program_;
  std::mutex mutex_;  // one box at a time; the queue is shared by the process's threads
  std::deque<std::string> scripted_;
  bool consoleOn_ = false;
  std::FILE* in_ = stdin;
  std::FILE* out_ = stderr;
  bool inIsTerminal_;  // decided at construction from stdin and stderr
};

std::filesystem::path messageLogFile(const Root& root);

// Reads the message-box log; malformed lines are skipped.
std::vector<MessageLogEntry> readMessageLog(const Root& root);

}  // namespace platform
