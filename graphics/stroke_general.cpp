// The stroker's walk along the path: straight segments with their offset
// corners, joins between them, caps at the open ends, and the dash pattern
// cutting segments into drawn and skipped pieces. The general method turns
// all of it into polygons and dots; the thin-line method draws only the
// drawn pieces as zero-width lines.
#include <algorithm>
#include <cmath>

#include "graphics/stroke_dash.h"
#include "graphics/stroke_pieces.h"

namespace graphics {

namespace {

// A straight piece of the path in device space.
struct Segment {
  Point p, q;
  double dx = 0, dy = 0;  // q − p
  double ux = 0, uy = 0;  // unit direction in user space
  double nu = 0, nv = 0;  // user-space normal of length hw, on the side of the device offset
  double ox = 0, oy = 0;  // device offset: the normal through the CTM
  double length = 0;      // user-space length
};

// Device offsets are limited to this many pixels when painting: a pen
// wider than that covers everything visible either way, and offsets of
// astronomical size would swallow the segment's own length in rounding.
constexpr double kMaxPaintedOffset = 1e6;

Segment makeSegment(const Pen& pen, const Matrix& m, Point p, Point q, double offsetScale) {
  Segment s;
  s.p = p;
  s.q = q;
  s.dx = double(q.x) - p.x;
  s.dy = double(q.y) - p.y;
  double ux, uy;
  userVector(pen, s.dx, s.dy, &ux, &uy);
  const double len = std::hypot(ux, uy);
  if (pen.inverseOk && len > 0 && std::isfinite(len)) {
    s.length = len;
    s.ux = ux / len;
    s.uy = uy / len;
    // The normal is perpendicular to the user-space direction for every
    // direction, vertical ones included.
    s.nu = -s.uy * pen.hw;
    s.nv = s.ux * pen.hw;
  } else {
    // A singular CTM: the pen has no width; lengths are measured in device
    // space so that dashes still advance.
    s.length = std::hypot(s.dx, s.dy);
  }
  s.ox = m.a * s.nu + m.c * s.nv;
  s.oy = m.b * s.nu + m.d * s.nv;
  s.ox *= offsetScale;
  s.oy *= offsetScale;
  // Every offset lies on the same side of its segment.
  if (s.oy * s.dx < s.ox * s.dy) {
    s.nu = -s.nu;
    s.nv = -s.nv;
    s.ox = -s.ox;
    s.oy = -s.oy;
  }
  return s;
}

Point at(const Segment& s, double distance) {
  if (!(s.length > 0)) return s.p;
  const double t = distance / s.length;
  return {fit(s.p.x + t * s.dx), fit(s.p.y + t * s.dy)};
}

Point offset(Point p, double x, double y) { return {fit(p.x + x), fit(p.y + y)}; }

// The part [lo, hi] (user lengths) of a segment that can show inside the
// sink's region widened by margin pixels (Liang-Barsky).
void visibleRange(const PieceSink& sink, const Segment& s, double margin, double* lo, double* hi) {
  *lo = 0;
  *hi = s.length;
  if (!sink.bounded || !std::isfinite(margin)) return;
  double t0 = 0, t1 = 1;
  const bool visible = lineInBox(s.p.x, s.p.y, s.dx, s.dy, sink.xmin - margin, sink.ymin - margin, sink.xmax + margin,
                                 sink.ymax + margin, &t0, &t1);
  if (!visible || !(t0 <= t1)) {
    *lo = *hi = s.length;
    return;
  }
  *lo = t0 * s.length;
  *hi = t1 * s.length;
}

// Walks the dash pattern along a segment of user length `length`,
// drawing only within [lo, hi]; calls piece(d0, d1, startInside,
// endInside) for every drawn piece. A pattern finer than half a device
// pixel along the segment cannot be told from a solid line: the visible
// part is drawn as one piece and the walk skips ahead by arithmetic.
template <class Piece>
bool walkDashes(core::Interp& ip, DashWalk& dash, uint64_t& steps, double length, double deviceLength, double lo,
                double hi, bool zeroLengthPaints, Piece piece) {
  if (!(lo < hi)) {
    dash.skip(length);
    return true;
  }
  const double period = length > 0 ? dash.total * deviceLength / length : 0;
  if (period < 0.5) {
    if (dash.anyOnLength() || zeroLengthPaints) {
      if (!piece(lo, hi, false, false)) return false;
    }
    dash.skip(length);
    return true;
  }
  dash.skip(lo);
  // Positions are kept relative to lo so that they advance even far out
  // on a long segment.
  const double width = hi - lo;
  double d = 0;
  for (;;) {
    if (++steps > kMaxDashSteps) return ip.raise(core::Error::limitcheck), false;
    const double r = std::max(0.0, dash.lengths[size_t(dash.index)] - dash.consumed);
    const double left = width - d;
    if (r > left) {
      if (dash.on && !piece(lo + d, hi, lo + d > 0, hi < length)) return false;
      dash.consumed += left;
      break;
    }
    const double e = std::min(width, d + r);
    if (dash.on && !piece(lo + d, lo + e, lo + d > 0, lo + e < length)) return false;
    d = e;
    dash.nextElement();
  }
  dash.skip(length - hi);
  return true;
}

struct General {
  core::Interp& ip;
  Graphics& g;
  Pen& pen;
  const PieceSink& sink;
  const Matrix m;
  const DashWalk start;
  const int cap, join;
  const bool capsDrawn;      // caps only for a line width above 0.001
  const double margin;       // how far past the visible region a piece can reach
  const double offsetScale;  // 1, or less for a pen too wide to paint as it is
  DashWalk dash{};
  uint64_t steps = 0;

  bool polygon(std::initializer_list<Point> pts, PieceKind kind) {
    const Point* p = pts.begin();
    const int n = int(pts.size());
    if (sink.bounded) {
      double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
      for (int i = 1; i < n; ++i) {
        x0 = std::min<double>(x0, p[i].x);
        x1 = std::max<double>(x1, p[i].x);
        y0 = std::min<double>(y0, p[i].y);
        y1 = std::max<double>(y1, p[i].y);
      }
      if (x1 < sink.xmin || x0 > sink.xmax || y1 < sink.ymin || y0 > sink.ymax) return true;
    }
    return sink.polygon(sink.context, p, n, kind);
  }

  bool dot(Point c, PieceKind kind) {
    if (sink.bounded && (c.x + pen.wx < sink.xmin || c.x - pen.wx > sink.xmax || c.y + pen.wy < sink.ymin ||
                         c.y - pen.wy > sink.ymax)) {
      return true;
    }
    return sink.dot(sink.context, c, kind);
  }

  // The quadrilateral of a segment between two user lengths along it.
  bool quad(const Segment& s, double d0, double d1, PieceKind kind) {
    const Point a = at(s, d0), b = at(s, d1);
    return polygon({offset(a, s.ox, s.oy), offset(a, -s.ox, -s.oy), offset(b, -s.ox, -s.oy), offset(b, s.ox, s.oy)},
                   kind);
  }

  // A drawn piece of a dashed segment, with the caps of its ends that lie
  // inside the segment (the segment's own ends get joins or caps).
  bool dashPiece(const Segment& s, double d0, double d1, bool startInside, bool endInside) {
    if (cap == 2) {
      if (startInside) d0 -= pen.hw;
      if (endInside) d1 += pen.hw;
    }
    if ((d1 > d0 || cap == 2) && !quad(s, d0, d1, PieceKind::segment)) return false;
    if (cap == 1 && capsDrawn) {
      if (startInside && !dot(at(s, d0), PieceKind::cap)) return false;
      // A zero-length piece gets one dot, not two on top of each other.
      if (endInside && (d1 > d0 || !startInside) && !dot(at(s, d1), PieceKind::cap)) return false;
    }
    return true;
  }

  bool draw(const Segment& s) {
    if (!dash.dashed()) return quad(s, 0, s.length, PieceKind::segment);
    double lo, hi;
    visibleRange(sink, s, margin, &lo, &hi);
    return walkDashes(ip, dash, steps, s.length, std::hypot(s.dx, s.dy), lo, hi, cap != 0,
                      [&](double d0, double d1, bool si, bool ei) { return dashPiece(s, d0, d1, si, ei); });
  }

  // Joins segment a to segment b at their shared point.
  bool joinSegments(const Segment& a, const Segment& b) {
    const double cross = a.dx * b.dy - a.dy * b.dx;
    if (cross == 0 && a.dx * b.dx + a.dy * b.dy > 0) return true;  // straight on: nothing to fill
    const Point q = b.p;
    if (join == 1) return dot(q, PieceKind::join);
    // The outer side is away from the turn.
    const double side = cross > 0 ? -1.0 : 1.0;
    const Point ca = offset(q, side * a.ox, side * a.oy), cb = offset(q, side * b.ox, side * b.oy);
    if (!polygon({ca, cb, q}, PieceKind::join)) return false;
    if (join != 0) return true;
    // Miter tip: the offsets must differ visibly, the angle must be within
    // the miter limit, and the outer lines must meet a visible way out.
    if (!(std::fabs(a.ox - b.ox) >= 1.0 || std::fabs(a.oy - b.oy) >= 1.0)) return true;
    const double normals = a.nu * b.nu + a.nv * b.nv;
    if (!(normals >= pen.miterThreshold && normals <= pen.hw2)) return true;
    const double la = std::hypot(a.dx, a.dy), lb = std::hypot(b.dx, b.dy);
    const double ax = a.dx / la, ay = a.dy / la, bx = b.dx / lb, by = b.dy / lb;
    const double det = bx * ay - ax * by;
    if (!(std::fabs(det) >= 0.001)) return true;
    const double wx = double(cb.x) - ca.x, wy = double(cb.y) - ca.y;
    const double t = (bx * wy - by * wx) / det;
    if (!(std::fabs(t) >= 1.0)) return true;
    const Point tip = offset(ca, t * ax, t * ay);
    return polygon({ca, tip, cb, q}, PieceKind::join);
  }

  // Projecting square cap at the start (sign −1) or end (+1) of s.
  bool squareCap(const Segment& s, Point p, double sign) {
    const double reach = sign * pen.hw * offsetScale;
    const double ex = reach * (m.a * s.ux + m.c * s.uy), ey = reach * (m.b * s.ux + m.d * s.uy);
    const Point c1 = offset(p, s.ox, s.oy), c2 = offset(p, -s.ox, -s.oy);
    return polygon({c1, c2, offset(c2, ex, ey), offset(c1, ex, ey)}, PieceKind::cap);
  }

  bool capAt(const Segment& s, Point p, double sign) {
    if (!capsDrawn) return true;
    if (cap == 1) return dot(p, PieceKind::cap);
    if (cap == 2) return squareCap(s, p, sign);
    return true;
  }

  bool subpath(uint16_t first) {
    NodePool& pool = g.pool;
    dash = start;
    const bool startOn = dash.on;
    const Point origin = pool.point(first);
    Point cur = origin;
    Segment prev, firstSegment;
    bool drawn = false, anySegment = false, closed = false;
    auto segmentTo = [&](Point q) {
      anySegment = true;
      if (q.x == cur.x && q.y == cur.y) return true;
      const Segment s = makeSegment(pen, m, cur, q, offsetScale);
      cur = q;
      if (drawn && dash.on && !joinSegments(prev, s)) return false;
      if (!draw(s)) return false;
      if (!drawn) firstSegment = s;
      prev = s;
      drawn = true;
      return true;
    };
    uint32_t guard = 0;
    for (uint16_t n = pool.next(first); n != kNoNode && guard < pool.size(); n = pool.next(n), ++guard) {
      const uint8_t type = pool.type(n);
      if (type == kClose) {
        if (!segmentTo(origin)) return false;
        if (drawn && dash.on && !joinSegments(prev, firstSegment)) return false;
        closed = true;
        break;
      }
      if (!segmentTo(pool.point(n))) return false;
    }
    if (!drawn) {
      // Only zero-length segments: a round cap still shows a dot.
      if (anySegment && cap == 1 && capsDrawn && startOn) return dot(origin, PieceKind::cap);
      return true;
    }
    if (closed) return true;
    if (startOn && !capAt(firstSegment, firstSegment.p, -1.0)) return false;
    if (dash.on && !capAt(prev, prev.q, 1.0)) return false;
    return true;
  }
};

struct Thin {
  core::Interp& ip;
  Graphics& g;
  Pen& pen;
  PiecePainter& painter;
  const DashWalk start;
  const bool roundCaps;
  DashWalk dash{};
  uint64_t steps = 0;

  static int32_t fixed(float v) { return int32_t(std::floor(double(v) * 65536.0 + 0.5)); }

  bool line(Point a, Point b) { return paintThinLine(painter, fixed(a.x), fixed(a.y), fixed(b.x), fixed(b.y)); }

  bool segment(Point p, Point q) {
    const bool samePoint = fixed(p.x) == fixed(q.x) && fixed(p.y) == fixed(q.y);
    if (samePoint && !roundCaps) return true;
    if (!dash.dashed()) return line(p, q);
    const double dx = double(q.x) - p.x, dy = double(q.y) - p.y;
    double ux, uy;
    userVector(pen, dx, dy, &ux, &uy);
    const double deviceLength = std::hypot(dx, dy);
    double length = std::hypot(ux, uy);
    if (!pen.inverseOk || !std::isfinite(length)) length = deviceLength;
    if (!(length > 0)) return !dash.on || line(p, q);
    PieceSink bounds = painterSink(painter);
    Segment s;
    s.p = p;
    s.dx = dx;
    s.dy = dy;
    s.length = length;
    double lo, hi;
    visibleRange(bounds, s, 2.0, &lo, &hi);
    return walkDashes(ip, dash, steps, length, deviceLength, lo, hi, roundCaps, [&](double d0, double d1, bool, bool) {
      return !(d1 > d0 || roundCaps) || line(at(s, d0), at(s, d1));
    });
  }

  bool subpath(uint16_t first) {
    NodePool& pool = g.pool;
    dash = start;
    const Point origin = pool.point(first);
    Point cur = origin;
    uint32_t guard = 0;
    for (uint16_t n = pool.next(first); n != kNoNode && guard < pool.size(); n = pool.next(n), ++guard) {
      const bool close = pool.type(n) == kClose;
      const Point q = close ? origin : pool.point(n);
      if (!segment(cur, q)) return false;
      cur = q;
      if (close) break;
    }
    return true;
  }
};

}  // namespace

bool strokeGeneral(core::Interp& ip, Graphics& g, Pen& pen, const PieceSink& sink) {
  const GState& gs = g.gs();
  const double widest = std::max(pen.wx, pen.wy);
  const double offsetScale = sink.bounded && widest > kMaxPaintedOffset ? kMaxPaintedOffset / widest : 1.0;
  const double margin = std::min<double>(std::max(pen.miterEx, pen.miterEy), kMaxPaintedOffset * gs.miterLimit) + 4.0;
  General walker{ip,     g,          pen, sink, gs.ctm, dashWalkOf(gs), gs.lineCap, gs.lineJoin, gs.lineWidth > 0.001f,
                 margin, offsetScale};
  bool ok = true;
  const Walk walk = traverse(g, g.level, kWalkFlattened, float(pen.flat), [&](uint16_t sub) {
    ok = walker.subpath(sub);
    return ok;
  });
  if (walk == Walk::noNodes) return ip.raise(core::Error::limitcheck), false;
  return ok;
}

bool strokeThin(core::Interp& ip, Graphics& g, Pen& pen, PiecePainter& painter) {
  const GState& gs = g.gs();
  Thin walker{ip, g, pen, painter, dashWalkOf(gs), gs.lineCap == 1};
  bool ok = true;
  const Walk walk = traverse(g, g.level, kWalkFlattened, float(pen.flat), [&](uint16_t sub) {
    ok = walker.subpath(sub);
    return ok;
  });
  if (walk == Walk::noNodes) return ip.raise(core::Error::limitcheck), false;
  return ok;
}

bool lineInBox(double x, double y, double dx, double dy, double xmin, double ymin, double xmax, double ymax, double* t0,
               double* t1) {
  *t0 = 0;
  *t1 = 1;
  auto side = [&](double p, double q) {
    // p·t ≤ q keeps t.
    if (p == 0) return q >= 0;
    const double r = q / p;
    if (p < 0) {
      if (r > *t1) return false;
      *t0 = std::max(*t0, r);
    } else {
      if (r < *t0) return false;
      *t1 = std::min(*t1, r);
    }
    return true;
  };
  return side(-dx, x - xmin) && side(dx, xmax - x) && side(-dy, y - ymin) && side(dy, ymax - y);
}

}  // namespace graphics
