/*
 * Adds installed TrueType faces to the font table and builds the readers for a system root.
 * scanInstalledFonts keeps the fonts key's string values whose name holds the TrueType suffix,
 * resolves the data to a path, asks the source for the face's PostScript name and whether the file
 * exists, and fills a record. installedFontsOf gives the value and name readers one shared
 * registry object.
 */
#include "fonts/font_table_registry.h"

#include <cstdint>
#include <memory>

#include "platform/font_data.h"
#include "platform/paths.h"
#include "truetype/font.h"

namespace fonts {

namespace {

constexpr size_t kNameField = 39;     // longest PostScript name a record holds
constexpr size_t kPathLimit = 260;    // a path and its NUL stay below this
constexpr size_t kHeaderRead = 4096;  // the table directory is read in one block
// Name strings lie within storage offset + record offset + length, all
// 16-bit: this much of the name table reaches every one of them.
constexpr size_t kNameTableRead = 3 * 65536;

std::string stringData(const platform::RegValue& v) {
  std::string s(v.data.begin(), v.data.end());
  // The value text ends at its first NUL.
  if (size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  return s;
}

bool isTrueTypeValue(const platform::RegValue& v) {
  // The suffix is matched anywhere in the name, not only at its end.
  return v.name.find(platform::kTruetypeSuffix) != std::string::npos;
}

FontTableRecord* byExactName(std::vector<FontTableRecord>& table, std::string_view name) {
  for (auto& r : table)
    if (r.name == name) return &r;
  return nullptr;
}

}  // namespace

size_t countInstalledFonts(const std::vector<platform::RegValue>& values) {
  size_t n = 0;
  for (const auto& v : values) {
    // One non-string value makes the count 0, which turns the whole scan into a no-op.
    if (v.type != platform::RegType::string) return 0;
    if (isTrueTypeValue(v)) ++n;
  }
  return n;
}

bool scanInstalledFonts(std::vector<FontTableRecord>& table, const InstalledFonts& source) {
  std::vector<platform::RegValue> values;
  // A missing reader, a failed enumeration or nothing to add all count as success, leaving the
  // table unchanged.
  if (!source.values || !source.values(values) || countInstalledFonts(values) == 0) return true;
  const std::string folder = std::string(platform::kFontsFolder) + "\\";
  bool failed = false;
  for (const auto& v : values) {
    if (v.type != platform::RegType::string) {
      failed = true;
      continue;
    }
    if (!isTrueTypeValue(v)) continue;
    const std::string data = stringData(v);
    std::string path;
    // Data holding a backslash is a full path; other data is a file name joined to the fonts
    // folder.
    if (data.find('\\') != std::string::npos) {
      // An overlong path is skipped without marking the scan failed.
      if (data.size() + 1 >= kPathLimit) continue;
      path = data;
    } else {
      if (folder.size() + data.size() >= kPathLimit) continue;
      path = folder + data;
    }
    // Removes the suffix length from the end: "Foo (TrueType)" gives face "Foo".
    const std::string_view face = std::string_view(v.name).substr(0, v.name.size() - platform::kTruetypeSuffix.size());
    std::string name;
    // An unreadable name or missing file marks the scan failed, but the remaining values are still
    // tried.
    if (!source.postscriptName(face, name)) {
      failed = true;
      continue;
    }
    if (!source.exists(path)) {
      failed = true;
      continue;
    }
    if (name.size() > kNameField) continue;  // does not fit a record
    FontTableRecord* r = byExactName(table, name);
    if (!r) r = &table.emplace_back();
    // A name already in the table, from configuration or an earlier value, keeps its record.
    if (!r->name.empty()) continue;  // the first record made for a name keeps it
    r->name = name;
    r->file = path;
  }
  return !failed;
}

bool installedFacePostscriptName(const platform::Root& root, platform::Registry& registry, std::string_view face,
                                 std::string& name) {
  name.clear();
  auto file = platform::installedFaceFile(root, registry, face);
  if (!file) return false;
  std::vector<uint8_t> block(kHeaderRead);
  auto got = platform::readFontData(*file, 0, 0, block);
  // A file that yields fewer than 12 header bytes counts as unreadable.
  if (!got || *got < 12) return false;
  // The buffer is zero-filled and sized to reach every name string.
  block.assign(kNameTableRead, 0);
  got = platform::readFontData(*file, platform::tableTag("name"), 0, block);
  if (!got) return true;  // no name table: an empty name
  return tt::postscriptNameOfTable(tt::Bytes{block.data(), *got}, name);
}

InstalledFonts installedFontsOf(const platform::Root& root) {
  // Shared so both readers use one registry that outlives this call.
  auto registry = std::make_shared<platform::Registry>(platform::Registry::forRoot(root));
  InstalledFonts f;
  f.values = [registry](std::vector<platform::RegValue>& out) {
    platform::RegKey key;
    // Values read before a failing enumeration stay in out; an opened key is closed either way.
    if (registry->openKey(platform::kInstalledFontsKey, key) != platform::RegResult::ok) return false;
    uint32_t count = 0;
    bool ok = registry->countValues(key, count) == platform::RegResult::ok;
    for (uint32_t i = 0; ok && i < count; ++i) {
      platform::RegValue v;
      ok = registry->enumValue(key, i, v) == platform::RegResult::ok;
      if (ok) out.push_back(std::move(v));
    }
    registry->closeKey(key);
    return ok;
  };
  f.postscriptName = [root, registry](std::string_view face, std::string& name) {
    return installedFacePostscriptName(root, *registry, face, name);
  };
  // The path is checked as mapped under the root.
  f.exists = [root](const std::string& path) {
    auto mapped = platform::mapPath(root, path);
    return mapped && mapped->exists;
  };
  return f;
}

}  // namespace fonts
