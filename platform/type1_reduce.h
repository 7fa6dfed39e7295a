// Reducing a segmented Type 1 font to at most a given number of CharStrings
// entries, so that fonts larger than the interpreter accepts become usable:
// .notdef and every glyph named by the standard and ISO Latin-1 encodings
// are kept first, then the others in the font's order.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Rewrites `segmented` (the form type1_to_segments produces) in place.
// A font with at most `limit` entries is left as it is. False with *error
// when the encrypted part cannot be read.
bool reduce_type1_glyphs(std::string& segmented, size_t limit, std::string* error);

}  // namespace platform
