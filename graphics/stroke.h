// Stroking: a band of the line width along the current path, with joins,
// caps and dashes. The band is never built as one outline: the path is cut
// into straight pieces and every piece, join and cap becomes a small convex
// polygon (or a round dot) that is clipped and rasterised on its own.
// Lines thin enough to be drawn as zero-width trapezoids take a cheaper
// route with no polygons at all.
#pragma once

#include <memory>

#include "core/interp.h"
#include "graphics/gstate.h"
#include "graphics/raster.h"
#include "graphics/stroke_pen.h"

namespace graphics {

// The stroker's state that outlives one stroke: the cached pen. One per
// interpreter, made by the first stroke.
struct StrokeState {
  Pen pen;
};
StrokeState& strokeStateOf(core::Interp& ip);
// Forgets the cached pen (initgraphics): the next stroke recomputes it all.
void resetPen(core::Interp& ip);

// Where a stroke paints: a bitmap with a paint. Round dots are stamped
// through the page's clip region only when the target is the page.
struct StrokeTarget {
  raster::Bitmap bitmap;
  raster::PaintSource paint;
  bool page = true;
};

// stroke: paints the band into the page with the current paint, then
// newpath. False with the error raised (limitcheck: what was painted stays
// painted and the path is kept).
bool strokePath(core::Interp& ip, Graphics& g);
// The same into a given target (the font machinery and the PCL emulation).
bool strokePathInto(core::Interp& ip, Graphics& g, const StrokeTarget& target);
// strokepath: the current path becomes the band's pieces, each a closed
// subpath. False with limitcheck raised and the path as it was.
bool strokeToPath(core::Interp& ip, Graphics& g);

}  // namespace graphics
