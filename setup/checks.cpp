/*
 * Checks the text typed into the hardware and destination dialogs. Both number fields are trimmed
 * and parsed in base 10 or 16, then matched against the allowed IRQ or I/O base values. A folder
 * is rebuilt name by name behind its drive prefix, and every kept name gets a backslash after it.
 */
#include "setup/checks.h"

namespace setup {

namespace {

// Only spaces and tabs are removed; other whitespace stays and later fails the digit or name
// checks.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Digits of the base only, at most 8 of them, nothing else.
std::optional<uint32_t> parseDigits(std::string_view s, int base) {
  s = trim(s);
  // Eight digits at most keeps even hexadecimal FFFFFFFF inside uint32_t, so the accumulation
  // below cannot overflow.
  if (s.empty() || s.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    // Any other character maps to 99, which is refused in every base, so a sign or a "0x" prefix
    // fails.
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : 99;
    if (d >= base) return std::nullopt;
    v = v * uint32_t(base) + uint32_t(d);
  }
  return v;
}

}  // namespace

std::optional<int> parseIrqField(std::string_view text) {
  auto v = parseDigits(text, 10);
  // Leading zeros pass: "010" parses to 10 and is accepted.
  if (!v || *v < 10 || *v > 15) return std::nullopt;
  return int(*v);
}

std::optional<uint16_t> parseIoBaseField(std::string_view text) {
  auto v = parseDigits(text, 16);
  // "0140" gives 0x140 and is accepted; "140h" is refused by the digit check.
  if (!v || (*v != 0x140 && *v != 0x180 && *v != 0x240 && *v != 0x280)) return std::nullopt;
  return uint16_t(*v);
}

std::optional<std::string> validFolder(std::string_view text) {
  text = trim(text);
  if (text.size() < 3 || text.size() > 240) return std::nullopt;
  const char drive = text[0];
  if (!((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) || text[1] != ':' || text[2] != '\\')
    return std::nullopt;
  std::string out(text.substr(0, 3));
  std::string_view rest = text.substr(3);
  while (!rest.empty()) {
    size_t cut = rest.find('\\');
    std::string_view name = rest.substr(0, cut);
    // An empty name with more text after it comes from a doubled backslash.
    if (name.empty() && cut != std::string_view::npos) return std::nullopt;  // "\\" inside
    if (name.empty()) break;
    // Rejects a name of "." or "..", and any name ending in a dot or space.
    if (name == "." || name == ".." || name.back() == '.' || name.back() == ' ') return std::nullopt;
    for (char c : name)
      if (static_cast<unsigned char>(c) < 32 || std::string_view("<>:\"/|?*").find(c) != std::string_view::npos)
        return std::nullopt;
    // For example "c:\a\b" becomes "c:\a\b\", and the drive letter keeps its case.
    out.append(name);
    out.push_back('\\');
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return out;
}

}  // namespace setup
