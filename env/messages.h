// Numbered messages from the message file "error.msg", the debug console
// and the fatal report line. Messages are shown on the debug console when it
// is open, else in message boxes; asking returns the user's answer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/msgbox.h"
#include "platform/root.h"

namespace env {

inline constexpr int kMessageCount = 100;       // numbers 0..99
inline constexpr size_t kMessageLineMax = 255;  // characters read per line of the file
inline constexpr int kAnswerCancel = 2;

// Message kinds and button sets.
enum MessageKind : uint16_t { kInformation = 0, kQuestion = 2, kFatal = 3 };
enum MessageButtons : uint16_t { kNoButtons = 0, kOkCancel = 1, kRetryCancel = 5 };

// The current interactive message.
struct MessageRecord {
  uint16_t number = 0, kind = 0, buttons = 0, answer = 0, active = 0;
  std::string text;  // at most 256 characters
};

class Messages {
 public:
  Messages();

  // The debug console (standard error; open when "Debug Output" is on) and
  // the message boxes (null: boxes are dropped, the default answer given).
  platform::DebugConsole console;
  std::unique_ptr<platform::MessageBoxes> boxes;
  // The configuration's quiet setting: lines are written over the last one.
  int32_t quiet = 0;
  // The job cancel flag of the page output and the user-abort flag of the
  // host: asking answers Cancel at once while either is set.
  bool jobCancel = false;
  bool userAbort = false;
  // Ends the program after a fatal message, with the exit status and the
  // text shown. The default writes the farewell line and exits.
  std::function<void(int status, std::string_view text)> quit;

  // Fills the table from "<installFolder>\error.msg". When the file cannot
  // be opened, reports "Cannot find error.msg file." and quits; returns false.
  bool load(const platform::Root& root, std::string_view installFolder);
  // Fills the table from the file's text (what load reads).
  void loadText(std::string_view text);

  // The table text of n (1..99) or nullptr.
  const std::string* tableText(int n) const;
  // Shows message n with its substitution (n = 0: the substitution is the text).
  void show(int n, std::string_view subst = {});
  // Copies the text of n (with the substitution) into out; other numbers are shown.
  bool text(int n, std::string_view subst, std::string& out);
  // The interactive message: returns the answer (2 Cancel, 0 none).
  int ask(int kind, int n, int buttons, std::string_view subst = {});
  int askValue(int kind, int n, int buttons, long value);
  // Status reports by number.
  void consoleMessage(int n, std::string_view subst = {}) { show(n, subst); }
  // Formatted text for the debug console, cut at 80 characters.
  void write(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // "\nfatal error, MODULE (CODE) -- TEXT !!\n" on the debug console.
  void fatal(int module, uint32_t code, const char* text = nullptr);

  const MessageRecord& record() const { return record_; }

 private:
  std::string substitute(const std::string& text, std::string_view subst) const;
  void toConsoleOrBox(std::string_view text, bool boxAllowed);
  void unknownNumber(int n, std::string_view subst);
  int box(std::string_view text, uint32_t style);

  std::array<std::optional<std::string>, kMessageCount> table_;
  MessageRecord record_;
};

// Module names of the fatal report.
std::string_view fatalModuleName(int module);

}  // namespace env
