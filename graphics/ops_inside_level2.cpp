// The insideness tests of language level 2: infill, ineofill and instroke
// on the current path, inufill, inueofill and inustroke on a user path.
// The point (x y) is taken to device space and tested against the
// flattened path by its winding number; an aperture (a user path given in
// place of the point) counts as inside when any of its corners or its
// centre is.
#include <algorithm>
#include <vector>

#include "graphics/operands.h"
#include "graphics/ops.h"
#include "graphics/ops_level2.h"
#include "graphics/ops_stroke.h"
#include "graphics/path.h"

namespace graphics {

using core::Error;
using core::Interp;
using core::Object;

namespace {

enum class Test { nonzero, evenOdd, stroke };

// The winding numbers of the device points against the current path (per
// subpath for a stroke outline, whose pieces overlap with either
// direction). False on pool exhaustion (limitcheck raised).
bool inside(Interp& ip, Graphics& g, const std::vector<Point>& points, Test test, bool* result) {
  NodePool& pool = g.pool;
  std::vector<int> total(points.size(), 0);
  bool any = false;
  const Walk w = traverse(g, g.level, 0, 0.0f, [&](uint16_t sub) {
    const uint16_t flat = flattenCopy(g, sub, g.gs().flatness);
    if (flat == kNoNode) return false;
    std::vector<Point> poly;
    uint32_t guard = 0;
    for (uint16_t n = flat; n != kNoNode && guard < pool.size(); n = pool.next(n), ++guard)
      if (pool.type(n) != kClose) poly.push_back(pool.point(n));
    pool.freeChain(flat);
    for (size_t k = 0; k < points.size(); ++k) {
      int winding = 0;
      const Point p = points[k];
      for (size_t i = 0; i < poly.size(); ++i) {
        const Point a = poly[i], b = poly[(i + 1) % poly.size()];
        const double cross = double(b.x - a.x) * (p.y - a.y) - double(p.x - a.x) * (b.y - a.y);
        if (a.y <= p.y && p.y < b.y && cross > 0)
          ++winding;
        else if (b.y <= p.y && p.y < a.y && cross < 0)
          --winding;
      }
      if (test == Test::stroke && winding != 0) any = true;
      total[k] += winding;
    }
    return true;
  });
  if (w != Walk::done) return ip.raise(Error::limitcheck), false;
  if (test != Test::stroke)
    for (int t : total) any = any || (test == Test::nonzero ? t != 0 : (t & 1) != 0);
  *result = any;
  return true;
}

// The points an operand pair stands for: x y, or the corners and centre
// of an aperture user path (its bounding box in device space).
bool pointsOf(Interp& ip, Graphics& g, int at, std::vector<Point>* points, int* taken) {
  if (ip.ostack.depth > at && ip.ostack.top(at).isArrayLike()) {
    const Object aperture = ip.ostack.top(at);
    // The aperture's own path, built in a pushed level and read back.
    if (!pushLevel(ip, g, kPushedByGsave)) return false;
    freeLevelPath(g, g.level);
    g.gs().current = {noPoint(), 0};
    const uint16_t depth = ip.ostack.depth;
    ip.ostack.push(aperture);
    op_uappend(ip, 1);
    bool ok = !ip.failed() && ip.ostack.depth == depth;
    if (ok && !isNoPoint(g.gs().current.x)) {
      float xmin = 1e30f, ymin = 1e30f, xmax = -1e30f, ymax = -1e30f;
      traverse(g, g.level, 0, 0.0f, [&](uint16_t sub) {
        uint32_t guard = 0;
        for (uint16_t n = sub; n != kNoNode && guard < g.pool.size(); n = g.pool.next(n), ++guard) {
          if (g.pool.type(n) == kClose) continue;
          const Point p = g.pool.point(n);
          xmin = std::min(xmin, p.x), xmax = std::max(xmax, p.x);
          ymin = std::min(ymin, p.y), ymax = std::max(ymax, p.y);
        }
        return true;
      });
      *points = {{xmin, ymin}, {xmax, ymin}, {xmin, ymax}, {xmax, ymax}, {(xmin + xmax) / 2, (ymin + ymax) / 2}};
    }
    grestore(g);
    if (!ok) return false;
    *taken = 1;
    return true;
  }
  if (ip.ostack.depth < at + 2) return ip.raise(Error::stackunderflow), false;
  const Object x = ip.ostack.top(at + 1), y = ip.ostack.top(at);
  if (!x.isNumber() || !y.isNumber()) return ip.raise(Error::typecheck), false;
  points->push_back(transformPoint(g.gs().ctm, x.number(), y.number()));
  *taken = 2;
  return true;
}

int currentPathTest(Interp& ip, Test test) {
  Graphics* g = need(ip);
  if (!g) return 0;
  std::vector<Point> points;
  int taken = 0;
  if (!pointsOf(ip, *g, 0, &points, &taken)) return 0;
  bool result = false;
  if (test == Test::stroke) {
    // The stroke outline in a pushed level.
    if (!pushLevel(ip, *g, kPushedByGsave)) return 0;
    op_strokepath(ip, 0);
    const bool ok = !ip.failed() && inside(ip, *g, points, Test::stroke, &result);
    grestore(*g);
    if (!ok) return 0;
  } else if (!inside(ip, *g, points, test, &result)) {
    return 0;
  }
  ip.ostack.pop(taken);
  ip.ostack.push(ip.boolObj(result));
  return 0;
}

int userPathTest(Interp& ip, Test test) {
  Graphics* g = need(ip);
  if (!g) return 0;
  // An optional matrix (inustroke) on top of the user path.
  int at = 0;
  Object matrix = core::makeNull();
  if (test == Test::stroke && ip.ostack.depth >= 2 && ip.ostack.top(0).isArrayLike() && ip.ostack.top(0).length == 6 &&
      ip.ostack.top(1).isArrayLike()) {
    matrix = ip.ostack.top(0);
    at = 1;
  }
  if (ip.ostack.depth <= at) return ip.raise(Error::stackunderflow), 0;
  const Object path = ip.ostack.top(at);
  std::vector<Point> points;
  int taken = 0;
  if (!pointsOf(ip, *g, at + 1, &points, &taken)) return 0;
  if (!pushLevel(ip, *g, kPushedByGsave)) return 0;
  freeLevelPath(*g, g->level);
  g->gs().current = {noPoint(), 0};
  const uint16_t depth = ip.ostack.depth;
  ip.ostack.push(path);
  op_uappend(ip, 1);
  bool ok = !ip.failed() && ip.ostack.depth == depth;
  if (ok && matrix.type() != core::kNullType) {
    ip.ostack.push(matrix);
    op_concat(ip, 1);
    ok = !ip.failed();
  }
  if (ok && test == Test::stroke) {
    op_strokepath(ip, 0);
    ok = !ip.failed();
  }
  bool result = false;
  ok = ok && inside(ip, *g, points, test, &result);
  grestore(*g);
  if (!ok) return 0;
  ip.ostack.pop(taken + at + 1);
  ip.ostack.push(ip.boolObj(result));
  return 0;
}

}  // namespace

int op_infill(Interp& ip, int) { return currentPathTest(ip, Test::nonzero); }
int op_ineofill(Interp& ip, int) { return currentPathTest(ip, Test::evenOdd); }
int op_instroke(Interp& ip, int) { return currentPathTest(ip, Test::stroke); }
int op_inufill(Interp& ip, int) { return userPathTest(ip, Test::nonzero); }
int op_inueofill(Interp& ip, int) { return userPathTest(ip, Test::evenOdd); }
int op_inustroke(Interp& ip, int) { return userPathTest(ip, Test::stroke); }

}  // namespace graphics
