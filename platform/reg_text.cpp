/*
 * Converts between REGEDIT4 text and the in-memory RegistryData. parseRegistryText reads the
 * header, key lines and value lines into keys kept in file order, and formatRegistryText with
 * formatValueData writes them back. Key paths go through canonicalKeyPath before they are stored,
 * and every lookup compares with regNameEqual, so hklm\Software and HKEY_LOCAL_MACHINE\SOFTWARE
 * reach the same key. createKey stores parents before their children, so formatted text lists each
 * parent first, and keyExists also counts parents that were never stored.
 */
#include "platform/reg_text.h"

#include <array>
#include <cstdio>

namespace platform {

namespace {

// Each hive with the short name canonicalKeyPath also accepts; the first column is the spelling
// every canonical path begins with.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> hives{{
    {"HKEY_LOCAL_MACHINE", "HKLM"},
    {"HKEY_CURRENT_USER", "HKCU"},
    {"HKEY_CLASSES_ROOT", "HKCR"},
    {"HKEY_USERS", "HKU"},
    {"HKEY_CURRENT_CONFIG", "HKCC"},
}};

// Folds only A to Z, so names that differ in non-ASCII letters never compare equal.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when child lies anywhere below parent: the character just past parent's length must be a
// backslash, so HKLM\A is a prefix of HKLM\A\B but not of HKLM\AB.
bool isPrefixKey(std::string_view parent, std::string_view child) {
  return child.size() > parent.size() && child[parent.size()] == '\\' &&
         regNameEqual(parent, child.substr(0, parent.size()));
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted string with \\ and \" escapes starting at text[pos] == '"'.
bool readQuoted(std::string_view text, size_t& pos, std::string& out) {
  out.clear();
  ++pos;
  while (pos < text.size()) {
    char c = text[pos++];
    if (c == '"') return true;
    // Any escaped character is taken literally, not only backslash and quote; a backslash as the
    // very last character is kept as text and the loop then ends without a quote, returning false.
    if (c == '\\' && pos < text.size()) c = text[pos++];
    out += c;
  }
  return false;
}

// Escapes the two characters readQuoted would otherwise end on or swallow, so readQuoted gives the
// same text back.
std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Needs exactly one NUL, at the end: an interior NUL is below 0x20 and fails the loop. Bytes from
// 0x80 up pass and are written raw between the quotes.
bool writableAsQuotedString(const RegValue& v) {
  if (v.data.empty() || v.data.back() != 0) return false;
  for (size_t i = 0; i + 1 < v.data.size(); ++i)
    if (v.data[i] < 0x20 || v.data[i] == 0x7f) return false;
  return true;
}

// Strips spaces and tabs only; an all-blank string gives "".
std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

bool regNameEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

std::string canonicalKeyPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('\\', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  if (parts.empty()) return {};
  std::string out;
  for (const auto& [full, abbrev] : hives)
    if (regNameEqual(parts[0], full) || regNameEqual(parts[0], abbrev)) out = std::string(full);
  if (out.empty()) return {};
  for (size_t k = 1; k < parts.size(); ++k) {
    out += '\\';
    out += parts[k];
  }
  return out;
}

// Compares whole paths ignoring case only, so the path must already be canonical: HKLM\X does not
// find HKEY_LOCAL_MACHINE\X. The pointer is good until keys next grows or shrinks.
RegKeyData* RegistryData::findKey(std::string_view path) {
  for (auto& key : keys)
    if (regNameEqual(key.path, path)) return &key;
  return nullptr;
}

const RegKeyData* RegistryData::findKey(std::string_view path) const {
  for (const auto& key : keys)
    if (regNameEqual(key.path, path)) return &key;
  return nullptr;
}

// A key exists when it is stored or any stored key lies below it, so HKEY_LOCAL_MACHINE\Software
// exists once a key under it is stored. Any non-empty path without a backslash counts as a hive.
bool RegistryData::keyExists(std::string_view path) const {
  for (const auto& key : keys)
    if (regNameEqual(key.path, path) || isPrefixKey(path, key.path)) return true;
  // A hive exists even when nothing is stored under it.
  return path.find('\\') == std::string_view::npos && !path.empty();
}

RegKeyData& RegistryData::createKey(std::string_view path) {
  if (RegKeyData* key = findKey(path)) return *key;
  size_t slash = path.rfind('\\');
  // Recurses only while the parent still holds a backslash, so a hive is never stored as a parent;
  // parents are pushed before the child.
  if (slash != std::string_view::npos && path.substr(0, slash).find('\\') != std::string_view::npos)
    createKey(path.substr(0, slash));
  keys.push_back(RegKeyData{std::string(path), {}});
  // The reference points into keys and is good only until the next push or erase.
  return keys.back();
}

bool parseRegistryText(std::string_view text, std::string_view fileName, RegistryData& out, std::string* error) {
  // out is cleared even when parsing fails, so a failure leaves the keys read so far.
  out.keys.clear();
  size_t lineNo = 0;
  size_t pos = 0;
  bool seenHeader = false;
  // Points into out.keys; it is reset on every key line because createKey and erase_if can move
  // the keys.
  RegKeyData* current = nullptr;
  bool currentDeleted = false;
  auto fail = [&](size_t line, const std::string& what) {
    if (error) *error = std::string(fileName) + " line " + std::to_string(line) + ": " + what;
    return false;
  };
  // CRLF files parse because the trailing CR is dropped; the hex continuation below also draws
  // lines here, which advances lineNo.
  auto nextLine = [&](std::string& line) {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    line.assign(text.substr(pos, end - pos));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = end + 1;
    ++lineNo;
    return true;
  };

  std::string line;
  while (nextLine(line)) {
    if (line.find('\0') != std::string::npos) return fail(lineNo, "NUL byte in the line");
    std::string t = trim(line);
    // Blank lines may come before REGEDIT4; any other first line fails.
    if (!seenHeader) {
      if (t.empty()) continue;
      if (t != "REGEDIT4") return fail(lineNo, "expected the header REGEDIT4");
      seenHeader = true;
      continue;
    }
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      if (t.back() != ']') return fail(lineNo, "key line without a closing ]");
      std::string_view inner(t);
      inner = inner.substr(1, inner.size() - 2);
      // [-path] deletes the key and every key below it; value lines that follow fail until the
      // next key line.
      bool remove = !inner.empty() && inner[0] == '-';
      if (remove) inner.remove_prefix(1);
      std::string path = canonicalKeyPath(inner);
      if (path.empty()) return fail(lineNo, "key does not begin with a known HKEY_ root");
      if (remove) {
        std::erase_if(out.keys,
                      [&](const RegKeyData& k) { return regNameEqual(k.path, path) || isPrefixKey(path, k.path); });
        current = nullptr;
        currentDeleted = true;
      } else {
        // A repeated key line reopens the stored key, so its values merge with the earlier ones.
        current = &out.createKey(path);
        currentDeleted = false;
      }
      continue;
    }
    if (t[0] != '"' && t[0] != '@') return fail(lineNo, "expected a key line [..] or a value line \"name\"=...");
    if (current == nullptr) {
      if (currentDeleted) return fail(lineNo, "value inside a deleted key");
      return fail(lineNo, "value line before the first key");
    }
    size_t p = 0;
    RegValue value;
    if (t[0] == '@') {
      p = 1;
    } else if (!readQuoted(t, p, value.name)) {
      return fail(lineNo, "value name without its closing quote");
    }
    while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
    if (p >= t.size() || t[p] != '=') return fail(lineNo, "expected = after the value name");
    ++p;
    while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
    std::string_view rest = std::string_view(t).substr(p);
    // Kept because a hex continuation reads further lines and moves lineNo on.
    size_t valueLine = lineNo;

    // name=- removes the value; removing an absent one is not an error.
    if (rest == "-") {
      std::erase_if(current->values, [&](const RegValue& v) { return regNameEqual(v.name, value.name); });
      continue;
    }
    if (!rest.empty() && rest[0] == '"') {
      size_t q = 0;
      std::string s;
      if (!readQuoted(rest, q, s)) return fail(valueLine, "string without its closing quote");
      if (!trim(rest.substr(q)).empty()) return fail(valueLine, "text after the closing quote");
      value.type = RegType::string;
      value.data.assign(s.begin(), s.end());
      // Strings are stored with their terminating NUL: "abc" becomes 61 62 63 00.
      value.data.push_back(0);
    } else if (rest.rfind("dword:", 0) == 0) {
      std::string digits = trim(rest.substr(6));
      if (digits.empty() || digits.size() > 8) return fail(valueLine, "dword needs 1 to 8 hexadecimal digits");
      uint32_t v = 0;
      for (char c : digits) {
        int d = hexDigit(c);
        if (d < 0) return fail(valueLine, "bad hexadecimal digit in dword");
        v = (v << 4) | static_cast<uint32_t>(d);
      }
      value.type = RegType::dword;
      value.data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    } else if (rest.rfind("hex", 0) == 0) {
      size_t q = 3;
      value.type = RegType::binary;
      // hex(N) takes 1 to 8 hex digits as the type, so hex(7): is a multi-string; close - q > 9
      // means 9 or more digits.
      if (q < rest.size() && rest[q] == '(') {
        size_t close = rest.find(')', q);
        if (close == std::string_view::npos || close == q + 1 || close - q > 9)
          return fail(valueLine, "bad hex(type) form");
        uint32_t type = 0;
        for (size_t k = q + 1; k < close; ++k) {
          int d = hexDigit(rest[k]);
          if (d < 0) return fail(valueLine, "bad hex(type) form");
          type = (type << 4) | static_cast<uint32_t>(d);
        }
        value.type = static_cast<RegType>(type);
        q = close + 1;
      }
      if (q >= rest.size() || rest[q] != ':') return fail(valueLine, "expected : after hex");
      std::string bytes(rest.substr(q + 1));
      // A trailing backslash continues the byte list on the next line.
      while (!bytes.empty() && trim(bytes).size() > 0 && trim(bytes).back() == '\\') {
        bytes = trim(bytes);
        bytes.pop_back();
        std::string more;
        if (!nextLine(more)) return fail(valueLine, "hex list continues past the end of the file");
        bytes += more;
      }
      size_t k = 0;
      // Bytes are hex pairs separated by commas with optional blanks; a trailing comma is accepted
      // and hex: alone gives empty data, e.g. hex:01, 02 gives 01 02.
      while (k < bytes.size()) {
        while (k < bytes.size() && (bytes[k] == ' ' || bytes[k] == '\t')) ++k;
        if (k >= bytes.size()) break;
        // Byte errors report lineNo, the last line a continued list reached, not valueLine.
        if (k + 1 >= bytes.size() || hexDigit(bytes[k]) < 0 || hexDigit(bytes[k + 1]) < 0)
          return fail(lineNo, "bad byte in hex list");
        value.data.push_back(static_cast<uint8_t>(hexDigit(bytes[k]) * 16 + hexDigit(bytes[k + 1])));
        k += 2;
        while (k < bytes.size() && (bytes[k] == ' ' || bytes[k] == '\t')) ++k;
        if (k < bytes.size()) {
          if (bytes[k] != ',') return fail(lineNo, "expected , between hex bytes");
          ++k;
        }
      }
    } else {
      return fail(valueLine, "unknown value data (expected \"text\", dword: or hex:)");
    }
    // A repeated value name replaces the earlier value in its place and takes the new spelling;
    // the last definition wins.
    bool replaced = false;
    for (auto& v : current->values)
      if (regNameEqual(v.name, value.name)) {
        v = std::move(value);
        replaced = true;
        break;
      }
    if (!replaced) current->values.push_back(std::move(value));
  }
  // An empty or all-blank text fails here; lineNo 0 is reported as 1.
  if (!seenHeader) return fail(lineNo == 0 ? 1 : lineNo, "expected the header REGEDIT4 (empty file)");
  return true;
}

std::string formatValueData(const RegValue& v) {
  char buf[16];
  // Only exactly 4 bytes give the dword: form; a dword of another size falls through to hex(4):.
  if (v.type == RegType::dword && v.data.size() == 4) {
    uint32_t d = static_cast<uint32_t>(v.data[0]) | static_cast<uint32_t>(v.data[1]) << 8 |
                 static_cast<uint32_t>(v.data[2]) << 16 | static_cast<uint32_t>(v.data[3]) << 24;
    std::snprintf(buf, sizeof buf, "%08x", d);
    return std::string("dword:") + buf;
  }
  // The trailing NUL stays out of the quotes; a string with a TAB, such as a TAB b NUL, is written
  // hex(1):61,09,62,00 instead.
  if (v.type == RegType::string && writableAsQuotedString(v))
    return quote(std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
  std::string out = "hex";
  // Only binary uses plain hex:; every other type, none included, carries its number so parsing
  // restores it. buf holds (ffffffff) and its NUL.
  if (v.type != RegType::binary) {
    std::snprintf(buf, sizeof buf, "(%x)", static_cast<unsigned>(v.type));
    out += buf;
  }
  out += ':';
  for (size_t i = 0; i < v.data.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%s%02x", i ? "," : "", v.data[i]);
    out += buf;
  }
  return out;
}

std::string formatRegistryText(const RegistryData& data) {
  // A blank line precedes each key; keys and values come out in vector order, the default value as
  // @.
  std::string out = "REGEDIT4\n";
  for (const auto& key : data.keys) {
    out += "\n[" + key.path + "]\n";
    for (const auto& v : key.values) {
      out += v.name.empty() ? std::string("@") : quote(v.name);
      out += '=';
      out += formatValueData(v);
      out += '\n';
    }
  }
  return out;
}

}  // namespace platform
