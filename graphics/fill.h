// Painting the current path and clipping to it: the path becomes edges,
// the scan converter turns them into trapezoids, each is cut to the clip
// region and goes to a destination: the page bitmap or a new clip list.
// Masks (glyphs, image masks) are placed through the clip region the same
// way.
#pragma once

#include "core/interp.h"
#include "graphics/gstate.h"
#include "graphics/raster.h"
#include "graphics/scan.h"

namespace graphics {

// The page bitmap painted into. A page device lends its bitmap with
// usePageBitmap; until then (and after useDefaultPage) the graphics record
// paints into its own letter-size page.
// A bitmap painted with one paint: a TrapezoidSink whose context is a
// BitmapTarget. Rows above the bitmap are not painted.
struct BitmapTarget {
  raster::Bitmap bitmap;
  raster::PaintSource paint;
};
bool rasteriseInto(void* target, const raster::Trapezoid& t);

void usePageBitmap(Graphics& g, const raster::Bitmap& page);
void useDefaultPage(Graphics& g);
const raster::Bitmap& pageBitmap(const Graphics& g);
// Debug: writes the page to the file QV_DUMP_BITMAP named at start-up
// (see FillState); called when a job's save is restored, so the file holds
// the page as the job left it.
void dumpPageIfAsked(const Graphics& g);

// The paint of the current colour (fill_paint.cpp).
raster::PaintSource currentPaint(Graphics& g);

// Turns the current path into edges (flattened at the current flatness,
// subpaths out of the fixed-point range cut to it). False: too many edges
// or events, or no nodes for flattening (limitcheck).
bool buildEdges(Graphics& g, ScanWork& w);

// fill and eofill: paints the inside of the current path, then newpath.
// False with limitcheck raised; what was painted stays painted.
bool fillPath(core::Interp& ip, Graphics& g, FillRule rule);
// clip and eoclip: the clip region becomes its intersection with the
// inside of the current path; the path is kept.
bool clipToPath(core::Interp& ip, Graphics& g, FillRule rule);
// clippath: the current path becomes the clip region's outline.
bool clipOutlineToPath(core::Interp& ip, Graphics& g);

// Where a mask placed at the current point goes (character masks): the
// current point's pixel truncated, or first rounded to 1/64 pixel. False
// when there is no current point or it lies outside the device range.
enum class MaskAnchor : uint8_t { truncated = 2, sixtyFourth = 5 };
bool maskOrigin(const GState& gs, MaskAnchor anchor, int32_t* x, int32_t* y);

// Paints a mask with its top left pixel at device pixel (x, y) in the
// current paint, through the clip region.
void placeMask(Graphics& g, const raster::Mask& mask, int32_t x, int32_t y);

}  // namespace graphics
