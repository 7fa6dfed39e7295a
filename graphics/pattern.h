// Painting with a Pattern colour (language level 2): the shape of a fill or
// a stroke becomes a clip, and the pattern's cells (or its shading) are
// painted through it.
#pragma once

#include "core/interp.h"
#include "graphics/gstate.h"
#include "graphics/scan.h"

namespace graphics {

// When the current colour is a pattern made by makepattern, paints the
// current path (its inside by rule, or its stroke) with it, clears the
// path and returns true (an error, if any, is raised). False when the
// colour is not a pattern: the caller paints as usual.
bool paintWithPattern(core::Interp& ip, Graphics& g, FillRule rule, bool stroke);

}  // namespace graphics
