// Composite (Type 0) fonts: the mapping of a shown string to (descendant
// font, character code) pairs by FMapType 2 (8/8), 3 (escape), 4 (1/7),
// 5 (9/7), 6 (SubsVector), 7 (double escape) and 8 (shift), through nested
// composites, and the descendant fonts made ready for the show walk with the
// font matrices of their ancestors.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "core/interp.h"
#include "fonts/font_state.h"

namespace fonts {

inline constexpr int kMaxCompositeDepth = 5;  // nesting of composite fonts

// One shown character: the base font that draws it and its code there.
struct ShownChar {
  std::shared_ptr<ActiveFont> font;
  int code = 0;
};

// Checks the keys of a Type 0 font at validation (FMapType, Encoding,
// FDepVector and what the mapping needs). Error::none or the error to keep.
core::Error validateComposite(core::Interp& ip, ActiveFont& font);

// Maps the bytes of a string shown in a composite font. False with the
// error raised (rangecheck for a string that ends inside a character,
// invalidfont for a font that does not hold together).
bool decodeComposite(core::Interp& ip, const ActiveFont& root, std::span<const uint8_t> bytes,
                     std::vector<ShownChar>& out);

}  // namespace fonts
