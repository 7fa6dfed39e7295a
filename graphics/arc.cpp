// Circular arcs as cubic Bézier pieces of at most 90 degrees, and the
// tangent arc of arcto. Pieces are computed in user space: the control
// points lie on the tangents at the piece's ends and the curve passes
// through the arc's midpoint at t = 1/2; then they are transformed.
#include <cmath>

#include "graphics/gstate.h"
#include "graphics/path.h"

namespace graphics {

namespace {

constexpr double kDegToRad = 0.017453292519944444;
constexpr double kDegToRadPiece = double(0.017453292f);  // the pieces use the single-precision factor
constexpr double kRadToDeg = 180.0 * 0.3183098861837697;

struct UserPoint {
  double x, y;
};

// The three curve nodes of one piece, kept together until the whole arc
// has been built.
struct PieceChain {
  NodePool& p;
  uint16_t first = kNoNode, tail = kNoNode;
  uint8_t range = 0;

  bool add(Point pt) {
    uint16_t n = p.alloc();
    if (n == kNoNode) return false;
    p.setType(n, kCurve);
    p.setPoint(n, pt);
    range |= inFixedRange(pt.x) && inFixedRange(pt.y) ? 0 : kOutOfRange;
    if (first == kNoNode)
      first = n;
    else
      p.setNext(tail, n);
    tail = n;
    return true;
  }
  void discard() {
    p.freeChain(first);
    first = tail = kNoNode;
  }
};

// One Bézier piece about (cx, cy) with radius r from angle a to b (degrees).
bool addPiece(PieceChain& chain, const Matrix& ctm, double cx, double cy, double r, double a, double b) {
  double ar = a * kDegToRadPiece, br = b * kDegToRadPiece, mr = (ar + br) / 2;
  double ca = std::cos(ar), sa = std::sin(ar), cb = std::cos(br), sb = std::sin(br);
  double x0 = cx + r * ca, y0 = cy + r * sa, x3 = cx + r * cb, y3 = cy + r * sb;
  double xm = cx + r * std::cos(mr), ym = cy + r * std::sin(mr);
  bool flatA = std::fabs(ca) < 0.0001, flatB = std::fabs(cb) < 0.0001;  // horizontal tangents
  double x1, y1, x2, y2;
  if (flatA && flatB) {
    y1 = y0;
    y2 = y3;
    x1 = x2 = (8 * xm - x0 - x3) / 6;
  } else if (flatA) {
    y1 = y0;
    y2 = (8 * ym - 4 * y0 - y3) / 3;
    x2 = x3 - (y2 - y3) * (sb / cb);
    x1 = (8 * xm - x0 - x3 - 3 * x2) / 3;
  } else if (flatB) {
    y2 = y3;
    y1 = (8 * ym - 4 * y3 - y0) / 3;
    x1 = x0 - (y1 - y0) * (sa / ca);
    x2 = (8 * xm - x0 - x3 - 3 * x1) / 3;
  } else {
    // 3(y1 + y2) = 8ym - y0 - y3 and the same for x with both tangents.
    double ta = sa / ca, tb = sb / cb;
    double sum = (8 * ym - y0 - y3) / 3;
    double k = (4 * x0 + 4 * x3 + 3 * ta * y0 + 3 * tb * y3 - 8 * xm) / 3;
    double den = ta - tb;
    if (std::fabs(den) < 1e-12) {
      x1 = x0;
      y1 = y0;
      x2 = x3;
      y2 = y3;  // no sweep: a straight piece
    } else {
      y1 = (k - tb * sum) / den;
      y2 = sum - y1;
      x1 = x0 - (y1 - y0) * ta;
      x2 = x3 - (y2 - y3) * tb;
    }
  }
  return chain.add(transformPoint(ctm, x1, y1)) && chain.add(transformPoint(ctm, x2, y2)) &&
         chain.add(transformPoint(ctm, x3, y3));
}

bool startArc(Graphics& g, Point start) {
  return isNoPoint(g.gs().current.x) ? appendMoveto(g, start) : appendLineto(g, start);
}

}  // namespace

bool appendArc(Graphics& g, double x, double y, double r, double ang1, double ang2, int direction) {
  const Matrix ctm = g.gs().ctm;
  Point start = transformPoint(ctm, x + r * std::cos(ang1 * kDegToRad), y + r * std::sin(ang1 * kDegToRad));
  if (!startArc(g, start)) return false;
  if (r == 0.0) return true;
  PieceChain chain{g.pool};
  // The sweep, made non-negative by whole turns, is cut into pieces of at
  // most 90 degrees. A negative sweep is wrapped with fmod so that no
  // angle makes this loop long; a sweep of many turns ends in limitcheck
  // when the nodes run out.
  double remaining = (ang2 - ang1) * direction;
  if (remaining < 0) {
    remaining = std::fmod(remaining, 360.0);
    if (remaining < 0) remaining += 360.0;
  }
  double a = ang1;
  while (std::fabs(remaining) >= 0.001) {
    double sweep = remaining <= 90 ? remaining : 90.0;
    if (!addPiece(chain, ctm, x, y, r, a, a + sweep * direction)) {
      chain.discard();
      return false;
    }
    a += sweep * direction;
    remaining = sweep == remaining ? 0.0 : remaining - 90.0;
  }
  appendToCurrentSubpath(g, chain.first, uint8_t(kHasCurves | chain.range));
  g.gs().current = transformPoint(ctm, x + r * std::cos(ang2 * kDegToRad), y + r * std::sin(ang2 * kDegToRad));
  return true;
}

namespace {

double snap(double v) { return std::fabs(v) < 0.0001 ? 0.0 : v; }

// The point at distance |r| from p1 on the perpendicular to the line p1-q,
// on the side of ref (r > 0) or away from it (r < 0).
UserPoint offsetPoint(UserPoint p1, UserPoint q, UserPoint ref, double r) {
  UserPoint c1, c2;
  if (std::fabs(q.y - p1.y) < 0.0001) {
    c1 = {p1.x, p1.y + r};
    c2 = {p1.x, p1.y - r};
  } else {
    double m = (p1.x - q.x) / (q.y - p1.y);
    double k = r / std::sqrt(1 + m * m);
    c1 = {p1.x + k, p1.y + k * m};
    c2 = {p1.x - k, p1.y - k * m};
  }
  double ex = ref.x - p1.x, ey = ref.y - p1.y;
  if (std::fabs(ex) < 0.0001 && std::fabs(ey) < 0.0001) {
    ex = ey = 1.0;
  } else {
    ex = snap(ex);
    ey = snap(ey);
  }
  double d = -((c1.x - p1.x) * ex + (c1.y - p1.y) * ey);
  if (r < 0) d = -d;
  return d > 0 ? c2 : c1;
}

// Foot of the perpendicular from c to the line through base with direction dir.
UserPoint foot(UserPoint c, UserPoint base, double dx, double dy) {
  dx = snap(dx);
  dy = snap(dy);
  double len2 = dx * dx + dy * dy;
  if (len2 == 0.0) return base;
  double t = ((c.x - base.x) * dx + (c.y - base.y) * dy) / len2;
  return {base.x + t * dx, base.y + t * dy};
}

double angleAbout(UserPoint c, UserPoint t) {
  if (std::fabs(c.x - t.x) < 0.0001) return t.y > c.y ? 90.0 : -90.0;
  if (std::fabs(c.y - t.y) < 0.0001) return c.x > t.x ? 180.0 : 0.0;
  return std::atan2(t.y - c.y, t.x - c.x) * kRadToDeg;
}

}  // namespace

ArcToResult appendArcTo(Graphics& g, double x1, double y1, double x2, double y2, double r) {
  ArcToResult res;
  if (std::fabs(x1 - x2) < 0.0001 && std::fabs(y1 - y2) < 0.0001) {
    res.undefined = true;
    return res;
  }
  const Matrix ctm = g.gs().ctm;
  Point cp = inverseTransformPoint(ctm, g.gs().current.x, g.gs().current.y);
  UserPoint p0{cp.x, cp.y}, p1{x1, y1}, p2{x2, y2};

  UserPoint c1 = offsetPoint(p1, p0, p2, r), c2 = offsetPoint(p1, p2, p0, r);
  UserPoint c;
  if (std::fabs(c1.x - c2.x) < 0.0001 && std::fabs(c1.y - c2.y) < 0.0001) {
    c = c1;
  } else {
    double u1x = p1.x - c1.x, u1y = p1.y - c1.y, u2x = p1.x - c2.x, u2y = p1.y - c2.y;
    double det = u2x * u1y - u2y * u1x;
    if (std::fabs(det) < 0.005) {
      c = p1;  // the sides are taken as parallel
    } else {
      // u1·X = u1·c1 and u2·X = u2·c2.
      double b1 = u1x * c1.x + u1y * c1.y, b2 = u2x * c2.x + u2y * c2.y;
      c = {(b2 * u1y - b1 * u2y) / det, (b1 * u2x - b2 * u1x) / det};
    }
  }
  UserPoint t1 = foot(c, p0, p1.x - p0.x, p1.y - p0.y);
  UserPoint t2 = foot(c, p2, p1.x - p2.x, p1.y - p2.y);
  double a1 = angleAbout(c, t1), a2 = angleAbout(c, t2);
  double cross = (t1.x - c.x) * snap(t2.y - t1.y) - (t1.y - c.y) * snap(t2.x - t1.x);
  res.t1x = t1.x;
  res.t1y = t1.y;
  res.t2x = t2.x;
  res.t2y = t2.y;

  if (!appendLineto(g, transformPoint(ctm, t1.x, t1.y))) {
    res.noNodes = true;
    return res;
  }
  if (std::fabs(cross) > 1e-7) {
    double s = cross >= 0 ? 1.0 : -1.0;
    double sweep = (a2 - a1) * s;
    if (sweep < 0) {
      sweep = std::fmod(sweep, 360.0);
      if (sweep < 0) sweep += 360.0;
    }
    double end = std::fabs(sweep) >= 0.001 ? a1 + sweep * s : a2;
    PieceChain chain{g.pool};
    if (!addPiece(chain, ctm, c.x, c.y, std::fabs(r), a1, end)) {
      chain.discard();
      res.noNodes = true;
      return res;
    }
    appendToCurrentSubpath(g, chain.first, uint8_t(kHasCurves | chain.range));
  }
  g.gs().current = transformPoint(ctm, t2.x, t2.y);
  return res;
}

}  // namespace graphics
