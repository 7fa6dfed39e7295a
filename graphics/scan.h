// Scan conversion: straight edges in 16.16 device coordinates are swept
// from top to bottom and the region inside the fill rule comes out as
// trapezoids. The working tables have fixed sizes, set up once with the
// graphics record; a fill or clip resets and reuses them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "graphics/matrix.h"
#include "graphics/raster.h"

namespace graphics {

enum class FillRule : uint8_t { nonzero = 1, evenOdd = 2 };

// Edges, events and crossings each; edges and crossings share one table.
inline constexpr int kScanCapacity = 2500;

struct Edge {
  int32_t yTop = 0, xTop = 0;        // horizontal: xTop is the smaller x
  int32_t yBottom = 0, xBottom = 0;  // horizontal: xBottom is the larger x
  int8_t winding = 0;                // +1 the path ran upward, -1 downward
  uint8_t horizontal = 0;
};

struct Crossing {
  int32_t y = 0, x = 0;
  uint16_t a = 0, b = 0;  // the two edges
};

// Where an open trapezoid between an edge (its left side) and its right
// neighbour began.
struct OpenTrapezoid {
  uint16_t right = 0;
  uint8_t open = 0;
  uint8_t continued = 0;  // still between the same pair in the current slab
  int32_t yTop = 0, xLeft = 0, xRight = 0;
};

enum class ScanStatus : uint8_t { ok, limitcheck, stopped };

// Receives every trapezoid; returns false to stop the sweep.
using TrapezoidSink = bool (*)(void* context, const raster::Trapezoid& t);

struct ScanWork {
  std::array<Edge, kScanCapacity> edges;
  int edgeCount = 0;
  std::array<Crossing, kScanCapacity> crossings;  // counted against the edge table
  int crossingCount = 0;
  std::array<int32_t, kScanCapacity + 1> events;  // vertex and crossing y values
  int eventCount = 0;
  // Sweep scratch.
  std::array<uint16_t, kScanCapacity> byTop;          // edges sorted by y top
  std::array<uint16_t, kScanCapacity> active;         // edges crossing the current slab
  std::array<int32_t, kScanCapacity> xAbove, xBelow;  // x of each edge at the slab's top and bottom
  std::array<OpenTrapezoid, kScanCapacity> open;      // indexed by left edge
  std::array<uint16_t, kScanCapacity> openList;       // left edges with an open trapezoid
  std::array<uint16_t, kScanCapacity> openNext;       // the same for the next slab
  std::array<uint16_t, kScanCapacity> horizontals;

  void reset() { edgeCount = crossingCount = eventCount = 0; }
};

// Adds the edge from a to b (16.16); identical points make none. False
// (limitcheck) when the table or the event list is full.
bool addEdge(ScanWork& w, int32_t ax, int32_t ay, int32_t bx, int32_t by);
// Records a vertex y as an event.
bool addEvent(ScanWork& w, int32_t y);

// Cuts a closed polygon (device pixels) to a box (Sutherland-Hodgman);
// scratch is working room.
void cutPolygonToBox(std::vector<Point>& poly, std::vector<Point>& scratch, double xmin, double ymin, double xmax,
                     double ymax);
// Cuts a closed polygon (device pixels) to the square of ±16384 pixels the
// 16.16 scan converter can take, so far-off points cannot overflow it.
void cutToFixedRange(std::vector<Point>& poly);

// Sweeps the edges and hands the inside region to the sink.
ScanStatus scanConvert(ScanWork& w, FillRule rule, TrapezoidSink sink, void* context);

}  // namespace graphics
