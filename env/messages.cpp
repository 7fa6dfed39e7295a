/*
 * Keeps a table of numbered message texts read from error.msg and sends messages to the debug
 * console when it is open, otherwise to message boxes. load or loadText fill the table. show, text
 * and ask look a number up, put the caller's substitution in place of "%s", and pick the console
 * or a box. ask also records the interactive message and its answer, and sets the cancel flags
 * when a Retry/Cancel question is answered Cancel. A fatal kind ends the program through the
 * replaceable quit callback.
 */
#include "env/messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/paths.h"

namespace env {

namespace {

constexpr std::string_view kCaption = "Veltrane";
// Table messages with these numbers go only to the console. When no console is open, show drops
// them instead of opening a box.
constexpr int kSilent[] = {15, 16, 17, 19, 52, 53, 54, 55, 60, 61, 63, 66};

// Indexed by module number in fatalModuleName; numbers outside 0..16 report "UNKNOWN".
constexpr std::string_view kModules[] = {"CHK_VARI", "FNTCACHE", "FONTCHAR", "FONTINIT", "FONT_OP1", "FONT_OP2",
                                         "FONT_OP3", "FONT_OP4", "MATRIX",   "QEMSUPP",  "BSFILL2",  "BS_FONT",
                                         "MAKEPATH", "PSGETREC", "PS_CACHE", "PS_DOFUN", "PS_RULES"};

bool isSilent(int n) {
  for (int s : kSilent)
    if (s == n) return true;
  return false;
}

// The lines of the file as a reader with a 256-byte buffer sees them: a
// line longer than 255 characters continues as the next line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  // Each piece holds at most kMessageLineMax (255) characters and keeps its '\n'. For example, a
  // 300-character line comes back as 255 characters and then the remaining 45 plus the newline.
  // Returns false only once the text is used up.
  bool next(std::string& line) {
    if (pos_ >= text_.size()) return false;
    size_t end = pos_;
    while (end < text_.size() && end - pos_ < kMessageLineMax) {
      if (text_[end++] == '\n') break;
    }
    line.assign(text_.substr(pos_, end - pos_));
    pos_ = end;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The hexadecimal number right after "#"; -1 when there is none.
long hexNumber(std::string_view s) {
  long v = 0;
  size_t i = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) break;
    if (v > 0xFFFFF) return 0x100000;  // far beyond any number of interest
    v = v * 16 + d;
  }
  return i == 0 ? -1 : v;
}

void defaultQuit(Messages& m, int status, std::string_view text) {
  m.write("Q U I T T I N G     B Y E !\n");
  // Without a console the fatal text would be seen nowhere.
  if (!m.console.isOpen() && !text.empty()) std::fprintf(stderr, "qvox32: %.*s\n", int(text.size()), text.data());
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace

std::string_view fatalModuleName(int module) {
  if (module < 0 || module >= int(std::size(kModules))) return "UNKNOWN";
  return kModules[module];
}

Messages::Messages() {
  // The default quit acts on this object through the captured pointer.
  quit = [this](int status, std::string_view text) { defaultQuit(*this, status, text); };
}

bool Messages::load(const platform::Root& root, std::string_view installFolder) {
  // Cleared first, so a failed load leaves no stale texts.
  for (auto& t : table_) t.reset();
  std::string path = platform::windowsJoin(installFolder, "error.msg");
  auto mapped = platform::mapPath(root, path);
  std::ifstream f;
  if (mapped && mapped->exists) f.open(mapped->path, std::ios::binary);
  if (!f.is_open()) {
    show(0, "Cannot find error.msg file.");
    quit(1, "Cannot find error.msg file.");
    return false;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  loadText(ss.str());
  return true;
}

// A line "#<hex>" names a message and the following line is its body, with a trailing "\n" and
// "\r" removed. For example, "#1F" followed by "Paper out" stores table_[31] = "Paper out". A
// later duplicate number replaces the earlier body. Numbers 100..4096 report a shortage of memory,
// and all other lines are skipped. A body longer than 255 characters is cut, and its remainder is
// read as an ordinary line.
void Messages::loadText(std::string_view text) {
  for (auto& t : table_) t.reset();
  LineReader lines(text);
  std::string line;
  while (lines.next(line)) {
    if (line.empty() || line[0] != '#') continue;
    long n = hexNumber(std::string_view(line).substr(1));
    if (n >= 0 && n < kMessageCount) {
      std::string body;
      if (!lines.next(body)) body.clear();
      if (!body.empty() && body.back() == '\n') body.pop_back();
      if (!body.empty() && body.back() == '\r') body.pop_back();
      table_[size_t(n)] = std::move(body);
    } else if (n >= kMessageCount && n <= 4096) {
      show(0, "Not enough memory to read error message file.");
    }
  }
}

const std::string* Messages::tableText(int n) const {
  // Number 0 is never looked up, because show treats 0 as "the substitution is the text"; a stored
  // "#0" is unreachable.
  if (n < 1 || n >= kMessageCount || !table_[size_t(n)]) return nullptr;
  return &*table_[size_t(n)];
}

// Only the first "%s" is replaced: "Tray %s empty" with "2" gives "Tray 2 empty". A text without
// "%s" comes back unchanged and the substitution is dropped.
std::string Messages::substitute(const std::string& text, std::string_view subst) const {
  size_t at = text.find("%s");
  if (at == std::string::npos) return text;
  std::string out = text.substr(0, at);
  out.append(subst);
  out.append(text, at + 2);
  return out;
}

int Messages::box(std::string_view text, uint32_t style) {
  // With no box machinery, the platform's default answer for the style stands in for the user's.
  if (!boxes) return platform::defaultAnswer(style);
  return boxes->show(kCaption, text, style);
}

void Messages::toConsoleOrBox(std::string_view text, bool boxAllowed) {
  if (console.isOpen()) {
    write("%.*s\n", int(text.size()), text.data());
  } else if (boxAllowed) {
    box(text, platform::MB_OK | platform::MB_ICONINFORMATION | platform::MB_SETFOREGROUND);
  }
}

void Messages::unknownNumber(int n, std::string_view subst) {
  if (console.isOpen()) {
    write("Error #%d not found in Error.MSG\n", n);
    if (!subst.empty()) write("  SubstStr=%.*s\n", int(subst.size()), subst.data());
  } else {
    box("Printer error of unknown type has occurred.",
        platform::MB_OK | platform::MB_ICONINFORMATION | platform::MB_SETFOREGROUND);
  }
}

void Messages::show(int n, std::string_view subst) {
  // In quiet mode the cursor moves up and the line is erased, so the new message overwrites the
  // previous one; this goes through write and so only reaches an open console.
  if (quiet != 0) write("\x1b[1A\x1b[K");
  if (n == 0) {
    toConsoleOrBox(subst, true);
  } else if (const std::string* t = tableText(n)) {
    toConsoleOrBox(substitute(*t, subst), !isSilent(n));
  } else {
    unknownNumber(n, subst);
  }
}

bool Messages::text(int n, std::string_view subst, std::string& out) {
  if (const std::string* t = tableText(n)) {
    out = substitute(*t, subst);
    return true;
  }
  // A number without text is still reported through show before false is returned.
  show(n, subst);
  return false;
}

int Messages::ask(int kind, int n, int buttons, std::string_view subst) {
  // A pending cancel answers at once and leaves the previous record untouched.
  if (jobCancel || userAbort) return kAnswerCancel;
  // active is 1 while the question is out and answer stays 0 unless buttons are shown.
  record_ = MessageRecord{uint16_t(n), uint16_t(kind), uint16_t(buttons), 0, 1, {}};
  if (const std::string* t = tableText(n)) {
    record_.text = substitute(*t, subst);
  } else {
    unknownNumber(n, subst);
    record_.text = std::string(subst);
  }
  if (record_.text.size() > 256) record_.text.resize(256);
  write("%s\n", record_.text.c_str());
  if (buttons != kNoButtons) {
    // Any button value other than kOkCancel gets Retry/Cancel buttons.
    uint32_t style = buttons == kOkCancel ? platform::MB_OKCANCEL : platform::MB_RETRYCANCEL;
    int answer = box(record_.text, style);
    // The box's Cancel is mapped to kAnswerCancel (2); other answers are stored as the box returns
    // them.
    record_.answer = uint16_t(answer == platform::IDCANCEL ? kAnswerCancel : answer);
  }
  record_.active = 0;
  // quit runs only after the answer is recorded and active is cleared.
  if (kind == kFatal) quit(1, record_.text);
  // Setting both flags makes every later ask answer Cancel without showing anything.
  if (kind == kQuestion && buttons == kRetryCancel && record_.answer == kAnswerCancel) {
    jobCancel = true;
    userAbort = true;
  }
  return record_.answer;
}

int Messages::askValue(int kind, int n, int buttons, long value) {
  return ask(kind, n, buttons, std::to_string(value));
}

void Messages::write(const char* format, ...) {
  char buf[platform::DebugConsole::kWriteLimit + 1];
  va_list args;
  va_start(args, format);
  // Output longer than the console's write limit is cut by vsnprintf.
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  std::string_view text(buf);
  if (console.isOpen()) {
    console.write(text);
  } else if (text.find("Flushing: rest of job") != std::string_view::npos) {
    box("The rest of the job (to end-of-file) will be flushed.",
        platform::MB_OK | platform::MB_ICONINFORMATION | platform::MB_SETFOREGROUND);
  }
}

void Messages::fatal(int module, uint32_t code, const char* text) {
  std::string_view name = fatalModuleName(module);
  write("\nfatal error, %.*s (%X) -- %s !!\n", int(name.size()), name.data(), code, text ? text : "???");
}

}  // namespace env
