#include "platform/reg_text.h"

#include <array>
#include <cstdio>

namespace platform {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> hives{{
    {"HKEY_LOCAL_MACHINE", "HKLM"},
    {"HKEY_CURRENT_USER", "HKCU"},
    {"HKEY_CLASSES_ROOT", "HKCR"},
    {"HKEY_USERS", "HKU"},
    {"HKEY_CURRENT_CONFIG", "HKCC"},
}};

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_prefix_key(std::string_view parent, std::string_view child) {
  return child.size() > parent.size() && child[parent.size()] == '\\' &&
         reg_name_equal(parent, child.substr(0, parent.size()));
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted string with \\ and \" escapes starting at text[pos] == '"'.
bool read_quoted(std::string_view text, size_t& pos, std::string& out) {
  out.clear();
  ++pos;
  while (pos < text.size()) {
    char c = text[pos++];
    if (c == '"') return true;
    if (c == '\\' && pos < text.size()) c = text[pos++];
    out += c;
  }
  return false;
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

bool writable_as_quoted_string(const RegValue& v) {
  if (v.data.empty() || v.data.back() != 0) return false;
  for (size_t i = 0; i + 1 < v.data.size(); ++i)
    if (v.data[i] < 0x20 || v.data[i] == 0x7f) return false;
  return true;
}

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

bool reg_name_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

std::string canonical_key_path(std::string_view path) {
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
    if (reg_name_equal(parts[0], full) || reg_name_equal(parts[0], abbrev)) out = std::string(full);
  if (out.empty()) return {};
  for (size_t k = 1; k < parts.size(); ++k) {
    out += '\\';
    out += parts[k];
  }
  return out;
}

RegKeyData* RegistryData::find_key(std::string_view path) {
  for (auto& key : keys)
    if (reg_name_equal(key.path, path)) return &key;
  return nullptr;
}

const RegKeyData* RegistryData::find_key(std::string_view path) const {
  for (const auto& key : keys)
    if (reg_name_equal(key.path, path)) return &key;
  return nullptr;
}

bool RegistryData::key_exists(std::string_view path) const {
  for (const auto& key : keys)
    if (reg_name_equal(key.path, path) || is_prefix_key(path, key.path)) return true;
  // A hive exists even when nothing is stored under it.
  return path.find('\\') == std::string_view::npos && !path.empty();
}

RegKeyData& RegistryData::create_key(std::string_view path) {
  if (RegKeyData* key = find_key(path)) return *key;
  size_t slash = path.rfind('\\');
  if (slash != std::string_view::npos && path.substr(0, slash).find('\\') != std::string_view::npos)
    create_key(path.substr(0, slash));
  keys.push_back(RegKeyData{std::string(path), {}});
  return keys.back();
}

bool parse_registry_text(std::string_view text, std::string_view file_name, RegistryData& out, std::string* error) {
  out.keys.clear();
  size_t line_no = 0;
  size_t pos = 0;
  bool seen_header = false;
  RegKeyData* current = nullptr;
  bool current_deleted = false;
  auto fail = [&](size_t line, const std::string& what) {
    if (error) *error = std::string(file_name) + " line " + std::to_string(line) + ": " + what;
    return false;
  };
  auto next_line = [&](std::string& line) {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    line.assign(text.substr(pos, end - pos));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = end + 1;
    ++line_no;
    return true;
  };

  std::string line;
  while (next_line(line)) {
    if (line.find('\0') != std::string::npos) return fail(line_no, "NUL byte in the line");
    std::string t = trim(line);
    if (!seen_header) {
      if (t.empty()) continue;
      if (t != "REGEDIT4") return fail(line_no, "expected the header REGEDIT4");
      seen_header = true;
      continue;
    }
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      if (t.back() != ']') return fail(line_no, "key line without a closing ]");
      std::string_view inner(t);
      inner = inner.substr(1, inner.size() - 2);
      bool remove = !inner.empty() && inner[0] == '-';
      if (remove) inner.remove_prefix(1);
      std::string path = canonical_key_path(inner);
      if (path.empty()) return fail(line_no, "key does not begin with a known HKEY_ root");
      if (remove) {
        std::erase_if(out.keys,
                      [&](const RegKeyData& k) { return reg_name_equal(k.path, path) || is_prefix_key(path, k.path); });
        current = nullptr;
        current_deleted = true;
      } else {
        current = &out.create_key(path);
        current_deleted = false;
      }
      continue;
    }
    if (t[0] != '"' && t[0] != '@') return fail(line_no, "expected a key line [..] or a value line \"name\"=...");
    if (current == nullptr) {
      if (current_deleted) return fail(line_no, "value inside a deleted key");
      return fail(line_no, "value line before the first key");
    }
    size_t p = 0;
    RegValue value;
    if (t[0] == '@') {
      p = 1;
    } else if (!read_quoted(t, p, value.name)) {
      return fail(line_no, "value name without its closing quote");
    }
    while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
    if (p >= t.size() || t[p] != '=') return fail(line_no, "expected = after the value name");
    ++p;
    while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
    std::string_view rest = std::string_view(t).substr(p);
    size_t value_line = line_no;

    if (rest == "-") {
      std::erase_if(current->values, [&](const RegValue& v) { return reg_name_equal(v.name, value.name); });
      continue;
    }
    if (!rest.empty() && rest[0] == '"') {
      size_t q = 0;
      std::string s;
      if (!read_quoted(rest, q, s)) return fail(value_line, "string without its closing quote");
      if (!trim(rest.substr(q)).empty()) return fail(value_line, "text after the closing quote");
      value.type = RegType::string;
      value.data.assign(s.begin(), s.end());
      value.data.push_back(0);
    } else if (rest.rfind("dword:", 0) == 0) {
      std::string digits = trim(rest.substr(6));
      if (digits.empty() || digits.size() > 8) return fail(value_line, "dword needs 1 to 8 hexadecimal digits");
      uint32_t v = 0;
      for (char c : digits) {
        int d = hex_digit(c);
        if (d < 0) return fail(value_line, "bad hexadecimal digit in dword");
        v = (v << 4) | static_cast<uint32_t>(d);
      }
      value.type = RegType::dword;
      value.data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    } else if (rest.rfind("hex", 0) == 0) {
      size_t q = 3;
      value.type = RegType::binary;
      if (q < rest.size() && rest[q] == '(') {
        size_t close = rest.find(')', q);
        if (close == std::string_view::npos || close == q + 1 || close - q > 9)
          return fail(value_line, "bad hex(type) form");
        uint32_t type = 0;
        for (size_t k = q + 1; k < close; ++k) {
          int d = hex_digit(rest[k]);
          if (d < 0) return fail(value_line, "bad hex(type) form");
          type = (type << 4) | static_cast<uint32_t>(d);
        }
        value.type = static_cast<RegType>(type);
        q = close + 1;
      }
      if (q >= rest.size() || rest[q] != ':') return fail(value_line, "expected : after hex");
      std::string bytes(rest.substr(q + 1));
      // A trailing backslash continues the byte list on the next line.
      while (!bytes.empty() && trim(bytes).size() > 0 && trim(bytes).back() == '\\') {
        bytes = trim(bytes);
        bytes.pop_back();
        std::string more;
        if (!next_line(more)) return fail(value_line, "hex list continues past the end of the file");
        bytes += more;
      }
      size_t k = 0;
      while (k < bytes.size()) {
        while (k < bytes.size() && (bytes[k] == ' ' || bytes[k] == '\t')) ++k;
        if (k >= bytes.size()) break;
        if (k + 1 >= bytes.size() || hex_digit(bytes[k]) < 0 || hex_digit(bytes[k + 1]) < 0)
          return fail(line_no, "bad byte in hex list");
        value.data.push_back(static_cast<uint8_t>(hex_digit(bytes[k]) * 16 + hex_digit(bytes[k + 1])));
        k += 2;
        while (k < bytes.size() && (bytes[k] == ' ' || bytes[k] == '\t')) ++k;
        if (k < bytes.size()) {
          if (bytes[k] != ',') return fail(line_no, "expected , between hex bytes");
          ++k;
        }
      }
    } else {
      return fail(value_line, "unknown value data (expected \"text\", dword: or hex:)");
    }
    bool replaced = false;
    for (auto& v : current->values)
      if (reg_name_equal(v.name, value.name)) {
        v = std::move(value);
        replaced = true;
        break;
      }
    if (!replaced) current->values.push_back(std::move(value));
  }
  if (!seen_header) return fail(line_no == 0 ? 1 : line_no, "expected the header REGEDIT4 (empty file)");
  return true;
}

std::string format_value_data(const RegValue& v) {
  char buf[16];
  if (v.type == RegType::dword && v.data.size() == 4) {
    uint32_t d = static_cast<uint32_t>(v.data[0]) | static_cast<uint32_t>(v.data[1]) << 8 |
                 static_cast<uint32_t>(v.data[2]) << 16 | static_cast<uint32_t>(v.data[3]) << 24;
    std::snprintf(buf, sizeof buf, "%08x", d);
    return std::string("dword:") + buf;
  }
  if (v.type == RegType::string && writable_as_quoted_string(v))
    return quote(std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
  std::string out = "hex";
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

std::string format_registry_text(const RegistryData& data) {
  std::string out = "REGEDIT4\n";
  for (const auto& key : data.keys) {
    out += "\n[" + key.path + "]\n";
    for (const auto& v : key.values) {
      out += v.name.empty() ? std::string("@") : quote(v.name);
      out += '=';
      out += format_value_data(v);
      out += '\n';
    }
  }
  return out;
}

}  // namespace platform
