// INI files with the private-profile rules: sections and keys are found without regard to
// case, the first of several equal keys counts, a write replaces the key in place (or adds
// it at the end of its section, or adds the section at the end of the file) and keeps every
// other line as it was. A bare file name means the file in the Windows folder.
//
// Writes lock the file and replace it whole (temporary file, then rename). A damaged file
// (NUL bytes, a section line without "]", an over-long line) is reported with its file and
// line and is never rewritten.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/root.h"

namespace platform {

struct IniLine {
  enum class Kind { blank, comment, section, key, other };
  Kind kind = Kind::other;
  std::string text;     // the line as read, without its line end
  std::string section;  // Kind::section: the section name
  std::string key;      // Kind::key: the key, blanks trimmed
  std::string value;    // Kind::key: the value, blanks trimmed
};

struct IniDocument {
  std::vector<IniLine> lines;
  bool crlf = false;  // the file ends its lines with CR LF

  // Parses text; on failure returns false with *error = "<fileName> line <n>: <what>".
  static bool parse(std::string_view text, std::string_view fileName, IniDocument& out, std::string* error);
  std::string format() const;

  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  std::vector<std::string> sections() const;
  std::vector<std::string> keys(std::string_view section) const;
  // value nullopt deletes the key. Returns false for names that cannot be written.
  bool set(std::string_view section, std::string_view key, const std::optional<std::string>& value);
  void removeSection(std::string_view section);
};

class Profile {
 public:
  explicit Profile(Root root) : root_(std::move(root)) {}

  // The host path of an INI file: a bare name is looked up in the Windows folder.
  std::filesystem::path filePath(std::string_view file) const;

  // Loads the file; a missing file is an empty document. False (and lastError) when damaged.
  bool load(std::string_view file, IniDocument& out);

  // GetPrivateProfileString: the value, or `fallback` when the file, section or key is
  // missing or the file is damaged (lastError then tells why). Surrounding quotes are removed.
  std::string getString(std::string_view file, std::string_view section, std::string_view key,
                        std::string_view fallback = "");
  // GetPrivateProfileInt: leading decimal digits of the value, else `fallback`.
  int32_t getInt(std::string_view file, std::string_view section, std::string_view key, int32_t fallback);

  // WritePrivateProfileString; value nullopt deletes the key. Creates the file when missing.
  bool writeString(std::string_view file, std::string_view section, std::string_view key,
                   const std::optional<std::string>& value);
  bool deleteSection(std::string_view file, std::string_view section);

  const std::string& lastError() const { return error_; }

 private:
  template <typename Change>
  bool update(std::string_view file, Change change);

  Root root_;
  std::string error_;
};

}  // namespace platform
