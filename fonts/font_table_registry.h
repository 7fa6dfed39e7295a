// The installed TrueType fonts in the font table: the values of the
// registry's fonts key ("<face> (TrueType)" = file) become records under
// the PostScript names that the faces' own name tables give.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/font_state.h"
#include "platform/registry.h"
#include "platform/root.h"

namespace fonts {

// What the scan reads; callables so that a test can stand in for the files.
struct InstalledFonts {
  // The values of the fonts key in enumeration order; false when the key
  // cannot be opened or a value cannot be enumerated.
  std::function<bool(std::vector<platform::RegValue>&)> values;
  // The PostScript name of an installed face (empty for a face without a
  // name table); false when the face cannot be read.
  std::function<bool(std::string_view face, std::string& name)> postscriptName;
  // Whether a Windows path names an existing file.
  std::function<bool(const std::string& path)> exists;
};

// How many values a scan may add: the string values whose name holds
// " (TrueType)"; 0 when the key cannot be read or holds a value of another
// type (then there is no scan).
size_t countInstalledFonts(const std::vector<platform::RegValue>& values);

// Adds the installed fonts to the table after its configuration lines.
// Returns false when the scan was marked failed (a face whose name cannot be
// read, a file that is missing): the records it could add stay.
bool scanInstalledFonts(std::vector<FontTableRecord>& table, const InstalledFonts& source);

// The sources of a system root: its registry file and the faces' files.
InstalledFonts installedFontsOf(const platform::Root& root);

// The PostScript name of an installed face, read from its file as the font
// table reads it (the table directory, then the name table's record 6).
bool installedFacePostscriptName(const platform::Root& root, platform::Registry& registry, std::string_view face,
                                 std::string& name);

}  // namespace fonts
