/*
 * Finds font table records and turns segmented Type 1 files into font-file text. fontFileText
 * reads six-byte segment headers (a two-byte type, then a four-byte little-endian length). Text
 * segments go through appendText, which puts the alias in place of the first occurrence of the
 * name on each line. Binary segments become uppercase hex pairs. Any other type or a truncated
 * segment ends the walk.
 */
#include "fonts/font_table.h"
#include "platform/ascii.h"

#include <cctype>
#include <cstdint>

namespace fonts {

namespace {

// Appends a text segment, renaming per line when an alias is set.
void appendText(std::string& out, std::string_view text, std::string_view name, std::string_view alias,
                bool& lineRenamed) {
  if (alias.empty() || name.empty()) {
    out.append(text);
    return;
  }
  size_t i = 0;
  while (i < text.size()) {
    // Each line keeps its terminator; a CR LF pair splits into two lines, the second just the LF.
    size_t end = text.find_first_of("\r\n", i);
    size_t stop = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(i, stop - i);
    size_t at = lineRenamed ? std::string_view::npos : line.find(name);
    if (at != std::string_view::npos) {
      out.append(line.substr(0, at));
      out.append(alias);
      out.append(line.substr(at + name.size()));
    } else {
      out.append(line);
    }
    lineRenamed = false;
    // A line renamed at a segment's end without a terminator continues in the next segment, which
    // must not rename it again: "/FontName /Foo" then " def /Foo\n" renames only the first Foo.
    if (end == std::string_view::npos && at != std::string_view::npos) lineRenamed = true;
    i = stop;
  }
}

}  // namespace

// Records are tried in table order, each by name before alias; byAlias must not be null.
const FontTableRecord* findInTable(const std::vector<FontTableRecord>& table, std::string_view name, bool* byAlias) {
  for (const auto& r : table) {
    if (platform::equalsIgnoringCase(r.name, name)) {
      *byAlias = false;
      return &r;
    }
    if (!r.alias.empty() && platform::equalsIgnoringCase(r.alias, name)) {
      *byAlias = true;
      return &r;
    }
  }
  return nullptr;
}

std::string fontFileText(std::string_view file, std::string_view name, std::string_view alias) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  size_t pos = 0;
  bool lineRenamed = false;
  while (pos + 6 <= file.size()) {
    const uint8_t b0 = uint8_t(file[pos]), b1 = uint8_t(file[pos + 1]);
    // The first byte must be 0x80 and the second 1 (text) or 2 (binary), composed little-endian.
    const uint16_t type = uint16_t(b0 | b1 << 8);
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= uint32_t(uint8_t(file[pos + 2 + size_t(i)])) << (8 * i);
    pos += 6;
    if (type != 0x0180 && type != 0x0280) break;
    // A length past the file's end is cut to the bytes left.
    const size_t n = std::min<size_t>(length, file.size() - pos);
    std::string_view body = file.substr(pos, n);
    if (type == 0x0180) {
      appendText(out, body, name, alias, lineRenamed);
    } else {
      // Each byte becomes two digits, 0x3A giving "3A".
      out.reserve(out.size() + 2 * n);
      for (unsigned char c : body) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      }
    }
    pos += n;
    if (n < length) break;  // the file ends inside the segment
  }
  return out;
}

}  // namespace fonts
