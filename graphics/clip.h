// The clip region: a list of non-overlapping trapezoids in the node pool.
// Trapezoids on their way to a destination are cut to it here, and the
// trapezoids of a new clip region are collected into a new list.
#pragma once

#include "graphics/gstate.h"
#include "graphics/raster.h"
#include "graphics/scan.h"

namespace graphics {

// Hands the parts of t inside the clip region of gs to the sink. False
// when the sink asked to stop.
bool clipTrapezoid(const NodePool& pool, const GState& gs, const raster::Trapezoid& t, TrapezoidSink sink,
                   void* context);

// The clip region in front of another sink: a TrapezoidSink whose context
// is a ClipStage.
struct ClipStage {
  const NodePool* pool;
  const GState* gs;
  TrapezoidSink sink;
  void* context;
};
bool throughClip(void* stage, const raster::Trapezoid& t);

// A clip list being built.
struct ClipCollector {
  NodePool* pool;
  uint16_t first = kNoNode, last = kNoNode;
  uint32_t count = 0;
  FixedBox box{int32_t(0xC0000000), int32_t(0xC0000000), 0x4000000A, 0x4000000A};
  bool poolExhausted = false;
};
// A TrapezoidSink whose context is a ClipCollector.
bool collectClipTrapezoid(void* collector, const raster::Trapezoid& t);
// Makes the collected list the clip region of gs (freeing its own old list).
void installClip(NodePool& pool, GState& gs, const ClipCollector& c);

raster::Trapezoid clipTrapezoidAt(const NodePool& pool, uint16_t node);

}  // namespace graphics
