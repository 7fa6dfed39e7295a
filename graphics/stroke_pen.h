// The pen: everything a stroke derives from the line width, the miter
// limit, the flatness and the CTM's 2 × 2 part. It is kept between strokes
// and recomputed only when one of those inputs changed, so a page of
// strokes with one pen pays for the square roots, the inverse matrix and
// the round-dot shape once.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "graphics/gstate.h"

namespace graphics {

struct Pen {
  // The inputs last seen.
  float lineWidth = -1.0f, miterLimit = 0.0f, flatness = 0.0f;
  float a = 0, b = 0, c = 0, d = 0;
  bool valid = false;

  double hw = 0, hw2 = 0;                 // half width, half width squared (user units)
  double flat = 1.0;                      // stroke flatness, 0.2 .. 100 device pixels
  int32_t flatFixed = 65536;              // the same in 16.16
  double miterThreshold = 0;              // smallest normal dot product that still gets a miter tip
  double ia = 1, ib = 0, ic = 0, id = 1;  // inverse of the CTM's 2 × 2 part
  bool inverseOk = true;                  // false: the CTM is singular or overflowed
  int32_t iaFixed = 65536, ibFixed = 0, icFixed = 0, idFixed = 65536;
  float ex = 0, ey = 0;            // pen extents in device pixels
  float miterEx = 0, miterEy = 0;  // the same times the miter limit
  float wx = 0, wy = 0;            // exact horizontal and vertical half extents
  bool dotChanged = true;          // the next round dot rebuilds its shape

  // Round dot outline: device offsets from the dot's centre, a closed
  // polygon (flattened from four quarter circles).
  std::vector<Point> dot;
  // The dot rendered into scratch bitmaps, once per pen and quarter-pixel
  // phase of its centre (4 × 4 phases, each made when first needed), so
  // that a stamped dot lies within 1/8 pixel of where it belongs. origin is
  // the pixel of the bitmap under the centre's whole-pixel part. No bits:
  // the dot does not fit (it is then filled as a polygon).
  struct DotBitmap {
    std::vector<uint32_t> bits;
    int32_t stride = 0, width = 0, height = 0, originX = 0, originY = 0;
    bool rendered = false;
  };
  std::array<DotBitmap, 16> dotPhases;
};

// Brings the pen up to the current graphics state; only what changed is
// recomputed.
void updatePen(Pen& pen, const GState& gs);

// The user-space vector of a device vector (by the inverse CTM).
inline void userVector(const Pen& pen, double dx, double dy, double* ux, double* uy) {
  *ux = pen.ia * dx + pen.ic * dy;
  *uy = pen.ib * dx + pen.id * dy;
}

// Makes sure the dot outline matches the pen (rebuilt after a pen change).
void ensureDotOutline(Pen& pen, const Matrix& ctm);

}  // namespace graphics
