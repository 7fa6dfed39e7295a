// The font table builder (a template over the file test, for the tests).
#pragma once

#include <cctype>

namespace fonts {

namespace table_detail {

// The next token of text delimited by any of delims (leading delimiters skipped).
inline std::string_view nextToken(std::string_view& text, std::string_view delims) {
  // Empty or all-delimiter text is emptied and yields an empty token.
  size_t b = text.find_first_not_of(delims);
  if (b == std::string_view::npos) {
    text = {};
    return {};
  }
  size_t e = text.find_first_of(delims, b);
  std::string_view tok = text.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b);
  // Only the one delimiter ending the token is consumed: " ," on "  a,,b" yields "a" and leaves
  // ",b", whose comma the next call skips.
  text = e == std::string_view::npos ? std::string_view{} : text.substr(e + 1);
  return tok;
}

// Accepts "Font1" or "FONT12" in any case; "font" alone and "fonts" fail.
inline bool startsFontDigit(std::string_view key) {
  return key.size() > 4 && std::tolower(static_cast<unsigned char>(key[0])) == 'f' &&
         std::tolower(static_cast<unsigned char>(key[1])) == 'o' &&
         std::tolower(static_cast<unsigned char>(key[2])) == 'n' &&
         std::tolower(static_cast<unsigned char>(key[3])) == 't' && std::isdigit(static_cast<unsigned char>(key[4]));
}

// Exact, case-sensitive match, unlike findInTable.
inline FontTableRecord* byName(std::vector<FontTableRecord>& t, std::string_view name) {
  for (auto& r : t)
    if (r.name == name) return &r;
  return nullptr;
}

constexpr size_t kNameField = 39, kFileField = 259;

}  // namespace table_detail

template <class Exists>
std::vector<FontTableRecord> buildFontTable(const env::Config& cfg, Exists exists) {
  return buildFontTable(cfg, exists, [](std::vector<FontTableRecord>&) {});
}

template <class Exists, class AfterLines>
std::vector<FontTableRecord> buildFontTable(const env::Config& cfg, Exists exists, AfterLines afterLines) {
  using namespace table_detail;
  std::vector<FontTableRecord> table;
  for (const env::FontLine& line : cfg.fontLines) {
    // TrueType lines name the font by key and the file by the value's first token; the first line
    // for a name wins, and its file must exist.
    const bool truetype = line.section == "truetypefonts";
    if (truetype) {
      std::string_view rest = line.value;
      std::string_view name = line.key, file = nextToken(rest, " =\t\n\r");
      if (name.empty() || file.empty() || name.size() > kNameField || file.size() > kFileField) continue;
      if (byName(table, name) || !exists(std::string(file))) continue;
      table.push_back({std::string(name), {}, std::string(file)});
      continue;
    }
    // Other sections count only "fontN" keys; the value's first token is dropped, then come name
    // and file.
    if (!startsFontDigit(line.key)) continue;
    std::string_view rest = line.value;
    nextToken(rest, " ,\t");
    std::string_view name = nextToken(rest, " ,;=\t\n\r"), file = nextToken(rest, " ,;=\t\n\r");
    if (name.empty() || file.empty() || name.size() > kNameField || file.size() > kFileField) continue;
    FontTableRecord* r = byName(table, name);
    // A record whose file exists keeps it; otherwise this line overwrites it, so a later line for
    // "Foo" replaces an earlier one naming a missing file.
    if (r && exists(r->file)) continue;
    if (!r) r = &table.emplace_back();
    r->name = std::string(name);
    r->file = std::string(file);
  }
  // Runs after every font line and before the aliases, so aliases can target the records it adds.
  afterLines(table);
  for (const env::FontLine& line : cfg.aliasLines) {
    std::string_view rest = line.value;
    std::string_view alias = line.key, target = nextToken(rest, " =\t\n\r");
    if (alias.empty() || target.empty() || alias.size() > kNameField) continue;
    FontTableRecord* candidate = nullptr;
    // The last record named target gets the alias, unless some record already has the alias as its
    // name; a later line for the same target overwrites an earlier alias.
    for (auto& r : table) {
      if (r.name == target) candidate = &r;
      if (r.name == alias) {
        candidate = nullptr;
        break;
      }
    }
    if (candidate) candidate->alias = std::string(alias);
  }
  return table;
}

}  // namespace fonts
