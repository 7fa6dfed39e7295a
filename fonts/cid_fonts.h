// CID-keyed fonts: CIDFontType 2 (TrueType outlines reached through
// CIDMap) and CIDFontType 0 (Type 1 or Type 2 charstrings by CID, with an
// FDArray of the fonts that hold their Private dictionaries).
#pragma once

#include <memory>

#include "core/interp.h"
#include "fonts/font_state.h"

namespace fonts {

// The validation of a CIDFont (a dictionary with CIDFontType).
// Error::none or the error to keep (invalidfont for a CIDMap shorter than
// CIDCount, GDBytes, FDBytes or FDArray out of range ...).
core::Error validateCidFont(core::Interp& ip, ActiveFont& font);

// The glyph of a CID. CIDFontType 2: *gid, the TrueType glyph index (that
// of CID 0 for CIDs past CIDCount). CIDFontType 0: *charstring and *fd, the
// font of the FDArray that draws it; false when the CID has no glyph.
bool cidGlyphIndex(core::Interp& ip, const ActiveFont& font, uint32_t cid, uint32_t* gid);
bool cidCharstring(core::Interp& ip, const ActiveFont& font, uint32_t cid, core::Object* charstring, int* fd);

}  // namespace fonts
