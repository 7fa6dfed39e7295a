// The character machinery that a glyph source calls while a show operator
// builds one glyph: the cache-device set-up, the hand-over of glyph bitmap
// bands, and the glyph path builder. Type 1 glyphs (type1_*.cpp) and Type 42
// glyphs (type42*.cpp) both go through these calls; the show walk
// (show*.cpp) owns the state behind them.
//
// Order of calls for one glyph:
//   1. setCacheDevice with the glyph's advance and box (character space);
//   2. by the route it returns:
//      skip   - nothing more to do (width only, or the glyph lies off the page);
//      path   - the outline in device space through glyphMoveTo/LineTo/CurveTo/
//               ClosePath (charpath, stroked fonts, glyphs too far out for the
//               bitmap route); the machinery fills it or keeps it for charpath;
//      bitmap - the glyph as 1-bit bands through deliverGlyphBand, in the
//               pixel space of target.matrix (a cache bitmap or the page);
//   3. return; the machinery stores the cached bitmap and paints it.
#pragma once

#include <cstdint>

#include "core/interp.h"
#include "graphics/matrix.h"

namespace fonts {

enum class GlyphRoute : uint8_t { skip, path, bitmap };

struct GlyphTarget {
  // Glyph (character) space to target pixels, y growing downward. For the
  // bitmap route into the cache it maps into the cache bitmap (its box
  // starts one pixel inside it); for the page and the path route it is the
  // glyph-to-device matrix of the page.
  graphics::Matrix matrix;
  // Bitmap route: the target's size in pixels. A cache bitmap is columns
  // 0..width-1 and rows 0..height-1; the page reports its own size (bands
  // outside it are cut).
  int32_t width = 0, height = 0;
  bool toCache = false;  // true: a cache bitmap; false: straight onto the page
};

// The cache-device set-up. (wx, wy) is the advance and (llx, lly)-(urx, ury)
// the glyph box, in character space as the font gives them (FontType 42:
// the same units as FontBBox times 1000, i.e. the set-up multiplies them by
// 0.001). Records the advance in every case. Returns the route; false with
// an error raised when the glyph cannot be built (the route is then skip).
bool setCacheDevice(core::Interp& ip, double wx, double wy, double llx, double lly, double urx, double ury,
                    GlyphRoute* route, GlyphTarget* target);

// A band of the glyph bitmap in the page's bit order (leftmost pixel in the
// least significant bit of a 32-bit word), rows strideWords words apart.
// (left, top) is the band's first pixel in target pixels. Into a cache
// bitmap the band is or'ed in (cut to the bitmap); onto the page it is
// painted in the current colour through the clip region (the fill's
// character-bitmap mode). Bands may come in any order and overlap.
struct GlyphBand {
  const uint32_t* words = nullptr;
  int32_t strideWords = 0;
  int32_t width = 0, height = 0;
  int32_t left = 0, top = 0;
};
void deliverGlyphBand(core::Interp& ip, const GlyphBand& band);

// The glyph path builder for the path route (and charpath): points in
// target pixels (device space of the page). A quadratic segment is handed in
// as the equivalent cubic (c1 = p0 + 2/3 (q - p0), c2 = p1 + 2/3 (q - p1));
// on-curve points between curves end lines. False with limitcheck raised
// when the node pool is exhausted.
bool glyphMoveTo(core::Interp& ip, graphics::Point p);
bool glyphLineTo(core::Interp& ip, graphics::Point p);
bool glyphCurveTo(core::Interp& ip, graphics::Point c1, graphics::Point c2, graphics::Point p);
bool glyphClosePath(core::Interp& ip);

}  // namespace fonts
