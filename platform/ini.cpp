/*
 * Parses INI text into a list of classified lines, answers case-insensitive lookups over it, edits
 * it in place and writes it back line for line, so untouched lines keep their exact text. Profile
 * ties this to files: it maps a file name to a host path and loads it, with a missing file read as
 * empty. For writes, update locks the file, reads and parses it, applies one change to the
 * document and replaces the file with format's output. get, keys and set walk the lines with an
 * inside-section flag, so keys above the first section header are never found.
 */
#include "platform/ini.h"

#include <algorithm>
#include <cstdint>

#include "platform/file_store.h"
#include "platform/paths.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Files larger than 4 MiB (4 << 20 bytes) are not read, and a line longer than kMaxLine
// characters, measured after its CR is dropped, makes parse fail.
constexpr size_t kMaxIniBytes = 4u << 20;
constexpr size_t kMaxLine = 4096;

// ASCII-only lower-casing, so name matching does not depend on the locale; bytes outside A to Z
// compare as they are.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// Strips spaces and tabs only, so a CR or other control character stays; an all-blank input gives
// an empty string.
std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

bool IniDocument::parse(std::string_view text, std::string_view fileName, IniDocument& out, std::string* error) {
  // The output is reset first, so after a failed parse it holds only the lines before the faulty
  // one.
  out.lines.clear();
  out.crlf = false;
  size_t pos = 0;
  size_t lineNo = 0;
  bool first = true;
  // Text ending in a newline produces no empty last line, because the loop stops once pos passes
  // the end, and format adds the newline back; empty text gives no lines at all.
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!raw.empty() && raw.back() == '\r') {
      raw.remove_suffix(1);
      // Only the first line decides the line ending: if it ends in CR LF, every line is written
      // back with CR LF, while a CR on any later line is still stripped.
      if (first) out.crlf = true;
    }
    first = false;
    // Captures lineNo by reference, so the message names the line being parsed, counted from 1.
    auto fail = [&](const std::string& what) {
      if (error) *error = std::string(fileName) + " line " + std::to_string(lineNo) + ": " + what;
      return false;
    };
    if (raw.size() > kMaxLine) return fail("line longer than " + std::to_string(kMaxLine) + " characters");
    if (raw.find('\0') != std::string_view::npos) return fail("NUL byte in the line");
    IniLine line;
    line.text = std::string(raw);
    std::string t = trim(raw);
    if (t.empty()) {
      line.kind = IniLine::Kind::blank;
    } else if (t[0] == ';' || t[0] == '#') {
      line.kind = IniLine::Kind::comment;
    } else if (t[0] == '[') {
      // Anything after the first ] is ignored, e.g. "[ Fonts ] ; note" gives the section "Fonts".
      size_t close = t.find(']');
      if (close == std::string::npos) return fail("section line without a closing ]");
      line.kind = IniLine::Kind::section;
      line.section = trim(std::string_view(t).substr(1, close - 1));
    } else if (size_t eq = t.find('='); eq != std::string::npos) {
      line.kind = IniLine::Kind::key;
      line.key = trim(std::string_view(t).substr(0, eq));
      line.value = trim(std::string_view(t).substr(eq + 1));
    } else {
      line.kind = IniLine::Kind::other;  // kept as it stands; the interpreter's reader may use it
    }
    out.lines.push_back(std::move(line));
  }
  return true;
}

std::string IniDocument::format() const {
  std::string out;
  // Every line, the last included, gets a line end, so a file read without a final newline is
  // written back with one.
  const char* eol = crlf ? "\r\n" : "\n";
  for (const auto& line : lines) {
    out += line.text;
    out += eol;
  }
  return out;
}

// Returns the first matching key in any header of that name, since inside is set again at each
// header; a later section with the same name is searched too.
std::optional<std::string> IniDocument::get(std::string_view section, std::string_view key) const {
  bool inside = false;
  for (const auto& line : lines) {
    if (line.kind == IniLine::Kind::section)
      inside = equalNocase(line.section, section);
    else if (inside && line.kind == IniLine::Kind::key && equalNocase(line.key, key))
      return line.value;
  }
  return std::nullopt;
}

// Lists each section name once, in the spelling of its first header; the duplicate test is
// quadratic in the number of sections.
std::vector<std::string> IniDocument::sections() const {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    if (line.kind != IniLine::Kind::section) continue;
    bool seen = false;
    for (const auto& s : out) seen = seen || equalNocase(s, line.section);
    if (!seen) out.push_back(line.section);
  }
  return out;
}

// Collects keys from every header of that name, not only the first, each listed once in the
// spelling first seen.
std::vector<std::string> IniDocument::keys(std::string_view section) const {
  std::vector<std::string> out;
  bool inside = false;
  for (const auto& line : lines) {
    if (line.kind == IniLine::Kind::section)
      inside = equalNocase(line.section, section);
    else if (inside && line.kind == IniLine::Kind::key) {
      bool seen = false;
      for (const auto& k : out) seen = seen || equalNocase(k, line.key);
      if (!seen) out.push_back(line.key);
    }
  }
  return out;
}

bool IniDocument::set(std::string_view section, std::string_view key, const std::optional<std::string>& value) {
  // A line break, a "]" in a section name or an "=" in a key would change the file's structure.
  if (section.empty() || hasLineBreak(section) || section.find(']') != std::string_view::npos) return false;
  // A key that is blank after trimming is rejected; the key is compared and written trimmed, while
  // the section name is written exactly as given.
  if (trim(key).empty() || hasLineBreak(key) || key.find('=') != std::string_view::npos) return false;
  if (value && hasLineBreak(*value)) return false;
  std::string k = trim(key);

  bool inside = false;
  std::optional<size_t> sectionLine;
  size_t insertAt = 0;  // after the last non-blank line of the first matching section
  for (size_t i = 0; i < lines.size(); ++i) {
    IniLine& line = lines[i];
    if (line.kind == IniLine::Kind::section) {
      if (inside) break;  // only the first section of that name is written
      inside = equalNocase(line.section, section);
      if (inside) {
        sectionLine = i;
        insertAt = i + 1;
      }
      continue;
    }
    if (!inside) continue;
    // Only the first equal key is changed; after a delete, a later duplicate in the same section
    // becomes the one get returns.
    if (line.kind == IniLine::Kind::key && equalNocase(line.key, k)) {
      if (!value) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        line.value = trim(*value);
        // The line is rebuilt as key=value without blanks, so the old line's spacing is not kept.
        line.text = line.key + "=" + line.value;
      }
      return true;
    }
    // insertAt follows the last non-blank line, so a new key lands before the blank lines that
    // lead to the next section: with the header at 0, keys at 1 and 2, a blank at 3 and the next
    // header at 4, insertAt is 3.
    if (line.kind != IniLine::Kind::blank) insertAt = i + 1;
  }
  // Deleting a key that does not exist still counts as success and changes nothing.
  if (!value) return true;
  IniLine added;
  added.kind = IniLine::Kind::key;
  added.key = k;
  added.value = trim(*value);
  added.text = added.key + "=" + added.value;
  if (!sectionLine) {
    // A blank line separates the new section from earlier content unless the document already ends
    // with one or is empty.
    if (!lines.empty() && lines.back().kind != IniLine::Kind::blank)
      lines.push_back(IniLine{IniLine::Kind::blank, "", "", "", ""});
    IniLine header;
    header.kind = IniLine::Kind::section;
    header.section = std::string(section);
    header.text = "[" + header.section + "]";
    lines.push_back(std::move(header));
    lines.push_back(std::move(added));
    return true;
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(added));
  return true;
}

void IniDocument::removeSection(std::string_view section) {
  std::vector<IniLine> kept;
  bool inside = false;
  for (auto& line : lines) {
    if (line.kind == IniLine::Kind::section) inside = equalNocase(line.section, section);
    if (!inside) kept.push_back(std::move(line));
  }
  lines = std::move(kept);
}

// A bare name, neither a Windows path nor containing a slash, is first joined to the Windows
// folder; when mapPath gives no host path, that name itself is used as the host path.
fs::path Profile::filePath(std::string_view file) const {
  std::string name(file);
  if (!isWindowsPath(name) && name.find('/') == std::string::npos) name = windowsJoin(kWindowsFolder, name);
  auto mapped = mapPath(root_, name);
  return mapped ? mapped->path : fs::path(name);
}

// A missing file yields a fresh empty document and true; any read status other than ok returns
// false, and parse errors are also written to error_.
bool Profile::load(std::string_view file, IniDocument& out) {
  fs::path path = filePath(file);
  std::string text;
  switch (readFile(path, kMaxIniBytes, text, &error_)) {
    case ReadStatus::missing: out = IniDocument{}; return true;
    case ReadStatus::ok: break;
    default: return false;
  }
  return IniDocument::parse(text, path.string(), out, &error_);
}

std::string Profile::getString(std::string_view file, std::string_view section, std::string_view key,
                               std::string_view fallback) {
  IniDocument doc;
  if (!load(file, doc)) return std::string(fallback);
  auto value = doc.get(section, key);
  if (!value) return std::string(fallback);
  std::string v = *value;
  // Strips one pair of matching quotes: "abc" and 'abc' both give abc, while "abc' or a single
  // quote character stays as it is.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return v;
}

int32_t Profile::getInt(std::string_view file, std::string_view section, std::string_view key, int32_t fallback) {
  // A missing key reads as the empty string, which fails the digit test below and returns
  // fallback.
  std::string v = getString(file, section, key, "");
  size_t i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  if (i >= v.size() || v[i] < '0' || v[i] > '9') return fallback;
  int64_t n = 0;
  // Clamping at each step keeps n from overflowing: "99999999999" gives 2147483647 and
  // "-99999999999" gives -2147483647. Digits stop at the first other character, so "12px" gives
  // 12.
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = std::min<int64_t>(n * 10 + (v[i] - '0'), INT32_MAX);
  return static_cast<int32_t>(negative ? -n : n);
}

template <typename Change>
bool Profile::update(std::string_view file, Change change) {
  fs::path path = filePath(file);
  std::error_code ec;
  // The error from create_directories is not checked; only the lock, read, change and write
  // results decide the return value.
  fs::create_directories(path.parent_path(), ec);
  auto lock = FileLock::acquire(path, true, &error_);
  if (!lock) return false;
  IniDocument doc;
  std::string text;
  // The file is read only after the lock is held, so the change applies to the latest contents; a
  // damaged file or a change returning false returns before replaceFile and leaves the file
  // untouched.
  switch (readFile(path, kMaxIniBytes, text, &error_)) {
    case ReadStatus::missing: break;
    case ReadStatus::ok:
      if (!IniDocument::parse(text, path.string(), doc, &error_)) return false;
      break;
    default: return false;
  }
  if (!change(doc)) return false;
  return replaceFile(path, doc.format(), &error_);
}

bool Profile::writeString(std::string_view file, std::string_view section, std::string_view key,
                          const std::optional<std::string>& value) {
  return update(file, [&](IniDocument& doc) {
    if (doc.set(section, key, value)) return true;
    // set fails only on names or values it cannot write, so the message is built here, where
    // section and key are known.
    error_ =
        "cannot write [" + std::string(section) + "] " + std::string(key) + ": a name or value breaks the file's lines";
    return false;
  });
}

bool Profile::deleteSection(std::string_view file, std::string_view section) {
  return update(file, [&](IniDocument& doc) {
    // The change always succeeds, so on a missing file update still writes an empty file.
    doc.removeSection(section);
    return true;
  });
}

}  // namespace platform
