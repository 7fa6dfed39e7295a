// Paths in device space, made of 26-byte nodes from one pool that start-up
// carves from the start-up region (2500 nodes per MiB of VM). A node is
// named by a 16-bit index; kNoNode ends every chain. A level's path is a
// list of subpaths (each a chain of nodes whose first node also holds the
// index of its last node and of the next subpath), preceded by its parent
// level's path: gsave shares the path instead of copying it and copies only
// the subpath it has to extend, when it first extends it.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

#include "graphics/matrix.h"

namespace graphics {

struct Graphics;

inline constexpr uint16_t kNoNode = 0xFFFF;
inline constexpr uint32_t kNodeSize = 26;

enum NodeType : uint8_t { kMoveto = 2, kLineto = 3, kCurve = 4, kClose = 5, kImpliedMoveto = 6 };

// Flags of a subpath's first node.
inline constexpr uint8_t kOutOfRange = 1;  // a coordinate fails the fixed-point range test
inline constexpr uint8_t kHasCurves = 2;
inline constexpr uint8_t kCopiedUp = 4;  // a higher level works on a copy of it

// PathHeader flags.
inline constexpr uint16_t kReversed = 1;      // inherited subpaths are traversed reversed
inline constexpr uint16_t kFlattened = 2;     // inherited subpaths are traversed flattened
inline constexpr uint16_t kCharOutlines = 4;  // charpath added outlines
inline constexpr uint16_t kCopyOnExtend = 8;  // copy the parent's open last subpath first

struct PathHeader {
  uint16_t flags = 0;
  float flatness = 0.0f;      // flatness of the first flattenpath (kFlattened)
  uint16_t first = kNoNode;   // first node of the first own subpath
  uint16_t last = kNoNode;    // first node of the last own subpath
  uint16_t parent = kNoNode;  // level whose path comes before the own subpaths
};

// The node pool. Field offsets of the path-element layout: next 0, type 2,
// flags 3, x 4, y 8, last 12, next subpath 14. The clip-trapezoid layout
// keeps next at 0 and six 32-bit 16.16 values from offset 2.
class NodePool {
 public:
  // base points at count × 26 bytes of the interpreter's start-up region.
  void init(uint8_t* base, uint32_t count);
  uint32_t size() const { return count_; }
  uint16_t alloc();                            // kNoNode when the pool is exhausted
  void freeChain(uint16_t first);              // frees a chain linked through next
  uint16_t freeHead() const { return head_; }  // the freed nodes; never-used ones follow them
  uint32_t unused() const { return count_ - fresh_; }
  uint32_t freeCount() const { return free_; }

  uint16_t next(uint16_t n) const { return get16(n, 0); }
  void setNext(uint16_t n, uint16_t v) { put16(n, 0, v); }
  uint8_t type(uint16_t n) const { return node(n)[2]; }
  void setType(uint16_t n, uint8_t t) { node(n)[2] = t; }
  uint8_t flags(uint16_t n) const { return node(n)[3]; }
  void setFlags(uint16_t n, uint8_t f) { node(n)[3] = f; }
  Point point(uint16_t n) const { return {getF(n, 4), getF(n, 8)}; }
  void setPoint(uint16_t n, Point p) {
    putF(n, 4, p.x);
    putF(n, 8, p.y);
  }
  uint16_t last(uint16_t n) const { return get16(n, 12); }
  void setLast(uint16_t n, uint16_t v) { put16(n, 12, v); }
  uint16_t nextSubpath(uint16_t n) const { return get16(n, 14); }
  void setNextSubpath(uint16_t n, uint16_t v) { put16(n, 14, v); }
  int32_t trapezoid(uint16_t n, int i) const {
    int32_t v;
    std::memcpy(&v, node(n) + 2 + 4 * i, 4);
    return v;
  }
  void setTrapezoid(uint16_t n, int i, int32_t v) { std::memcpy(node(n) + 2 + 4 * i, &v, 4); }

 private:
  // An index outside the pool lands in a dummy node, never outside memory.
  uint8_t* node(uint16_t n) const { return n < count_ ? base_ + kNodeSize * n : dummy_; }
  uint16_t get16(uint16_t n, int off) const {
    uint16_t v;
    std::memcpy(&v, node(n) + off, 2);
    return v;
  }
  void put16(uint16_t n, int off, uint16_t v) { std::memcpy(node(n) + off, &v, 2); }
  float getF(uint16_t n, int off) const {
    float v;
    std::memcpy(&v, node(n) + off, 4);
    return v;
  }
  void putF(uint16_t n, int off, float v) { std::memcpy(node(n) + off, &v, 4); }

  uint8_t* base_ = nullptr;
  uint32_t count_ = 0;
  uint16_t head_ = kNoNode;  // nodes given back, most recent first
  uint32_t fresh_ = 0;       // nodes from here on were never handed out
  uint32_t free_ = 0;
  mutable uint8_t dummy_[kNodeSize] = {};
};

// The pool size for a VM size: 2500 nodes per MiB, at most 65535 so that
// every index stays below kNoNode.
uint32_t nodeCountFor(uint32_t vmSize);

// Appends to the current level's path (device space); each updates the
// current point. False when the pool is exhausted: the path is then as it
// was before the element.
bool appendMoveto(Graphics& g, Point p);
bool appendLineto(Graphics& g, Point p);
bool appendCurve(Graphics& g, Point p1, Point p2, Point p3);
bool appendClosepath(Graphics& g);
// Appends an already built chain as the continuation of the current
// subpath (arc pieces): links the nodes, sets flags; the current point is
// the caller's to set.
void appendToCurrentSubpath(Graphics& g, uint16_t chain, uint8_t flags);

// Frees a level's own subpaths and detaches it from its parent.
void freeLevelPath(Graphics& g, int level);
// Sets up the path of a level just pushed on top of its parent.
void setupPushedPath(Graphics& g, int level);

// Visits every subpath of a level's current path, parents first. The
// visitor returns false to stop the walk.
enum class Walk { done, stopped, noNodes };
using SubpathVisitor = std::function<bool(uint16_t first)>;
inline constexpr int kWalkReversed = 1;
inline constexpr int kWalkFlattened = 2;
Walk traverse(Graphics& g, int level, int mode, float flatness, const SubpathVisitor& visit);

// New subpaths built from an existing one; kNoNode when the pool ran out
// (partial results are freed).
uint16_t copySubpath(Graphics& g, uint16_t sub);
uint16_t flattenCopy(Graphics& g, uint16_t sub, float flatness);
uint16_t reverseCopy(Graphics& g, uint16_t sub);
void freeSubpath(Graphics& g, uint16_t sub);

// flattenpath and reversepath; false when the pool ran out.
bool flattenPath(Graphics& g);
bool reversePath(Graphics& g);

// arc, arcn and arcto in user space (all false: pool exhausted).
bool appendArc(Graphics& g, double x, double y, double r, double ang1, double ang2, int direction);
struct ArcToResult {
  bool undefined = false;  // the second and third points coincide
  bool noNodes = false;
  double t1x = 0, t1y = 0, t2x = 0, t2y = 0;
};
ArcToResult appendArcTo(Graphics& g, double x1, double y1, double x2, double y2, double r);

}  // namespace graphics
