/*
 * Answers message boxes without a screen. show takes the answer from the scripted queue, else from
 * the terminal, else from the style's default, and appends one tab-separated line per box to
 * messages.log in the run folder; readMessageLog parses those lines back. A mutex serialises show,
 * so each scripted answer is consumed by exactly one box, in the order the boxes are shown.
 * Answers are the ints IDOK through IDNO, mapped to and from the lower-case names used in scripts,
 * prompts and the log.
 */
#include "platform/msgbox.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>

#include "platform/file_store.h"

namespace platform {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Drops every space, tab and line break, not only at the ends, so " Re try\n" becomes "retry";
// this also removes the newline that fgets leaves.
std::string trimLower(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += lowerAscii(c);
  return out;
}

// Log fields are separated by tabs; backslash, tab and line breaks inside a field are escaped.
std::string escapeField(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescapeField(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string buttonsText(uint32_t style) {
  std::string out;
  for (int b : boxButtons(style)) {
    if (!out.empty()) out += '/';
    out += answerName(b);
  }
  return out;
}

}  // namespace

const char* answerName(int answer) {
  switch (answer) {
    case IDOK: return "ok";
    case IDCANCEL: return "cancel";
    case IDABORT: return "abort";
    case IDRETRY: return "retry";
    case IDIGNORE: return "ignore";
    case IDYES: return "yes";
    case IDNO: return "no";
  }
  return "?";
}

int answerFromName(std::string_view name) {
  std::string n = trimLower(name);
  // Tries 1 through 7 in turn; none of these is named "?", so an unknown name gives 0.
  for (int a = IDOK; a <= IDNO; ++a)
    if (n == answerName(a)) return a;
  return 0;
}

std::vector<int> boxButtons(uint32_t style) {
  // Only the low four bits choose the buttons, so icon and option bits are ignored: MB_RETRYCANCEL
  // | MB_ICONHAND (0x15) gives Retry/Cancel. MB_OK and the unused values 6 to 15 give OK alone.
  switch (style & 0xF) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

int defaultAnswer(uint32_t style) {
  auto buttons = boxButtons(style);
  // Cancel wins whenever it is offered, so Yes/No/Cancel defaults to Cancel, not No.
  for (int b : buttons)
    if (b == IDCANCEL) return IDCANCEL;
  if ((style & 0xF) == MB_YESNO) return IDNO;
  if ((style & 0xF) == MB_ABORTRETRYIGNORE) return IDABORT;
  return IDOK;
}

std::filesystem::path messageLogFile(const Root& root) { return runDir(root) / "messages.log"; }

MessageBoxes::MessageBoxes(Root root, std::string_view scripted, std::string programName)
    : root_(std::move(root)),
      program_(std::move(programName)),
      inIsTerminal_(::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1) {
  size_t i = 0;
  // The <= bound lets the text after the last comma be read; empty items are dropped, so
  // "retry,,cancel" queues two answers and an empty string queues none.
  while (i <= scripted.size()) {
    size_t j = scripted.find(',', i);
    if (j == std::string_view::npos) j = scripted.size();
    std::string a = trimLower(scripted.substr(i, j - i));
    if (!a.empty()) scripted_.push_back(a);
    i = j + 1;
  }
}

MessageBoxes MessageBoxes::fromEnvironment(const Root& root, std::string programName) {
  const char* env = std::getenv("QV_ANSWERS");
  return MessageBoxes(root, env ? env : "", std::move(programName));
}

void MessageBoxes::setTerminal(std::FILE* in, std::FILE* out, bool isTerminal) {
  in_ = in;
  out_ = out;
  inIsTerminal_ = isTerminal;
}

int MessageBoxes::askTerminal(std::string_view caption, std::string_view text, const std::vector<int>& buttons) {
  for (int tries = 0; tries < 5; ++tries) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
    // about "[" + std::string inside the standard library.
    std::string prompt = "[";
    prompt += caption;
    prompt += "] ";
    prompt += text;
    prompt += "\n(";
    for (size_t i = 0; i < buttons.size(); ++i) {
      if (i) prompt += ", ";
      prompt += answerName(buttons[i]);
    }
    prompt += ")? ";
    std::fputs(prompt.c_str(), out_);
    std::fflush(out_);
    char line[64];
    if (std::fgets(line, sizeof line, in_) == nullptr) return 0;  // end of input: the default
    std::string reply = trimLower(line);
    for (int b : buttons) {
      std::string name = answerName(b);
      // Accepts any prefix of a button name, checked in display order: on Abort/Retry/Ignore, "r"
      // picks Retry and "a" picks Abort. An empty or unknown reply asks again, up to five times,
      // and then falls to the default.
      if (!reply.empty() && name.compare(0, reply.size(), reply) == 0) return b;
    }
  }
  return 0;
}

int MessageBoxes::show(std::string_view caption, std::string_view text, uint32_t style) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<int> buttons = boxButtons(style);
  int answer = 0;
  std::string source;
  if (!scripted_.empty()) {
    std::string next = scripted_.front();
    scripted_.pop_front();
    // The scripted answer is consumed even when this box does not offer it; the box then takes its
    // default, and the log's source field names the rejected answer.
    int wanted = answerFromName(next);
    for (int b : buttons)
      if (b == wanted) answer = b;
    source = answer ? "script" : "default (scripted '" + next + "' not offered)";
  } else if (consoleOn_ && inIsTerminal_) {
    // Reached only when the script queue is empty; a 0 from askTerminal means no usable reply and
    // falls through to the default below.
    answer = askTerminal(caption, text, buttons);
    source = answer ? "terminal" : "default";
  } else {
    source = "default";
  }
  if (answer == 0) answer = defaultAnswer(style);

  char stamp[32] = "";
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // If localtime_r fails, the stamp stays empty and the time field of the log line is blank.
  if (localtime_r(&now, &tm)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  // Eight fields: button and answer names hold no tabs or line breaks, so only the free text is
  // escaped, which lets readMessageLog split each line on tabs.
  std::string line = std::string(stamp) + '\t' + std::to_string(::getpid()) + '\t' + escapeField(program_) + '\t' +
                     escapeField(caption) + '\t' + escapeField(text) + '\t' + buttonsText(style) + '\t' +
                     answerName(answer) + '\t' + escapeField(source) + '\n';
  // If the run folder cannot be made or the log cannot be opened, the box is still answered but
  // not logged; a failed write is retried only on EINTR.
  if (ensureRunDir(root_, nullptr)) {
    // One write of one line with O_APPEND keeps lines of several programs whole.
    int fd = ::open(messageLogFile(root_).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ssize_t n;
      do n = ::write(fd, line.data(), line.size());
      while (n < 0 && errno == EINTR);
      ::close(fd);
    }
  }
  return answer;
}

std::vector<MessageLogEntry> readMessageLog(const Root& root) {
  std::vector<MessageLogEntry> out;
  std::string text;
  // Any read status other than ok gives an empty list.
  if (readFile(messageLogFile(root), 64u << 20, text, nullptr) != ReadStatus::ok) return out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    std::vector<std::string_view> f;
    size_t i = 0;
    while (i <= line.size()) {
      size_t j = line.find('\t', i);
      if (j == std::string_view::npos) j = line.size();
      f.push_back(line.substr(i, j - i));
      i = j + 1;
    }
    // Lines without exactly eight fields, for example a line cut short, are skipped.
    if (f.size() != 8) continue;
    MessageLogEntry e;
    e.time = std::string(f[0]);
    // A pid field that is not a number reads as 0.
    e.pid = std::strtol(std::string(f[1]).c_str(), nullptr, 10);
    e.program = unescapeField(f[2]);
    e.caption = unescapeField(f[3]);
    e.text = unescapeField(f[4]);
    e.buttons = std::string(f[5]);
    e.answer = std::string(f[6]);
    e.source = unescapeField(f[7]);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace platform
