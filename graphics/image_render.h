// What the image renderers share: the device matrix and box of an image,
// its place against the clip region, the per-value lists of collected
// footprints in the node pool, and the renderers themselves.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/interp.h"
#include "graphics/gstate.h"
#include "graphics/image.h"
#include "graphics/image_source.h"

namespace graphics {

// M = inverse(image matrix) × CTM (tx and ty nudged by 0.0001), in floats
// and in 16.16, and the extent of the image's four device corners.
struct ImageGeometry {
  Matrix m;
  int64_t a = 0, b = 0, c = 0, d = 0, tx = 0, ty = 0;  // 16.16 (saturated to 32 bits)
  float xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  bool inRange = false;  // every corner within the fixed-point range
};
ImageGeometry imageGeometry(const Matrix& imageMatrix, const Matrix& ctm, int32_t width, int32_t height);

// Where the image's box lies against the clip region: outside it, partly
// in it, or inside one of its rectangles, whose pixels are then given.
enum class ClipClass : uint8_t { outside = 0, partly = 1, inside = 2 };
struct ClipPlace {
  ClipClass kind = ClipClass::partly;
  int32_t left = 0, top = 0, right = -1, bottom = -1;  // inside: the rectangle's pixels
};
ClipPlace classifyAgainstClip(const NodePool& pool, const GState& gs, const ImageGeometry& geo);

// One list head per sample value; each list is a chain of pool nodes.
struct ValueLists {
  std::array<uint16_t, 256> head;
  ValueLists() { head.fill(kNoNode); }
  void push(NodePool& pool, int value, uint16_t node) {
    pool.setNext(node, head[size_t(value)]);
    head[size_t(value)] = node;
  }
  void freeAll(NodePool& pool) {
    for (uint16_t& h : head) {
      pool.freeChain(h);
      h = kNoNode;
    }
  }
};

// Everything one image or imagemask call works with.
struct ImageJob {
  core::Interp& ip;
  Graphics& g;
  const ImageParams& p;
  const ImageTarget& target;
  ImageGeometry geo;
  SampleReader& reader;
  std::array<float, 256> decode{};  // gray level of each sample value

  // Whether a decoded sample is painted at all (imagemask: its bit equals
  // the polarity).
  bool paints(uint8_t v) const { return !p.mask || (v != 0) == p.polarity; }
  // Sets the paint for the samples of one value (the gray level for image).
  raster::PaintSource paintForValue(int value);
  // The bitmap painted into, read when painting: the data procedure may
  // have changed the page device meanwhile.
  raster::Bitmap bitmap() const;
};

// The renderers. Each reads the data to its end, paints, frees its lists
// and returns false when an error is raised (or a stop is to be handed on,
// see the reader).
bool renderGeneral(ImageJob& job);
// False with nothing read when the shapes or a band cannot be had; the
// general renderer draws the image then.
enum class ShapeResult { done, failed, unsuitable };
ShapeResult renderShapes(ImageJob& job, const ClipPlace& place);
// The row renderer: the shape renderer's result, painted device row by
// device row, for images whose samples are upright rectangles (no rotation
// but by quarter turns, no skew). Unsuitable, with nothing read, when the
// shape renderer would not take the image or its samples could overlap.
ShapeResult renderRows(ImageJob& job, const ClipPlace& place);
// The fast renderer for 8-bit images on anisotropic devices.
bool fastRendererApplies(core::Interp& ip, Graphics& g, const ImageParams& p, const ImageGeometry& geo);
bool renderFast(ImageJob& job);

// What the shape and row renderers share.
// The two integer forms of a step component given in 16.16: truncated, and
// one further from zero (its sign taken from the value rounded to 1/64).
struct Forms {
  int32_t small, large;
};
Forms formsOf(int64_t v);
// Rounded offset of step k along a 16.16 step.
inline int64_t offset(int64_t k, int64_t step) { return (k * step + 0x8000) >> 16; }
// Whether the shape renderer can prepare the sample shapes of an image, and
// then the top row (shape space) and height of the shapes' common box.
bool shapeBox(const ImageGeometry& geo, int32_t* y0, int32_t* height);
// Image rows a band may hold (0: not even one).
int64_t bandRows(const ImageJob& job, int64_t remaining, uint32_t freeNodes);
// Clip runs for the device rows top..bottom: the clip trapezoids cut to
// those rows and rasterised, kept per row (inclusive columns).
struct RowRuns {
  int32_t top = 0;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> rows;
};
void clipRuns(const NodePool& pool, const GState& gs, int32_t top, int32_t bottom, RowRuns* runs);

// Free nodes of the pool (walks the free list).
uint32_t freeNodeCount(const NodePool& pool);

}  // namespace graphics
