// The enhanced-resolution renderer's record: the tuning and tables of the
// engine and resolution last set up, the work area of the band renderer,
// the state the shallow-line routine carries from line to line, and the
// thin-feature request. One record per interpreter (core::Interp member).
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/enhanced_band.h"
#include "graphics/enhanced_tables.h"
#include "graphics/matrix.h"

namespace graphics {

struct EnhancedState {
  int forcedEngine = -1;  // engine code forced for debugging, -1 none
  int engineCode = 0;
  int xResolution = 300, yResolution = 300;
  enhanced::Tuning tuning;
  enhanced::Table density{};  // D for the paint below
  enhanced::Table lines{};    // L for the paint below
  bool white = false;         // the paint D and L were built for

  enhanced::BandWork band;
  std::vector<enhanced::Segment> segments;  // the path of the fill or piece that runs
  std::vector<Point> polygon, scratch;      // one subpath while it is cut to the clip box

  bool thinFeature = false;  // a small glyph is being shown
  raster::Bitmap cache{};    // the glyph bitmap being built, when there is one

  // The shallow-line routine carries its accumulator into a line that
  // starts where the last one ended.
  int64_t lineAccumulator = 0;
  bool haveLastEnd = false;
  int32_t lastEndX = 0, lastEndY = 0;
};

namespace enhanced {

// The record of an interpreter, made (and set up) on first use.
EnhancedState& stateOf(core::Interp& ip);

// Builds D and L for a paint when they were built for the other one.
void usePaint(EnhancedState& st, bool white);

// Draws a line (16.16 device end points) with the steep or the shallow
// routine of the engine.
void drawLine(EnhancedState& st, const Canvas& canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

}  // namespace enhanced

}  // namespace graphics
