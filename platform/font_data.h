// Reading installed fonts without a graphics system: the bytes of a TrueType file's tables
// (what GetFontData gives) and the strings of its "name" table, read from the file itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "platform/root.h"

namespace platform {

// A table tag from its four characters: tableTag("name").
constexpr uint32_t tableTag(const char (&t)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(t[0])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(t[1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(t[2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(t[3]));
}

// GetFontData: copies up to out.size() bytes from `offset` within the table `tag` (tag 0: the
// whole file). Returns the count copied, or nullopt when the file or the table is missing or
// the offset lies beyond the table.
std::optional<size_t> readFontData(const std::filesystem::path& file, uint32_t tag, uint32_t offset,
                                   std::span<uint8_t> out);

// A string of the "name" table (1 family, 4 full name, 6 PostScript name) as 8-bit text:
// Windows Unicode records are preferred, Macintosh Roman ones taken otherwise; characters
// above 255 become '?'. nullopt when the file has no such name.
std::optional<std::string> readFontName(const std::filesystem::path& file, uint16_t nameId);

// The registry key of the installed TrueType fonts and the suffix of its value names.
inline constexpr std::string_view kInstalledFontsKey =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";
inline constexpr std::string_view kTruetypeSuffix = " (TrueType)";

// The file of an installed face: the value "<face> (TrueType)" of the fonts key, a bare file
// name meaning the Windows font folder. This is how a face name selected into a device
// context reaches its file here.
std::optional<std::filesystem::path> installedFaceFile(const Root& root, Registry& registry, std::string_view face);

}  // namespace platform
