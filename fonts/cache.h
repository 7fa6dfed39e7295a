// The glyph cache and the scaled-font cache: 200 font records, 255
// segments of 16 glyph slots, 1450 glyph records and their bitmap area.
#pragma once

#include <cstdint>
#include <vector>

#include "fonts/font_state.h"

namespace fonts {

void initCache(FontState& f);

// save and restore of the cache (pushes and pops the font save stack).
bool cacheSave(core::Interp& ip, FontState& f);
void cacheRestore(core::Interp& ip, FontState& f);

// Two matrices equal element by element within the tolerance of the font
// lookups (n elements of want against have).
bool matrixMatches(const float* want, const float* have, int n);

// The glyph-cache font for (identifier, key matrix), made when missing;
// moves it to the newest place. Returns the record number.
int cacheFont(FontState& f, uint32_t id, const graphics::Matrix& key);

// The cached glyph of index in font record rec, or null.
const GlyphRecord* cachedGlyph(const FontState& f, int rec, uint32_t index);

// Stores a finished glyph bitmap (bytes = rows x width/8) for index of
// font record rec; compresses it when that saves room. False when it
// could not be stored (the glyph is then simply not cached).
bool storeGlyph(FontState& f, int rec, uint32_t index, GlyphRecord g, const std::vector<uint32_t>& bits);

// The glyph's bitmap words (expanded when stored compressed) into out.
void glyphBits(const FontState& f, const GlyphRecord& g, std::vector<uint32_t>& out);

// The scaled-font cache: the derived dictionary for (id, base, scale), or
// a null object; and insertion of a new entry.
core::Object findScaledFont(FontState& f, uint32_t id, const core::Object& base, const graphics::Matrix& scale);
void addScaledFont(FontState& f, uint32_t id, const core::Object& base, const graphics::Matrix& scale,
                   const core::Object& derived);

// Empties every glyph-cache font (all glyphs freed).
void emptyFont(FontState& f, int rec);

}  // namespace fonts
