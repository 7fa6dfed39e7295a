#include "platform/msgbox.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>

#include "platform/file_store.h"

namespace platform {

namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string trim_lower(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += lower_ascii(c);
  return out;
}

// Log fields are separated by tabs; backslash, tab and line breaks inside a field are escaped.
std::string escape_field(std::string_view s) {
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

std::string unescape_field(std::string_view s) {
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

std::string buttons_text(uint32_t style) {
  std::string out;
  for (int b : box_buttons(style)) {
    if (!out.empty()) out += '/';
    out += answer_name(b);
  }
  return out;
}

}  // namespace

const char* answer_name(int answer) {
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

int answer_from_name(std::string_view name) {
  std::string n = trim_lower(name);
  for (int a = IDOK; a <= IDNO; ++a)
    if (n == answer_name(a)) return a;
  return 0;
}

std::vector<int> box_buttons(uint32_t style) {
  switch (style & 0xF) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

int default_answer(uint32_t style) {
  auto buttons = box_buttons(style);
  for (int b : buttons)
    if (b == IDCANCEL) return IDCANCEL;
  if ((style & 0xF) == MB_YESNO) return IDNO;
  if ((style & 0xF) == MB_ABORTRETRYIGNORE) return IDABORT;
  return IDOK;
}

std::filesystem::path message_log_file(const Root& root) { return run_dir(root) / "messages.log"; }

MessageBoxes::MessageBoxes(Root root, std::string_view scripted, std::string program_name)
    : root_(std::move(root)),
      program_(std::move(program_name)),
      in_is_terminal_(::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1) {
  size_t i = 0;
  while (i <= scripted.size()) {
    size_t j = scripted.find(',', i);
    if (j == std::string_view::npos) j = scripted.size();
    std::string a = trim_lower(scripted.substr(i, j - i));
    if (!a.empty()) scripted_.push_back(a);
    i = j + 1;
  }
}

MessageBoxes MessageBoxes::from_environment(const Root& root, std::string program_name) {
  const char* env = std::getenv("QV_ANSWERS");
  return MessageBoxes(root, env ? env : "", std::move(program_name));
}

void MessageBoxes::set_terminal(std::FILE* in, std::FILE* out, bool is_terminal) {
  in_ = in;
  out_ = out;
  in_is_terminal_ = is_terminal;
}

int MessageBoxes::ask_terminal(std::string_view caption, std::string_view text, const std::vector<int>& buttons) {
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
      prompt += answer_name(buttons[i]);
    }
    prompt += ")? ";
    std::fputs(prompt.c_str(), out_);
    std::fflush(out_);
    char line[64];
    if (std::fgets(line, sizeof line, in_) == nullptr) return 0;  // end of input: the default
    std::string reply = trim_lower(line);
    for (int b : buttons) {
      std::string name = answer_name(b);
      if (!reply.empty() && name.compare(0, reply.size(), reply) == 0) return b;
    }
  }
  return 0;
}

int MessageBoxes::show(std::string_view caption, std::string_view text, uint32_t style) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<int> buttons = box_buttons(style);
  int answer = 0;
  std::string source;
  if (!scripted_.empty()) {
    std::string next = scripted_.front();
    scripted_.pop_front();
    int wanted = answer_from_name(next);
    for (int b : buttons)
      if (b == wanted) answer = b;
    source = answer ? "script" : "default (scripted '" + next + "' not offered)";
  } else if (console_on_ && in_is_terminal_) {
    answer = ask_terminal(caption, text, buttons);
    source = answer ? "terminal" : "default";
  } else {
    source = "default";
  }
  if (answer == 0) answer = default_answer(style);

  char stamp[32] = "";
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (localtime_r(&now, &tm)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::string line = std::string(stamp) + '\t' + std::to_string(::getpid()) + '\t' + escape_field(program_) + '\t' +
                     escape_field(caption) + '\t' + escape_field(text) + '\t' + buttons_text(style) + '\t' +
                     answer_name(answer) + '\t' + escape_field(source) + '\n';
  if (ensure_run_dir(root_, nullptr)) {
    // One write of one line with O_APPEND keeps lines of several programs whole.
    int fd = ::open(message_log_file(root_).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ssize_t n;
      do n = ::write(fd, line.data(), line.size());
      while (n < 0 && errno == EINTR);
      ::close(fd);
    }
  }
  return answer;
}

std::vector<MessageLogEntry> read_message_log(const Root& root) {
  std::vector<MessageLogEntry> out;
  std::string text;
  if (read_file(message_log_file(root), 64u << 20, text, nullptr) != ReadStatus::ok) return out;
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
    if (f.size() != 8) continue;
    MessageLogEntry e;
    e.time = std::string(f[0]);
    e.pid = std::strtol(std::string(f[1]).c_str(), nullptr, 10);
    e.program = unescape_field(f[2]);
    e.caption = unescape_field(f[3]);
    e.text = unescape_field(f[4]);
    e.buttons = std::string(f[5]);
    e.answer = std::string(f[6]);
    e.source = unescape_field(f[7]);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace platform
