#include "setup/frontend.h"

#include <cctype>

namespace setup {

namespace {

constexpr size_t max_answer = 1024;  // longer input lines are cut
constexpr int max_bad_answers = 20;  // then the dialog is left through Exit

const char* button_name(Event e) {
  switch (e) {
    case Event::back: return "BACK";
    case Event::cancel: return "CANCEL";
    case Event::continue_: return "CONTINUE";
    case Event::exit: return "EXIT";
  }
  return "CANCEL";
}

const char* button_label(Event e) {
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

std::optional<Event> parse_button(std::string_view typed) {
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

void Frontend::set_symbol(std::string_view name, std::string value) { symbols_[std::string(name)] = std::move(value); }

bool Frontend::has_symbol(std::string_view name) const { return symbols_.find(name) != symbols_.end(); }

void Frontend::remove_symbol(std::string_view name) {
  auto it = symbols_.find(name);
  if (it != symbols_.end()) symbols_.erase(it);
}

std::optional<std::string> Frontend::symbol(std::string_view name, size_t buffer) {
  auto it = symbols_.find(name);
  std::string value = it == symbols_.end() ? std::string() : it->second;
  if (value.size() + 1 > buffer) {
    show_box("MS-Setup Error", "Buffer Overflow");
    return std::nullopt;
  }
  return value;
}

void Frontend::line(std::string_view text) {
  if (quiet_) return;
  std::fprintf(out_, "%.*s\n", int(text.size()), text.data());
  std::fflush(out_);
}

void Frontend::show_box(std::string_view caption, std::string_view text) {
  if (quiet_) return;
  std::fprintf(out_, "[%.*s] %.*s\n", int(caption.size()), caption.data(), int(text.size()), text.data());
  std::fflush(out_);
}

std::optional<std::string> Frontend::read_line() {
  if (input_ended_) return std::nullopt;
  std::fflush(out_);
  std::string s;
  int c;
  while ((c = std::fgetc(in_)) != EOF && c != '\n')
    if (s.size() < max_answer && c != '\r') s += char(c);
  if (c == EOF && s.empty()) {
    input_ended_ = true;
    std::fputs("\n", out_);
    return std::nullopt;
  }
  return s;
}

Event Frontend::do_dialog(const Dialog& d) {
  const Event fallback = Event::exit;
  Event chosen = d.buttons.empty() ? Event::continue_ : d.buttons.front();
  if (!quiet_ || !unattended_) {
    std::fprintf(out_, "\n== %.*s ==\n", int(d.title.size()), d.title.data());
    if (!d.text.empty()) std::fprintf(out_, "%.*s\n", int(d.text.size()), d.text.data());
  }
  if (unattended_) {
    for (const DialogField& f : d.fields) {
      auto it = symbols_.find(f.symbol_in);
      std::string v = it == symbols_.end() ? std::string() : it->second;
      if (!quiet_) std::fprintf(out_, "%.*s: %s\n", int(f.label.size()), f.label.data(), v.c_str());
      set_symbol(f.symbol_out, v);
    }
    if (!quiet_) std::fprintf(out_, "(%s)\n", button_name(chosen));
  } else {
    for (const DialogField& f : d.fields) {
      auto it = symbols_.find(f.symbol_in);
      std::string shown = it == symbols_.end() ? std::string() : it->second;
      std::fprintf(out_, "%.*s [%s]: ", int(f.label.size()), f.label.data(), shown.c_str());
      auto typed = read_line();
      if (!typed) {
        chosen = fallback;
        break;
      }
      set_symbol(f.symbol_out, typed->empty() ? shown : *typed);
    }
    if (input_ended_) {
      chosen = fallback;
    } else {
      std::string prompt;
      for (Event b : d.buttons) prompt += std::string(prompt.empty() ? "" : ", ") + button_label(b);
      if (d.help) prompt += ", [h]elp";
      for (int bad = 0;; ++bad) {
        std::fprintf(out_, "%s [%s]: ", prompt.c_str(), button_name(d.buttons.front()));
        auto typed = read_line();
        if (!typed || bad == max_bad_answers) {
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
        auto e = parse_button(*typed);
        bool offered = false;
        for (Event b : d.buttons) offered = offered || (e && b == *e);
        if (offered) {
          chosen = *e;
          break;
        }
        std::fprintf(out_, "Please answer with one of: %s\n", prompt.c_str());
      }
    }
  }
  set_symbol("DLGEVENT", button_name(chosen));
  const std::string ev = symbols_["DLGEVENT"];
  return Event(int(static_cast<unsigned char>(ev[0])) + int(static_cast<unsigned char>(ev[1])));
}

void Frontend::inform(std::string_view text) {
  show_box(message_caption, text);
  if (unattended_) return;
  std::fputs("[OK] ", out_);
  (void)read_line();
}

bool Frontend::ask(Question q, std::string_view text) {
  if (unattended_) {
    const bool yes = presets_[int(q)];
    show_box(message_caption, text);
    if (!quiet_) std::fprintf(out_, "(%s)\n", yes ? "Yes" : "No");
    return yes;
  }
  std::fprintf(out_, "[%.*s] %.*s\n", int(message_caption.size()), message_caption.data(), int(text.size()),
               text.data());
  for (int bad = 0; bad < max_bad_answers; ++bad) {
    std::fputs("[y]es / [n]o: ", out_);
    auto typed = read_line();
    if (!typed) return false;
    const std::string t = lower(*typed);
    if (t == "y" || t == "yes") return true;
    if (t == "n" || t == "no") return false;
  }
  return false;
}

}  // namespace setup
