// The font table: PostScript names, aliases and files from the sections
// "truetypefonts", "type1fonts" and "psalias" of the configuration, and the
// reading of segmented Type 1 font files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "env/config.h"
#include "fonts/font_state.h"

namespace fonts {

// Builds the table from the configuration's font lines; exists(file) tells
// whether a file named in the configuration is there.
template <class Exists>
std::vector<FontTableRecord> buildFontTable(const env::Config& cfg, Exists exists);
// As above, with afterLines(table) run between the font lines and the
// aliases (the installed TrueType fonts come in there).
template <class Exists, class AfterLines>
std::vector<FontTableRecord> buildFontTable(const env::Config& cfg, Exists exists, AfterLines afterLines);

// The record matching name (PostScript name or alias, any case), or null;
// *byAlias tells which matched.
const FontTableRecord* findInTable(const std::vector<FontTableRecord>& table, std::string_view name, bool* byAlias);

// The text a segmented Type 1 file delivers in font-file mode: text
// segments as they are, binary segments as hexadecimal digits; with an
// alias, the first occurrence of name in each line of a text segment is
// replaced by it.
std::string fontFileText(std::string_view file, std::string_view name, std::string_view alias);

}  // namespace fonts

#include "fonts/font_table_impl.h"
