// Tuning of the enhanced-resolution renderer for one engine and
// resolution: the width limits that choose between the line routines and
// polygons, the threshold for horizontal edges, the density curve that
// turns the covered part of a row into a share of set pixels, and the line
// table of the shallow-line routine.
#pragma once

#include <array>
#include <cstdint>

namespace graphics::enhanced {

using Table = std::array<uint8_t, 256>;

struct Tuning {
  double steepRatio = 10.0;             // P1: a line is steep when dy × P1 > dx (pixels)
  double verticalLimit = 0.5;           // P2: pen height below which near-vertical lines are lines
  double horizontalLimit = 0.59;        // P3: the same for near-horizontal lines
  double diagonalLimit = 0.5;           // P4: the same for the others
  double whiteVerticalLimit = 0.8;      // P5: near-vertical white lines on engine code 5
  int32_t horizontalThreshold = 13107;  // H in 1/65536 of a row
};

// Sets the parameters for an engine code and horizontal resolution; for
// engine codes 1, 3, 4 and 7 at a resolution without values of its own the
// parameters stay as they were.
void tuneFor(Tuning& t, int engineCode, int xResolution);

// Rebuilds the density table for the paint (white or black). Engine code 7
// at a resolution other than 1000 keeps the table as it was.
void buildDensity(Table& d, int engineCode, int xResolution, bool white);

// The shallow-line routine's table for the paint.
void buildLineTable(Table& l, int engineCode, bool white);

}  // namespace graphics::enhanced
