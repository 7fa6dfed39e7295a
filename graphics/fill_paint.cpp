// The paint of the current colour: solid black, solid white, or the
// gray-pattern tile of the halftone screen (halftone.cpp).
#include "graphics/fill.h"
#include "graphics/halftone.h"

namespace graphics {

raster::PaintSource currentPaint(Graphics& g) { return paintFor(g); }

}  // namespace graphics
