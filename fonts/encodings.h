// The built-in encodings: the standard glyph names of codes 0..255.
#pragma once

#include <array>
#include <string_view>

namespace fonts {

// StandardEncoding: the name of each code, "" for .notdef.
const std::array<std::string_view, 256>& standardEncodingNames();
// The ISO Latin-1 names (used to choose the glyphs kept in reduced fonts).
const std::array<std::string_view, 256>& isoLatin1Names();

}  // namespace fonts
