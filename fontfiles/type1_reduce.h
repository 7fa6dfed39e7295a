// Reducing a segmented Type 1 font to at most a given number of CharStrings
// entries, so that fonts larger than the interpreter accepts become usable:
// .notdef and every glyph named by the standard and ISO Latin-1 encodings
// are kept first, then the others in the font's order.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Rewrites `segmented` (the form type1ToSegments produces) in place.
// A font with at most `limit` entries is left as it is. False with *error
// when the encrypted part cannot be read.
bool reduceType1Glyphs(std::string& segmented, size_t limit, std::string* error);

// Fonts made for interpreters whose dictionaries grow open their font
// dictionary with "N dict begin" for exactly the keys they define (or
// fewer), leaving no room for the FID that definefont adds; with the fixed
// capacities of the interpreter's dictionaries that ends in dictfull. This
// raises N in the clear text by kFontDictRoom. A font without such a line
// is left as it is.
inline constexpr int kFontDictRoom = 4;
void makeRoomInFontDict(std::string& segmented);

}  // namespace platform
