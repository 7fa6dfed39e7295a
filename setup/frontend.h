// The setup toolkit's dialogs and message boxes as terminal prompts.
//
// A dialog shows its text, asks for each of its fields (an empty line keeps the value shown)
// and then for a button; the button's name is stored in the symbol "DLGEVENT", and the sum of
// its first two characters tells the buttons apart, as the dialog library does. With
// --unattended nothing is read: every dialog takes the answers given on the command line and
// presses its default button, and every question takes its preset answer. End of input at a
// prompt is Exit, so a setup whose input runs dry never waits and never installs half.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

// Button sums of "DLGEVENT".
enum class Event { back = 131, cancel = 132, continue_ = 146, exit = 157 };

inline constexpr std::string_view kMessageCaption = "Dravik 2.0 Setup Message";

struct DialogField {
  std::string_view symbolIn;   // the symbol holding the value shown
  std::string_view symbolOut;  // the symbol the typed value goes to
  std::string_view label;      // the prompt
};

struct Dialog {
  int id;                      // resource number in the dialog library
  std::string_view procedure;  // dialog procedure name
  std::string_view title;
  std::string_view text;
  std::vector<DialogField> fields;
  std::vector<Event> buttons;  // first is the default
  bool help = false;           // has a Help button (dialog 900)
};

// Answers of one unattended question kind.
enum class Question { unknownHardware, unsupportedHardware, restart };

class Frontend {
 public:
  Frontend(std::FILE* in, std::FILE* out, bool unattended, bool quiet);

  bool unattended() const { return unattended_; }
  void preset(Question q, bool yes) { presets_[int(q)] = yes; }

  // FSetSymbolValue / CbGetSymbolValue / FRemoveSymbol. symbol() gives nullopt and shows
  // "Buffer Overflow" when the value does not fit a buffer of `buffer` bytes (with its NUL).
  void setSymbol(std::string_view name, std::string value);
  std::optional<std::string> symbol(std::string_view name, size_t buffer);
  void removeSymbol(std::string_view name);
  bool hasSymbol(std::string_view name) const;

  // FDoDialogExt: runs the dialog and returns the button pressed.
  Event doDialog(const Dialog& dialog);
  // DoMsgBox with the caption of the setup's messages: an information box (OK) or a
  // Yes/No question; returns true for OK or Yes.
  void inform(std::string_view text);
  bool ask(Question q, std::string_view text);
  // A line on the standard output (detection texts, progress).
  void line(std::string_view text);

 private:
  std::optional<std::string> readLine();
  void showBox(std::string_view caption, std::string_view text);

  std::FILE* in_;
  std::FILE* out_;
  bool unattended_, quiet_;
  bool inputEnded_ = false;
  bool presets_[3] = {true, true, false};
  std::map<std::string, std::string, std::less<>> symbols_;
};

}  // namespace setup
