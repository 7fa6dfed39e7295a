// Path construction, sharing between graphics-state levels, traversal,
// flattening and reversal.
//
// Sharing: a pushed level starts with no subpaths of its own and a parent
// link. The parent's last subpath, when it is open, is the one the new level
// may extend: a lone moveto is copied at once, a longer one when the level
// first extends it (kCopyOnExtend). The original is then flagged kCopiedUp
// and hidden from traversals that come from above, until the copying level
// frees its path. The "parent's last subpath" is the last subpath of the
// parent's whole path, found through ancestors that have none of their own,
// and it is copied as the level sees it (reversed or flattened when the
// levels between say so), so nested gsaves extend the right subpath.
#include "graphics/path.h"

#include <algorithm>
#include <cmath>

#include "graphics/gstate.h"

namespace graphics {

// The pool can be large; nodes are taken from the untouched part only when
// no freed node is waiting, so start-up never walks the whole pool and the
// order nodes come out in is that of one list threaded through all of them.
void NodePool::init(uint8_t* base, uint32_t count) {
  base_ = base;
  count_ = count;
  head_ = kNoNode;
  fresh_ = 0;
  free_ = count;
}

uint16_t NodePool::alloc() {
  uint16_t n = head_;
  if (n != kNoNode) {
    head_ = next(n);
  } else if (fresh_ < count_) {
    n = uint16_t(fresh_++);
  } else {
    return kNoNode;
  }
  --free_;
  std::memset(node(n), 0, kNodeSize);
  setNext(n, kNoNode);
  return n;
}

void NodePool::freeChain(uint16_t first) {
  // Bounded by the pool size, so a damaged chain cannot loop forever.
  for (uint32_t guard = 0; first != kNoNode && first < count_ && guard < count_; ++guard) {
    uint16_t following = next(first);
    setNext(first, head_);
    head_ = first;
    ++free_;
    first = following;
  }
}

uint32_t nodeCountFor(uint32_t vmSize) {
  uint32_t n = core::Memory::pathNodeCount(vmSize);
  return n < kNoNode ? n : kNoNode;
}

namespace {

uint8_t rangeFlag(Point p) { return inFixedRange(p.x) && inFixedRange(p.y) ? 0 : kOutOfRange; }

// The last subpath of a level's inherited path, as that level sees it.
struct Inherited {
  int owner = -1;  // level that holds the subpath, -1 when none
  uint16_t sub = kNoNode;
  int mode = 0;  // kWalkReversed / kWalkFlattened as seen from the level
  float flatness = 0.0f;
};

Inherited lastInherited(Graphics& g, int level) {
  Inherited r;
  int mode = 0;
  float flatness = 0.0f;
  for (int cur = level, steps = 0; steps < kLevels; ++steps) {
    const PathHeader& h = g.headers[size_t(cur)];
    if (h.parent == kNoNode || h.parent >= cur) return r;
    mode = (((h.flags & kReversed) ? kWalkReversed : 0) ^ (mode & kWalkReversed)) |
           (((mode & kWalkFlattened) || (h.flags & kFlattened)) ? kWalkFlattened : 0);
    if (h.flags & kFlattened) flatness = h.flatness;
    cur = h.parent;
    if (g.headers[size_t(cur)].last != kNoNode) return {cur, g.headers[size_t(cur)].last, mode, flatness};
  }
  return r;
}

bool isClosed(const NodePool& p, uint16_t sub) { return p.type(p.last(sub)) == kClose; }

// The copy of the inherited last subpath becomes one of this level's own.
void addOwnSubpath(Graphics& g, int level, uint16_t sub) {
  PathHeader& h = g.headers[size_t(level)];
  g.pool.setNextSubpath(sub, kNoNode);
  if (h.last == kNoNode) {
    h.first = sub;
  } else {
    g.pool.setNextSubpath(h.last, sub);
  }
  h.last = sub;
}

// Copies the inherited last subpath into the level. False when the pool
// ran out; the level's path is then emptied.
bool copyInheritedLast(Graphics& g, int level) {
  Inherited in = lastInherited(g, level);
  if (in.owner < 0) return true;
  NodePool& p = g.pool;
  uint16_t copy = kNoNode;
  if (in.mode & kWalkFlattened) {
    copy = flattenCopy(g, in.sub, in.flatness);
  } else {
    copy = copySubpath(g, in.sub);
  }
  if (copy != kNoNode && (in.mode & kWalkReversed)) {
    uint16_t reversed = reverseCopy(g, copy);
    freeSubpath(g, copy);
    copy = reversed;
  }
  if (copy == kNoNode) {
    freeLevelPath(g, level);
    return false;
  }
  p.setFlags(in.sub, uint8_t(p.flags(in.sub) | kCopiedUp));
  uint8_t f = uint8_t(p.flags(copy) & ~kCopiedUp);
  if (in.mode & kWalkFlattened) f = uint8_t(f & ~kHasCurves);
  p.setFlags(copy, f);
  addOwnSubpath(g, level, copy);
  return true;
}

// Before extending: the pending copy, then a subpath to extend (an implied
// moveto at the current point when the last one is closed or there is none).
// Returns the subpath to extend, or kNoNode when the pool ran out.
uint16_t subpathToExtend(Graphics& g, uint16_t* implied) {
  PathHeader& h = g.header();
  *implied = kNoNode;
  if (h.flags & kCopyOnExtend) {
    h.flags &= uint16_t(~kCopyOnExtend);
    if (!copyInheritedLast(g, g.level)) return kNoNode;
  }
  if (h.last != kNoNode && !isClosed(g.pool, h.last)) return h.last;
  uint16_t n = g.pool.alloc();
  if (n == kNoNode) return kNoNode;
  Point cp = g.gs().current;
  g.pool.setType(n, kImpliedMoveto);
  g.pool.setPoint(n, cp);
  g.pool.setFlags(n, rangeFlag(cp));
  g.pool.setLast(n, n);
  g.pool.setNextSubpath(n, kNoNode);
  *implied = n;
  return n;
}

void linkImplied(Graphics& g, uint16_t implied) {
  if (implied != kNoNode) addOwnSubpath(g, g.level, implied);
}

}  // namespace

void freeSubpath(Graphics& g, uint16_t sub) { g.pool.freeChain(sub); }

bool appendMoveto(Graphics& g, Point pt) {
  PathHeader& h = g.header();
  NodePool& p = g.pool;
  h.flags &= uint16_t(~kCopyOnExtend);
  if (h.last != kNoNode && p.type(p.last(h.last)) == kMoveto) {
    p.setPoint(h.last, pt);  // consecutive movetos collapse into one
    p.setFlags(h.last, uint8_t((p.flags(h.last) & ~kOutOfRange) | rangeFlag(pt)));
  } else {
    uint16_t n = p.alloc();
    if (n == kNoNode) return false;
    p.setType(n, kMoveto);
    p.setFlags(n, rangeFlag(pt));
    p.setPoint(n, pt);
    p.setLast(n, n);
    addOwnSubpath(g, g.level, n);
  }
  g.gs().current = pt;
  return true;
}

bool appendLineto(Graphics& g, Point pt) {
  uint16_t implied;
  uint16_t sub = subpathToExtend(g, &implied);
  if (sub == kNoNode) return false;
  NodePool& p = g.pool;
  uint16_t n = p.alloc();
  if (n == kNoNode) {
    p.freeChain(implied);
    return false;
  }
  linkImplied(g, implied);
  p.setType(n, kLineto);
  p.setPoint(n, pt);
  p.setNext(p.last(sub), n);
  p.setLast(sub, n);
  p.setFlags(sub, uint8_t(p.flags(sub) | rangeFlag(pt)));
  g.gs().current = pt;
  return true;
}

bool appendCurve(Graphics& g, Point p1, Point p2, Point p3) {
  uint16_t implied;
  uint16_t sub = subpathToExtend(g, &implied);
  if (sub == kNoNode) return false;
  NodePool& p = g.pool;
  uint16_t n[3];
  for (int i = 0; i < 3; ++i) {
    n[i] = p.alloc();
    if (n[i] == kNoNode) {
      for (int j = 0; j < i; ++j) p.freeChain(n[j]);
      p.freeChain(implied);
      return false;
    }
  }
  linkImplied(g, implied);
  const Point pts[3] = {p1, p2, p3};
  uint8_t range = 0;
  for (int i = 0; i < 3; ++i) {
    p.setType(n[i], kCurve);
    p.setPoint(n[i], pts[i]);
    range |= rangeFlag(pts[i]);
  }
  p.setNext(p.last(sub), n[0]);
  p.setNext(n[0], n[1]);
  p.setNext(n[1], n[2]);
  p.setLast(sub, n[2]);
  p.setFlags(sub, uint8_t(p.flags(sub) | range | kHasCurves));
  g.gs().current = p3;
  return true;
}

bool appendClosepath(Graphics& g) {
  if (isNoPoint(g.gs().current.x)) return true;
  PathHeader& h = g.header();
  if (h.flags & kCopyOnExtend) {
    h.flags &= uint16_t(~kCopyOnExtend);
    if (!copyInheritedLast(g, g.level)) return false;
  }
  NodePool& p = g.pool;
  if (h.last == kNoNode || isClosed(p, h.last)) return true;
  uint16_t n = p.alloc();
  if (n == kNoNode) return false;
  p.setType(n, kClose);
  Point start = p.point(h.last);
  p.setPoint(n, start);
  p.setNext(p.last(h.last), n);
  p.setLast(h.last, n);
  g.gs().current = start;
  return true;
}

void appendToCurrentSubpath(Graphics& g, uint16_t chain, uint8_t flags) {
  PathHeader& h = g.header();
  NodePool& p = g.pool;
  if (chain == kNoNode || h.last == kNoNode) {
    p.freeChain(chain);
    return;
  }
  uint16_t end = chain;
  for (uint32_t guard = 0; p.next(end) != kNoNode && guard < p.size(); ++guard) end = p.next(end);
  p.setNext(p.last(h.last), chain);
  p.setLast(h.last, end);
  p.setFlags(h.last, uint8_t(p.flags(h.last) | flags));
}

void freeLevelPath(Graphics& g, int level) {
  PathHeader& h = g.headers[size_t(level)];
  NodePool& p = g.pool;
  for (uint32_t guard = 0; h.first != kNoNode && guard < p.size(); ++guard) {
    uint16_t following = p.nextSubpath(h.first);
    p.freeChain(h.first);
    h.first = following;
  }
  Inherited in = lastInherited(g, level);
  if (in.owner >= 0) p.setFlags(in.sub, uint8_t(p.flags(in.sub) & ~kCopiedUp));
  h = PathHeader{};
}

void setupPushedPath(Graphics& g, int level) {
  const PathHeader& parent = g.headers[size_t(level - 1)];
  PathHeader& h = g.headers[size_t(level)];
  h.flags = uint16_t(parent.flags & ~(kReversed | kCopyOnExtend));
  h.flatness = parent.flatness;
  h.first = h.last = kNoNode;
  h.parent = uint16_t(level - 1);
  Inherited in = lastInherited(g, level);
  if (in.owner < 0) return;
  NodePool& p = g.pool;
  if (isClosed(p, in.sub)) {
    p.setFlags(in.sub, uint8_t(p.flags(in.sub) & ~kCopiedUp));
  } else if (p.last(in.sub) == in.sub) {
    copyInheritedLast(g, level);  // a lone moveto: copied now (emptied if no nodes)
  } else {
    h.flags |= kCopyOnExtend;
  }
}

namespace {

Walk walkLevel(Graphics& g, int level, int mode, float flatness, int depth, const SubpathVisitor& visit) {
  const PathHeader& h = g.headers[size_t(level)];
  if (h.parent != kNoNode && h.parent < level) {
    int parentMode = (((h.flags & kReversed) ? kWalkReversed : 0) ^ (mode & kWalkReversed)) |
                     (((mode & kWalkFlattened) || (h.flags & kFlattened)) ? kWalkFlattened : 0);
    float parentFlatness = (h.flags & kFlattened) ? h.flatness : flatness;
    Walk w = walkLevel(g, h.parent, parentMode, parentFlatness, depth + 1, visit);
    if (w != Walk::done) return w;
  }
  NodePool& p = g.pool;
  uint32_t guard = 0;
  for (uint16_t s = h.first; s != kNoNode && guard < p.size(); s = p.nextSubpath(s), ++guard) {
    if (depth > 0 && s == h.last && (p.flags(s) & kCopiedUp)) break;
    uint16_t flat = kNoNode, reversed = kNoNode, use = s;
    if ((mode & kWalkFlattened) && (p.flags(s) & kHasCurves)) {
      flat = flattenCopy(g, s, flatness);
      if (flat == kNoNode) return Walk::noNodes;
      use = flat;
    }
    if (mode & kWalkReversed) {
      reversed = reverseCopy(g, use);
      if (reversed == kNoNode) {
        p.freeChain(flat);
        return Walk::noNodes;
      }
      use = reversed;
    }
    bool go = visit(use);
    p.freeChain(reversed);
    p.freeChain(flat);
    if (!go) return Walk::stopped;
  }
  return Walk::done;
}

}  // namespace

Walk traverse(Graphics& g, int level, int mode, float flatness, const SubpathVisitor& visit) {
  return walkLevel(g, level, mode, flatness, 0, visit);
}

uint16_t copySubpath(Graphics& g, uint16_t sub) {
  NodePool& p = g.pool;
  uint16_t first = kNoNode, tail = kNoNode;
  uint32_t guard = 0;
  for (uint16_t s = sub; s != kNoNode && guard < p.size(); s = p.next(s), ++guard) {
    uint16_t n = p.alloc();
    if (n == kNoNode) {
      p.freeChain(first);
      return kNoNode;
    }
    p.setType(n, p.type(s));
    p.setPoint(n, p.point(s));
    if (first == kNoNode) {
      first = n;
      p.setFlags(n, uint8_t(p.flags(s) & ~kCopiedUp));
    } else {
      p.setNext(tail, n);
    }
    tail = n;
  }
  if (first != kNoNode) {
    p.setLast(first, tail);
    p.setNextSubpath(first, kNoNode);
  }
  return first;
}

namespace {

// Builds a chain node by node; on exhaustion the chain so far is freed.
struct ChainBuilder {
  NodePool& p;
  uint16_t first = kNoNode, tail = kNoNode;
  bool failed = false;

  bool add(uint8_t type, Point pt) {
    if (failed) return false;
    uint16_t n = p.alloc();
    if (n == kNoNode) {
      failed = true;
      return false;
    }
    p.setType(n, type);
    p.setPoint(n, pt);
    if (first == kNoNode)
      first = n;
    else
      p.setNext(tail, n);
    tail = n;
    return true;
  }
  uint16_t finish(uint8_t flags) {
    if (failed || first == kNoNode) {
      p.freeChain(first);
      return kNoNode;
    }
    p.setFlags(first, flags);
    p.setLast(first, tail);
    p.setNextSubpath(first, kNoNode);
    return first;
  }
};

// Curve subdivision: split at t = 1/2 until the control points lie within
// the flatness of the chord. Every curve is split at least once. Pieces
// with coordinates that fit are handled in 16.16 fixed point relative to
// the curve's start, with y distances weighted twice; others in floating
// point.
constexpr int kMaxSplitDepth = 40;  // enough to reduce any float curve below a pixel

int32_t fixedMul(int32_t a, int32_t b) {
  int64_t r = (int64_t(a) * b + 0x8000) >> 16;
  return r > 0x7FFFFFFF ? 0x7FFFFFFF : r < -0x7FFFFFFF ? -0x7FFFFFFF : int32_t(r);
}

struct FixedPoint {
  int32_t x, y;
};
struct RealPoint {
  double x, y;
};

struct Subdivider {
  ChainBuilder& out;
  Point origin;
  double tolerance2;  // flatness squared
  int splits = 0;

  double measureFixed(const FixedPoint* q) const {
    auto sx = [](int32_t v) { return v >> 8; };
    auto sy = [](int32_t v) { return v >> 7; };
    int32_t dx3 = sx(q[3].x) - sx(q[0].x), dy3 = sy(q[3].y) - sy(q[0].y);
    int32_t dx1 = sx(q[1].x) - sx(q[0].x), dy1 = sy(q[1].y) - sy(q[0].y);
    int32_t dx2 = sx(q[2].x) - sx(q[0].x), dy2 = sy(q[2].y) - sy(q[0].y);
    int64_t l = int64_t(fixedMul(dx3, dx3)) + fixedMul(dy3, dy3);
    if (l < 2) return 0.0;
    int64_t d1 = int64_t(fixedMul(dx3, dy1)) - fixedMul(dy3, dx1);
    int64_t d2 = int64_t(fixedMul(dx3, dy2)) - fixedMul(dy3, dx2);
    double m = double(std::max(d1 < 0 ? -d1 : d1, d2 < 0 ? -d2 : d2));
    return m * m / double(l);
  }

  double measureReal(const RealPoint* q) const {
    double dx3 = q[3].x - q[0].x, dy3 = q[3].y - q[0].y;
    double l = dx3 * dx3 + dy3 * dy3;
    if (!(l >= 1.0)) return 0.0;
    double d1 = dx3 * (q[1].y - q[0].y) - dy3 * (q[1].x - q[0].x);
    double d2 = dx3 * (q[2].y - q[0].y) - dy3 * (q[2].x - q[0].x);
    double m = std::max(std::fabs(d1), std::fabs(d2));
    return m * m / l;
  }

  static FixedPoint mid(FixedPoint a, FixedPoint b) { return {(a.x >> 1) + (b.x >> 1), (a.y >> 1) + (b.y >> 1)}; }
  static RealPoint mid(RealPoint a, RealPoint b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

  Point toDevice(FixedPoint q) const {
    return {fit(q.x * 1.52587890625e-05 + origin.x), fit(q.y * 1.52587890625e-05 + origin.y)};
  }
  Point toDevice(RealPoint q) const { return {fit(q.x + origin.x), fit(q.y + origin.y)}; }

  template <class P>
  void split(const P* q, int depth) {
    if (out.failed) return;
    double d = 0.0;
    if constexpr (std::is_same_v<P, FixedPoint>)
      d = measureFixed(q);
    else
      d = measureReal(q);
    if ((splits > 0 && d * 1.5 < tolerance2) || depth >= kMaxSplitDepth) return;
    ++splits;
    P l1 = mid(q[0], q[1]), m = mid(q[1], q[2]), r2 = mid(q[2], q[3]);
    P l2 = mid(l1, m), r1 = mid(m, r2), c = mid(l2, r1);
    const P left[4] = {q[0], l1, l2, c};
    const P right[4] = {c, r1, r2, q[3]};
    split(left, depth + 1);
    out.add(kLineto, toDevice(c));
    split(right, depth + 1);
  }
};

void flattenCurve(ChainBuilder& out, Point p0, Point p1, Point p2, Point p3, double flatness, bool fixedOnly) {
  Subdivider s{out, p0, flatness * flatness};
  const Point rel[3] = {p1, p2, p3};
  bool fits = true;
  double r[3][2];
  for (int i = 0; i < 3; ++i) {
    r[i][0] = double(rel[i].x) - p0.x;
    r[i][1] = double(rel[i].y) - p0.y;
    fits = fits && r[i][0] >= -16384.0 && r[i][0] <= 16380.0 && r[i][1] >= -16384.0 && r[i][1] <= 16380.0;
  }
  if (fits || fixedOnly) {
    auto fx = [](double v) {
      double f = std::floor(v * 65536.0 + 0.5);
      return int32_t(std::clamp(f, -2147483647.0, 2147483647.0));
    };
    const FixedPoint q[4] = {
        {0, 0}, {fx(r[0][0]), fx(r[0][1])}, {fx(r[1][0]), fx(r[1][1])}, {fx(r[2][0]), fx(r[2][1])}};
    s.split(q, 0);
  } else {
    const RealPoint q[4] = {{0, 0}, {r[0][0], r[0][1]}, {r[1][0], r[1][1]}, {r[2][0], r[2][1]}};
    s.split(q, 0);
  }
  out.add(kLineto, p3);
}

}  // namespace

uint16_t flattenCopy(Graphics& g, uint16_t sub, float flatness) {
  NodePool& p = g.pool;
  ChainBuilder out{p};
  // While a show operator runs, curves are flattened finely whatever setflat says.
  double tolerance = g.showActive ? 0.433 : flatness;
  Point prev{};
  uint32_t guard = 0;
  for (uint16_t s = sub; s != kNoNode && guard < p.size() && !out.failed; s = p.next(s), ++guard) {
    uint8_t t = p.type(s);
    if (t != kCurve) {
      out.add(t, p.point(s));
      prev = p.point(s);
      continue;
    }
    uint16_t c2 = p.next(s), c3 = c2 == kNoNode ? kNoNode : p.next(c2);
    if (c3 == kNoNode) break;  // a damaged curve: end the copy here
    flattenCurve(out, prev, p.point(s), p.point(c2), p.point(c3), tolerance, g.showActive);
    prev = p.point(c3);
    s = c3;  // the loop steps on to the node after the curve
    guard += 2;
  }
  return out.finish(p.flags(sub));
}

uint16_t reverseCopy(Graphics& g, uint16_t sub) {
  NodePool& p = g.pool;
  uint16_t front = kNoNode, close = kNoNode;
  Point prev = p.point(sub);
  bool failed = false;
  uint32_t guard = 0;
  for (uint16_t s = p.next(sub); s != kNoNode && guard < p.size(); s = p.next(s), ++guard) {
    uint8_t t = p.type(s);
    if (t == kClose) {
      close = p.alloc();
      if (close == kNoNode) {
        failed = true;
        break;
      }
      p.setType(close, kClose);
      continue;
    }
    uint16_t n = p.alloc();
    if (n == kNoNode) {
      failed = true;
      break;
    }
    p.setType(n, t);
    p.setPoint(n, prev);
    p.setNext(n, front);
    front = n;
    prev = p.point(s);
  }
  uint16_t head = failed ? kNoNode : p.alloc();
  if (head == kNoNode) {
    p.freeChain(front);
    p.freeChain(close);
    return kNoNode;
  }
  p.setType(head, kMoveto);
  p.setPoint(head, prev);
  p.setFlags(head, p.flags(sub));
  p.setNext(head, front);
  p.setNextSubpath(head, kNoNode);
  uint16_t tail = head;
  while (p.next(tail) != kNoNode) tail = p.next(tail);
  if (close != kNoNode) {
    p.setPoint(close, prev);
    p.setNext(tail, close);
    tail = close;
  }
  p.setLast(head, tail);
  return head;
}

namespace {

// Replaces each own subpath of the current level by a copy made from it.
// On exhaustion the subpaths not yet replaced stay as they are.
template <class MakeCopy>
bool replaceOwnSubpaths(Graphics& g, MakeCopy make) {
  PathHeader& h = g.header();
  NodePool& p = g.pool;
  uint16_t prev = kNoNode;
  uint32_t guard = 0;
  for (uint16_t s = h.first; s != kNoNode && guard < p.size(); ++guard) {
    uint16_t following = p.nextSubpath(s);
    uint16_t copy = make(s);
    if (copy == kNoNode) return false;
    p.setNextSubpath(copy, following);
    if (prev == kNoNode)
      h.first = copy;
    else
      p.setNextSubpath(prev, copy);
    if (h.last == s) h.last = copy;
    p.freeChain(s);
    prev = copy;
    s = following;
  }
  return true;
}

}  // namespace

bool flattenPath(Graphics& g) {
  float flatness = g.gs().flatness;
  bool ok = replaceOwnSubpaths(g, [&](uint16_t s) {
    if (!(g.pool.flags(s) & kHasCurves)) return copySubpath(g, s);
    uint16_t c = flattenCopy(g, s, flatness);
    if (c != kNoNode) g.pool.setFlags(c, uint8_t(g.pool.flags(c) & ~kHasCurves));
    return c;
  });
  if (!ok) return false;
  PathHeader& h = g.header();
  if (!(h.flags & kFlattened)) {
    h.flags |= kFlattened;
    h.flatness = flatness;
  }
  return true;
}

bool reversePath(Graphics& g) {
  if (!replaceOwnSubpaths(g, [&](uint16_t s) { return reverseCopy(g, s); })) return false;
  PathHeader& h = g.header();
  h.flags ^= kReversed;
  NodePool& p = g.pool;
  // The current point moves to the end of the path as it now runs.
  if (h.last != kNoNode) {
    g.gs().current = isClosed(p, h.last) ? p.point(h.last) : p.point(p.last(h.last));
    return true;
  }
  Inherited in = lastInherited(g, g.level);
  if (in.owner < 0 || isNoPoint(g.gs().current.x)) return true;
  uint16_t endNode = p.last(in.sub);
  if (p.type(endNode) == kClose) {
    // The closing node carries the start; the point before it ends the subpath.
    uint16_t before = in.sub;
    for (uint32_t guard = 0; p.next(before) != endNode && guard < p.size(); ++guard) before = p.next(before);
    endNode = before;
    g.gs().current = (in.mode & kWalkReversed) ? p.point(endNode) : p.point(in.sub);
  } else {
    g.gs().current = (in.mode & kWalkReversed) ? p.point(in.sub) : p.point(endNode);
  }
  return true;
}

}  // namespace graphics
