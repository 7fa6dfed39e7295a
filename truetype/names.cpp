/*
 * Maps a standard glyph name to its position in kStandardGlyphs by binary search over positions
 * sorted by name once, on the first call, because the table itself stays in post-table order.
 */
#include "truetype/names.h"

#include <algorithm>

namespace fonts::tt {

int standardGlyphIndex(std::string_view name) {
  // Sorted once: the names and their indices.
  static const auto sorted = [] {
    std::array<uint16_t, kStandardGlyphs.size()> order{};
    for (size_t i = 0; i < order.size(); ++i) order[i] = uint16_t(i);
    std::sort(order.begin(), order.end(),
              [](uint16_t a, uint16_t b) { return kStandardGlyphs[a].name < kStandardGlyphs[b].name; });
    return order;
  }();
  auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                             [](uint16_t i, std::string_view n) { return kStandardGlyphs[i].name < n; });
  // A lower bound that is not an exact match means the name is not in the table.
  return it != sorted.end() && kStandardGlyphs[*it].name == name ? *it : -1;
}

}  // namespace fonts::tt
