// Halftone screens and gray patterns: the screen builder turns frequency,
// angle and spot function into a cell of ranked pixels; a gray level then
// becomes a tile with that many white pixels per cell, cached by level.
#pragma once

#include <vector>

#include "core/interp.h"
#include "graphics/gstate.h"
#include "graphics/procedure.h"
#include "graphics/raster.h"

namespace graphics {

// Start-up: transfer table 0 and the first screen, built with the round
// dot computed directly (no spot procedure exists yet).
void startColour(core::Interp& ip, Graphics& g);

// The device resolution screens are built for (set by the page device).
void setDeviceResolution(Graphics& g, int xRes, int yRes);

// Builds the current level's screen from its frequency, angle and spot
// procedure, growing the frequency until the cell fits. Errors come from the
// spot procedure or the threshold pool (limitcheck).
ProcRun rebuildScreen(core::Interp& ip, Graphics& g);

// setscreen after its operands are popped: frequency limits and
// substitution, then the screen; on failure the previous screen is back.
ProcRun setScreen(core::Interp& ip, Graphics& g, double frequency, double angle, const core::Object& spot);

// A threshold screen (halftone types 3, 6, 10 and 16): a width × height
// tile repeated from the device origin, whose pixels turn white in the
// order of their thresholds as the gray grows. limitcheck when the tile
// does not fit the tables.
bool setThresholdScreen(core::Interp& ip, Graphics& g, int width, int height, const std::vector<uint32_t>& thresholds);

// Brings the paint selector to the current gray level.
void rebuildGrayPattern(Graphics& g);

// The paint of the current colour for the span writers.
raster::PaintSource paintFor(Graphics& g);

// Fills the whole page bitmap with the paint of the current colour.
void paintWholePage(Graphics& g);

// What grestore must compare after a pop: remembered before it.
struct RenderingNote {
  uint16_t mappedGray = 0;
  float frequency = 0, angle = 0;
  core::Object spot{};
  bool screenRebuild = false;  // set by the pop: the popped level changed the screen
};
RenderingNote noteRendering(const Graphics& g);
// After grestore, grestoreall or restore: the threshold pool, the screen and
// the gray pattern of the level now current.
void settleRendering(core::Interp& ip, Graphics& g, const RenderingNote& before);

}  // namespace graphics
