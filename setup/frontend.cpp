/*
 * Shows the setup's dialogs and message boxes as prompts on a terminal and keeps the symbol table
 * they read and write. doDialog fills each field's output symbol, first from typed answers or,
 * when unattended, from the input symbols, then picks a button. It stores that button's name in
 * DLGEVENT and turns the first two characters back into an Event. Once readLine sees the end of
 * input, inputEnded_ stays set, so every later prompt gets nothing and dialogs choose Exit while
 * questions answer No.
 */
#include "setup/frontend.h"

#include <cctype>

namespace setup {

namespace {

// Characters past the limit are dropped, but the rest of the line is still consumed.
constexpr size_t kMaxAnswer = 1024;  // longer input lines are cut
constexpr int kMaxBadAnswers = 20;   // then the dialog is left through Exit

// Each name's first two character codes add up to its Event value: "BA" = 66 + 65 = 131, "CA" =
// 132, "CO" = 146, "EX" = 157.
const char* buttonName(Event e) {
  switch (e) {
    case Event::back: return "BACK";
    case Event::cancel: return "CANCEL";
    case Event::continue_: return "CONTINUE";
    case Event::exit: return "EXIT";
  }
  return "CANCEL";
}

const char* buttonLabel(Event e) {
  switch (e) {
    case Event::back: return "[b]ack";
    case Event::cancel: return "cancel";
    case Event::continue_: return "[c]ontinue";
    case Event::exit: return "e[x]it";
  }
  return "";
}

std::string lower(std::string_view s) {
  std::string out;
  for (char c : s) out += char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Matching ignores case. "c" means Continue, so Cancel must be typed in full. Both "x" and "e"
// mean Exit.
std::optional<Event> parseButton(std::string_view typed) {
  const std::string t = lower(typed);
  if (t == "c" || t == "continue") return Event::continue_;
  if (t == "b" || t == "back") return Event::back;
  if (t == "cancel") return Event::cancel;
  if (t == "x" || t == "e" || t == "exit") return Event::exit;
  return std::nullopt;
}

}  // namespace

Frontend::Frontend(std::FILE* in, std::FILE* out, bool unattended, bool quiet)
    : in_(in), out_(out), unattended_(unattended), quiet_(quiet) {}

void Frontend::setSymbol(std::string_view name, std::string value) { symbols_[std::string(name)] = std::move(value); }

bool Frontend::hasSymbol(std::string_view name) const { return symbols_.find(name) != symbols_.end(); }

// Removing a name that is not there does nothing.
void Frontend::removeSymbol(std::string_view name) {
  auto it = symbols_.find(name);
  if (it != symbols_.end()) symbols_.erase(it);
}

std::optional<std::string> Frontend::symbol(std::string_view name, size_t buffer) {
  auto it = symbols_.find(name);
  // A missing symbol reads as an empty string.
  std::string value = it == symbols_.end() ? std::string() : it->second;
  // The NUL counts toward the buffer: a 9-character value fits a buffer of 10, but a 10-character
  // value does not.
  if (value.size() + 1 > buffer) {
    showBox("MS-Setup Error", "Buffer Overflow");
    return std::nullopt;
  }
  return value;
}

void Frontend::line(std::string_view text) {
  if (quiet_) return;
  std::fprintf(out_, "%.*s\n", int(text.size()), text.data());
  std::fflush(out_);
}

void Frontend::showBox(std::string_view caption, std::string_view text) {
  if (quiet_) return;
  std::fprintf(out_, "[%.*s] %.*s\n", int(caption.size()), caption.data(), int(text.size()), text.data());
  std::fflush(out_);
}

std::optional<std::string> Frontend::readLine() {
  if (inputEnded_) return std::nullopt;
  std::fflush(out_);
  std::string s;
  int c;
  while ((c = std::fgetc(in_)) != EOF && c != '\n')
    if (s.size() < kMaxAnswer && c != '\r') s += char(c);
  // A last line without a newline is still returned, and the next call then ends the input.
  if (c == EOF && s.empty()) {
    inputEnded_ = true;
    std::fputs("\n", out_);
    return std::nullopt;
  }
  return s;
}

Event Frontend::doDialog(const Dialog& d) {
  const Event fallback = Event::exit;
  // The first button is the default; a dialog with no buttons defaults to Continue.
  Event chosen = d.buttons.empty() ? Event::continue_ : d.buttons.front();
  if (!quiet_ || !unattended_) {
    std::fprintf(out_, "\n== %.*s ==\n", int(d.title.size()), d.title.data());
    if (!d.text.empty()) std::fprintf(out_, "%.*s\n", int(d.text.size()), d.text.data());
  }
  if (unattended_) {
    // Each output symbol gets the input symbol's value, which is empty when that symbol is
    // missing.
    for (const DialogField& f : d.fields) {
      auto it = symbols_.find(f.symbolIn);
      std::string v = it == symbols_.end() ? std::string() : it->second;
      if (!quiet_) std::fprintf(out_, "%.*s: %s\n", int(f.label.size()), f.label.data(), v.c_str());
      setSymbol(f.symbolOut, v);
    }
    if (!quiet_) std::fprintf(out_, "(%s)\n", buttonName(chosen));
  } else {
    for (const DialogField& f : d.fields) {
      auto it = symbols_.find(f.symbolIn);
      std::string shown = it == symbols_.end() ? std::string() : it->second;
      std::fprintf(out_, "%.*s [%s]: ", int(f.label.size()), f.label.data(), shown.c_str());
      auto typed = readLine();
      if (!typed) {
        chosen = fallback;
        break;
      }
      // An empty answer keeps the value shown.
      setSymbol(f.symbolOut, typed->empty() ? shown : *typed);
    }
    // If input ended during the fields, no button is asked for.
    if (inputEnded_) {
      chosen = fallback;
    } else {
      std::string prompt;
      for (Event b : d.buttons) prompt += std::string(prompt.empty() ? "" : ", ") + buttonLabel(b);
      if (d.help) prompt += ", [h]elp";
      for (int bad = 0;; ++bad) {
        std::fprintf(out_, "%s [%s]: ", prompt.c_str(), buttonName(d.buttons.front()));
        auto typed = readLine();
        // Help requests and refused answers both raise bad. At the 21st prompt the answer read is
        // ignored and Exit is chosen.
        if (!typed || bad == kMaxBadAnswers) {
          chosen = fallback;
          break;
        }
        if (typed->empty()) {
          chosen = d.buttons.front();
          break;
        }
        if (d.help && (lower(*typed) == "h" || lower(*typed) == "help")) {
          std::fprintf(out_,
                       "Help: type a value for each field (Enter keeps the one shown), then the "
                       "name or first letter of a button.\n");
          continue;
        }
        auto e = parseButton(*typed);
        bool offered = false;
        // A button name is accepted only if the dialog offers it; "back" is refused on a dialog
        // without Back.
        for (Event b : d.buttons) offered = offered || (e && b == *e);
        if (offered) {
          chosen = *e;
          break;
        }
        std::fprintf(out_, "Please answer with one of: %s\n", prompt.c_str());
      }
    }
  }
  setSymbol("DLGEVENT", buttonName(chosen));
  const std::string ev = symbols_["DLGEVENT"];
  // Because of the sums above, this gives the same Event as chosen.
  return Event(int(static_cast<unsigned char>(ev[0])) + int(static_cast<unsigned char>(ev[1])));
}

// When unattended there is no wait. Otherwise any line, or the end of input, closes the box.
void Frontend::inform(std::string_view text) {
  showBox(kMessageCaption, text);
  if (unattended_) return;
  std::fputs("[OK] ", out_);
  (void)readLine();
}

bool Frontend::ask(Question q, std::string_view text) {
  if (unattended_) {
    // The presets default to Yes, Yes, and No for restart.
    const bool yes = presets_[int(q)];
    showBox(kMessageCaption, text);
    if (!quiet_) std::fprintf(out_, "(%s)\n", yes ? "Yes" : "No");
    return yes;
  }
  // This box is printed even when quiet_ is set.
  std::fprintf(out_, "[%.*s] %.*s\n", int(kMessageCaption.size()), kMessageCaption.data(), int(text.size()),
               text.data());
  for (int bad = 0; bad < kMaxBadAnswers; ++bad) {
    std::fputs("[y]es / [n]o: ", out_);
    auto typed = readLine();
    // End of input answers No, and so do 20 answers that are neither yes nor no.
    if (!typed) return false;
    const std::string t = lower(*typed);
    if (t == "y" || t == "yes") return true;
    if (t == "n" || t == "no") return false;
  }
  return false;
}

}  // namespace setup
