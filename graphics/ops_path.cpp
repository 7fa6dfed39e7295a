// The path operators: construction in user space (transformed at once into
// device space), queries in user space, and pathforall.
#include <algorithm>

#include "core/engine.h"
#include "core/ops.h"
#include "graphics/operands.h"
#include "graphics/ops.h"

namespace graphics {

using core::Error;
using core::Interp;
using core::Object;

namespace {

// Only x is checked: a noPoint value in x marks a level with no current point.
bool hasCurrentPoint(const Graphics& g) { return !isNoPoint(g.levels[size_t(g.level)].current.x); }

// The graphics record when there is a current point; otherwise null with
// nocurrentpoint raised.
Graphics* needPoint(Interp& ip) {
  Graphics* g = need(ip);
  if (g && !hasCurrentPoint(*g)) {
    ip.raise(Error::nocurrentpoint);
    return nullptr;
  }
  return g;
}

// Uses the current level's CTM, the same entry that gs() reaches.
Point userToDevice(const Graphics& g, double x, double y) {
  return transformPoint(g.levels[size_t(g.level)].ctm, x, y);
}

// The current point moved by a user-space distance.
Point relativeToDevice(const Graphics& g, double dx, double dy) {
  const GState& gs = g.levels[size_t(g.level)];
  // The full CTM maps the distance, and the translation is then removed, so only the linear part
  // moves the point. With a = d = 2, tx = 100, a current device x of 150 and dx = 10, t.x = 120
  // and the result is (150 − 100) + 120 = 170.
  Point t = transformPoint(gs.ctm, dx, dy);
  return {fit((double(gs.current.x) - gs.ctm.tx) + t.x), fit((double(gs.current.y) - gs.ctm.ty) + t.y)};
}

int finish(Interp& ip, bool ok, int pop) {
  // A false result from the append helpers is reported as limitcheck. Operands are popped only on
  // success, so a failed construction leaves them on the stack.
  if (!ok) return ip.raise(Error::limitcheck), 0;
  ip.ostack.pop(pop);
  return 0;
}

}  // namespace

int op_currentpoint(Interp& ip, int) {
  Graphics* g = needPoint(ip);
  if (!g || !ip.needOperandRoom(2)) return 0;
  const GState& gs = g->gs();
  // Overflowed device coordinates are reported as kOverflow instead of being inverse-transformed.
  Point u{kOverflow, kOverflow};
  if (gs.current.x != kOverflow && gs.current.y != kOverflow)
    u = inverseTransformPoint(gs.ctm, gs.current.x, gs.current.y);
  ip.ostack.push(ip.realObj(u.x));
  ip.ostack.push(ip.realObj(u.y));
  return 0;
}

int op_newpath(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  // Frees only this level's own subpaths. The current point is then cleared, so constructors that
  // need one raise nocurrentpoint.
  freeLevelPath(*g, g->level);
  g->gs().current = {noPoint(), 0};
  return 0;
}

int op_moveto(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  // moveto needs no current point, unlike the relative forms and lineto/curveto, which use
  // needPoint.
  return finish(ip, appendMoveto(*g, userToDevice(*g, number(ip, 1), number(ip, 0))), 2);
}

int op_rmoveto(Interp& ip, int) {
  Graphics* g = needPoint(ip);
  if (!g) return 0;
  return finish(ip, appendMoveto(*g, relativeToDevice(*g, number(ip, 1), number(ip, 0))), 2);
}

int op_lineto(Interp& ip, int) {
  Graphics* g = needPoint(ip);
  if (!g) return 0;
  return finish(ip, appendLineto(*g, userToDevice(*g, number(ip, 1), number(ip, 0))), 2);
}

int op_rlineto(Interp& ip, int) {
  Graphics* g = needPoint(ip);
  if (!g) return 0;
  return finish(ip, appendLineto(*g, relativeToDevice(*g, number(ip, 1), number(ip, 0))), 2);
}

int op_curveto(Interp& ip, int) {
  Graphics* g = needPoint(ip);
  if (!g) return 0;
  Point p1 = userToDevice(*g, number(ip, 5), number(ip, 4));
  Point p2 = userToDevice(*g, number(ip, 3), number(ip, 2));
  Point p3 = userToDevice(*g, number(ip, 1), number(ip, 0));
  return finish(ip, appendCurve(*g, p1, p2, p3), 6);
}

int op_rcurveto(Interp& ip, int) {
  Graphics* g = needPoint(ip);
  if (!g) return 0;
  Point p1 = relativeToDevice(*g, number(ip, 5), number(ip, 4));
  Point p2 = relativeToDevice(*g, number(ip, 3), number(ip, 2));
  Point p3 = relativeToDevice(*g, number(ip, 1), number(ip, 0));
  return finish(ip, appendCurve(*g, p1, p2, p3), 6);
}

int op_closepath(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  // closepath takes no operands. appendClosepath also succeeds when there is no current point.
  return finish(ip, appendClosepath(*g), 0);
}

namespace {

int arcOp(Interp& ip, int direction) {
  Graphics* g = need(ip);
  if (!g) return 0;
  // Operands x y r ang1 ang2 sit at depths 4 to 0. A direction of 1 is arc and -1 is arcn.
  bool ok = appendArc(*g, number(ip, 4), number(ip, 3), number(ip, 2), number(ip, 1), number(ip, 0), direction);
  return finish(ip, ok, 5);
}

}  // namespace

int op_arc(Interp& ip, int) { return arcOp(ip, 1); }
int op_arcn(Interp& ip, int) { return arcOp(ip, -1); }

int op_arcto(Interp& ip, int) {
  Graphics* g = needPoint(ip);
  if (!g) return 0;
  ArcToResult r = appendArcTo(*g, number(ip, 4), number(ip, 3), number(ip, 2), number(ip, 1), number(ip, 0));
  // undefinedresult takes precedence over running out of nodes.
  if (r.undefined) return ip.raise(Error::undefinedresult), 0;
  if (r.noNodes) return ip.raise(Error::limitcheck), 0;
  // The five operands are replaced by the two tangent points, four reals.
  replaceWithReals(ip, 5, {fit(r.t1x), fit(r.t1y), fit(r.t2x), fit(r.t2y)});
  return 0;
}

int op_flattenpath(Interp& ip, int) {
  Graphics* g = need(ip);
  return g ? finish(ip, flattenPath(*g), 0) : 0;
}

int op_reversepath(Interp& ip, int) {
  Graphics* g = need(ip);
  return g ? finish(ip, reversePath(*g), 0) : 0;
}

int op_pathbbox(Interp& ip, int) {
  Graphics* g = needPoint(ip);
  // Four results are pushed without popping anything, so room for four is needed.
  if (!g || !ip.needOperandRoom(4)) return 0;
  Point seed = g->gs().current;
  // Without outlines the current point seeds the box. With them the first stored point is used
  // instead, searching up the parent links. The search steps only to lower levels and at most
  // kLevels times.
  if (g->header().flags & kCharOutlines) {
    // Outlines may lie anywhere: start from the first point of the path.
    for (int l = g->level, steps = 0; l != kNoNode && steps < kLevels; ++steps) {
      const PathHeader& h = g->headers[size_t(l)];
      if (h.first != kNoNode) {
        seed = g->pool.point(h.first);
        break;
      }
      l = h.parent < l ? h.parent : kNoNode;
    }
  }
  double x0 = seed.x, y0 = seed.y, x1 = seed.x, y1 = seed.y;
  NodePool& p = g->pool;
  Walk w = traverse(*g, g->level, 0, 0.0f, [&](uint16_t sub) {
    uint32_t guard = 0;
    // Stops at a close node, whose point repeats the subpath start. The guard bounds the loop by
    // the pool size if a chain is damaged.
    for (uint16_t n = sub; n != kNoNode && p.type(n) != kClose && guard < p.size(); n = p.next(n), ++guard) {
      Point q = p.point(n);
      x0 = std::min(x0, double(q.x));
      y0 = std::min(y0, double(q.y));
      x1 = std::max(x1, double(q.x));
      y1 = std::max(y1, double(q.y));
    }
    return true;
  });
  if (w == Walk::noNodes) return ip.raise(Error::limitcheck), 0;
  const Matrix& ctm = g->gs().ctm;
  // All four device corners are mapped back to user space and their bounds taken, because rotation
  // or skew can change which corner is extreme. Under a 90° rotation, device x0 may become user
  // y1.
  const Point corners[4] = {inverseTransformPoint(ctm, x0, y0), inverseTransformPoint(ctm, x1, y0),
                            inverseTransformPoint(ctm, x0, y1), inverseTransformPoint(ctm, x1, y1)};
  float ux0 = corners[0].x, uy0 = corners[0].y, ux1 = corners[0].x, uy1 = corners[0].y;
  for (const Point& c : corners) {
    ux0 = std::min(ux0, c.x);
    uy0 = std::min(uy0, c.y);
    ux1 = std::max(ux1, c.x);
    uy1 = std::max(uy1, c.y);
  }
  replaceWithReals(ip, 0, {ux0, uy0, ux1, uy1});
  return 0;
}

namespace {

// Runs one enumeration procedure. Returns 1 to go on, 0 when the
// enumeration ends normally (exit), or a negative engine result to hand on.
int runProc(Interp& ip, const Object& proc) {
  const uint16_t depth = ip.estack.depth;
  int r = core::execute(ip, proc);
  // Execution-stack entries left above the saved depth are dropped, so each procedure call starts
  // from the same depth.
  if (ip.estack.depth > depth) ip.estack.depth = depth;  // the marker left by stop and exit
  switch (r) {
    case core::kFinished: return 1;
    case core::kExited: return 0;
    case core::kQuit: return -3;
    default:
      if (ip.failed()) return 0;    // the invocation could not start: the error is dispatched here
      return core::op_stop(ip, 0);  // a stop inside the procedure goes on outward
  }
}

}  // namespace

int op_pathforall(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  // Paths flagged as character outlines may not be enumerated.
  if (g->header().flags & kCharOutlines) return ip.raise(Error::invalidaccess), 0;
  const Matrix inverse = invert(g->gs().ctm);
  NodePool& p = g->pool;
  uint16_t first = kNoNode, tail = kNoNode;
  // Builds a snapshot of copies of every visible subpath, linked through nextSubpath. Procedures
  // that change the current path then do not alter what is enumerated.
  Walk w = traverse(*g, g->level, 0, 0.0f, [&](uint16_t sub) {
    uint16_t copy = copySubpath(*g, sub);
    // Returning false stops the walk, so a failed copy ends as Walk::stopped and is reported as
    // limitcheck below.
    if (copy == kNoNode) return false;
    if (first == kNoNode)
      first = copy;
    else
      p.setNextSubpath(tail, copy);
    tail = copy;
    return true;
  });
  auto freeSnapshot = [&] {
    for (uint32_t guard = 0; first != kNoNode && guard < p.size(); ++guard) {
      uint16_t following = p.nextSubpath(first);
      p.freeChain(first);
      first = following;
    }
  };
  if (w != Walk::done) {
    freeSnapshot();
    return ip.raise(Error::limitcheck), 0;
  }
  // The procedures are copied before popping: moveto, lineto, curveto and closepath procedures at
  // depths 3 to 0.
  const Object procs[4] = {ip.ostack.top(3), ip.ostack.top(2), ip.ostack.top(1), ip.ostack.top(0)};
  enum { kMove, kLine, kCurve4, kClose4 };
  ip.ostack.pop(4);

  auto pushPoint = [&](Point d) {
    Point u{kOverflow, kOverflow};
    if (d.x != kOverflow && d.y != kOverflow) u = transformPoint(inverse, d.x, d.y);
    ip.ostack.push(ip.realObj(u.x));
    ip.ostack.push(ip.realObj(u.y));
  };
  int result = 1;
  uint32_t guard = 0;
  // A single guard counts nodes across both loops, bounding the whole enumeration by the pool
  // size.
  for (uint16_t sub = first; sub != kNoNode && result > 0 && guard < p.size(); sub = p.nextSubpath(sub)) {
    for (uint16_t n = sub; n != kNoNode && result > 0 && guard < p.size(); n = p.next(n), ++guard) {
      uint8_t t = p.type(n);
      int proc;
      if (t == kCurve) {
        // A curve is three consecutive kCurve nodes: two control points and the end point. A
        // truncated curve ends this subpath, and n jumps to its last node.
        uint16_t c2 = p.next(n), c3 = c2 == kNoNode ? kNoNode : p.next(c2);
        if (c3 == kNoNode) break;
        // When six operands do not fit, result 0 ends the whole enumeration.
        if (!ip.needOperandRoom(6)) {
          result = 0;
          break;
        }
        pushPoint(p.point(n));
        pushPoint(p.point(c2));
        pushPoint(p.point(c3));
        n = c3;
        proc = kCurve4;
      } else if (t == kClose) {
        proc = kClose4;
      } else {
        if (!ip.needOperandRoom(2)) {
          result = 0;
          break;
        }
        pushPoint(p.point(n));
        proc = (t == kLineto) ? kLine : kMove;
      }
      // A result of 1 continues. 0 ends both loops (exit or an error already dispatched). A
      // negative result ends them and is returned.
      result = runProc(ip, procs[proc]);
    }
  }
  // The snapshot is freed on every exit after the walk, including exit and stop.
  freeSnapshot();
  return result < 0 ? result : 0;
}

int op_initclip(Interp& ip, int) {
  if (Graphics* g = need(ip)) initClip(ip, *g);
  return 0;
}

}  // namespace graphics
