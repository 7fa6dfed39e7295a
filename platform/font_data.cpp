/*
 * Reads TrueType data straight from font files. The table directory locates a table by its tag.
 * readFontData copies a slice of one table, or of the whole file. readFontName decodes one record
 * of the "name" table. installedFaceFile turns a face name into a file through the fonts registry
 * key and the root's path mapping.
 */
#include "platform/font_data.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "platform/paths.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// TrueType stores every number big-endian.
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

bool readAt(std::ifstream& in, uint64_t offset, std::span<uint8_t> out) {
  // The stream flags are cleared before seeking, so an earlier short read does not block the reads
  // that follow; the result is true only when every byte arrived.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<size_t>(in.gcount()) == out.size();
}

// Finds a table in the directory: its offset and length.
bool findTable(std::ifstream& in, uint32_t tag, uint32_t& offset, uint32_t& length) {
  // The 12-byte offset table holds the number of tables at byte 4.
  uint8_t head[12];
  if (!readAt(in, 0, head)) return false;
  uint16_t count = be16(head + 4);
  // Each directory entry is 16 bytes: tag, checksum, offset and length. A font with 10 tables
  // gives a 160-byte directory starting at byte 12.
  std::vector<uint8_t> dir(static_cast<size_t>(count) * 16);
  if (!readAt(in, 12, dir)) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = dir.data() + i * 16;
    if (be32(e) == tag) {
      offset = be32(e + 8);
      length = be32(e + 12);
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<size_t> readFontData(const fs::path& file, uint32_t tag, uint32_t offset, std::span<uint8_t> out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  uint64_t start = 0, length = 0;
  // Tag 0 takes the whole file, from byte 0 to the file's size.
  if (tag == 0) {
    in.seekg(0, std::ios::end);
    length = static_cast<uint64_t>(in.tellg());
  } else {
    uint32_t o = 0, l = 0;
    if (!findTable(in, tag, o, l)) return std::nullopt;
    start = o;
    length = l;
  }
  // An offset equal to the length is allowed and copies 0 bytes.
  if (offset > length) return std::nullopt;
  // For example, a table of 100 bytes read at offset 90 into a 64-byte buffer copies min(64, 10) =
  // 10 bytes.
  size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), length - offset));
  in.clear();
  in.seekg(static_cast<std::streamoff>(start + offset));
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
  // The count actually read is returned, which can be less than n when the file ends before the
  // table's stated length.
  return static_cast<size_t>(in.gcount());
}

std::optional<std::string> readFontName(const fs::path& file, uint16_t nameId) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  uint32_t offset = 0, length = 0;
  // The 6-byte header of the name table holds format, record count and storage offset. Tables over
  // 16 MiB are refused, which bounds the allocation below.
  if (!findTable(in, tableTag("name"), offset, length) || length < 6 || length > (16u << 20)) return std::nullopt;
  std::vector<uint8_t> table(length);
  if (!readAt(in, offset, table)) return std::nullopt;
  uint16_t count = be16(table.data() + 2);
  uint16_t storage = be16(table.data() + 4);
  std::optional<std::string> mac;
  for (size_t i = 0; i < count; ++i) {
    // Name records are 12 bytes each, right after the header: platform, encoding, language, name
    // id, length and offset. A record that would run past the table ends the scan.
    size_t rec = 6 + i * 12;
    if (rec + 12 > table.size()) break;
    const uint8_t* r = table.data() + rec;
    uint16_t platformId = be16(r), encoding = be16(r + 2), id = be16(r + 6);
    // A string's offset is counted from the start of the storage area, not from the table.
    size_t len = be16(r + 8), off = static_cast<size_t>(storage) + be16(r + 10);
    if (id != nameId || off + len > table.size()) continue;
    const uint8_t* s = table.data() + off;
    if (platformId == 3 || platformId == 0) {
      std::string text;
      // The text is UTF-16BE: a character whose high byte is 0 keeps its low byte, and any other
      // becomes '?'. An odd final byte is dropped.
      for (size_t k = 0; k + 1 < len; k += 2) text += s[k] == 0 ? static_cast<char>(s[k + 1]) : '?';
      (void)encoding;
      return text;
    }
    // The first Macintosh record is kept only as a fallback; any later Unicode or Windows record
    // returns ahead of it.
    if (platformId == 1 && !mac) mac = std::string(reinterpret_cast<const char*>(s), len);
  }
  return mac;
}

std::optional<fs::path> installedFaceFile(const Root& root, Registry& registry, std::string_view face) {
  RegKey key;
  if (registry.openKey(kInstalledFontsKey, key) != RegResult::ok) return std::nullopt;
  auto data = registry.readString(key, std::string(face) + std::string(kTruetypeSuffix), 260);
  if (!data) return std::nullopt;
  // A value without a backslash is a bare file name in the Windows font folder.
  std::string path = data->find('\\') != std::string::npos ? *data : windowsJoin(kFontsFolder, *data);
  auto mapped = mapPath(root, path);
  // A path that maps but names no existing file counts as not installed.
  if (!mapped || !mapped->exists) return std::nullopt;
  return mapped->path;
}

}  // namespace platform
