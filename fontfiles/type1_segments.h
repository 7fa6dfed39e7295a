// Type 1 font files in segmented binary form: a text segment (the clear text up to "eexec"),
// a binary segment (the encrypted part as bytes) and a text segment (the trailer of zeros
// and cleartomark), each behind a 6-byte header 0x80 type and a little-endian length, and
// the end mark 0x80 0x03. The interpreter reads Type 1 files in this form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Converts a Type 1 font as found on the machine (clear text followed by a binary or
// hexadecimal eexec part) to segmented form. A file already segmented is returned as it is.
bool type1ToSegments(std::string_view font, std::string& out, std::string* error);

// The name after /FontName in the clear text, if any.
std::optional<std::string> type1FontName(std::string_view font);

}  // namespace platform
