// The edge builder: each subpath of the current path (flattened) becomes
// a closed polygon of edges in 16.16 device coordinates, every vertex
// rounded to 1/64 pixel. A subpath with a point outside the range the
// fixed-point sweep can take is first cut, in floating point, to the square
// -16384..16383 (Sutherland-Hodgman against its four sides), so huge and
// infinite coordinates cost no more than ordinary ones.
#include <cmath>

#include "graphics/fill.h"

namespace graphics {

namespace {

constexpr double kLow = -16384.0, kHigh = 16383.0;

int32_t toFixed(double v) {
  if (!(v == v)) return 0;  // NaN
  double f = std::trunc(std::clamp(v, -32768.0, 32767.0) * 65536.0);
  auto fixed = int32_t(f);
  return int32_t(uint32_t(fixed + 512) & ~1023u);
}

bool inRange(Point p) { return p.x >= kLow && p.x <= kHigh && p.y >= kLow && p.y <= kHigh; }

// One Sutherland-Hodgman pass against the side `coord (x or y) op c`.
template <class Inside, class Cut>
void clipPass(std::vector<Point>& in, std::vector<Point>& out, Inside inside, Cut cut) {
  out.clear();
  size_t n = in.size();
  for (size_t i = 0; i < n; ++i) {
    Point cur = in[i], prev = in[(i + n - 1) % n];
    bool curIn = inside(cur), prevIn = inside(prev);
    if (curIn) {
      if (!prevIn) out.push_back(cut(prev, cur));
      out.push_back(cur);
    } else if (prevIn) {
      out.push_back(cut(prev, cur));
    }
  }
  in.swap(out);
}

Point atY(Point a, Point b, double c) {
  return {float(a.x + (c - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y)), float(c)};
}
Point atX(Point a, Point b, double c) {
  return {float(c), float(a.y + (c - a.x) * (double(b.y) - a.y) / (double(b.x) - a.x))};
}

bool addPolygon(ScanWork& w, const std::vector<Point>& poly) {
  size_t n = poly.size();
  if (n < 2) return true;
  int32_t firstX = toFixed(poly[0].x), firstY = toFixed(poly[0].y);
  int32_t px = firstX, py = firstY;
  if (!addEvent(w, py)) return false;
  for (size_t i = 1; i <= n; ++i) {
    int32_t x = i < n ? toFixed(poly[i].x) : firstX, y = i < n ? toFixed(poly[i].y) : firstY;
    if (!addEdge(w, px, py, x, y)) return false;
    if (i < n && !addEvent(w, y)) return false;
    px = x;
    py = y;
  }
  return true;
}

bool addSubpath(Graphics& g, ScanWork& w, uint16_t sub) {
  NodePool& p = g.pool;
  std::vector<Point>& poly = g.fill.polygon;
  poly.clear();
  bool closedRightAway = false, allInRange = true;
  uint32_t guard = 0;
  for (uint16_t n = sub; n != kNoNode && guard < p.size(); n = p.next(n), ++guard) {
    if (p.type(n) == kClose) {
      closedRightAway = poly.size() == 1;
      break;
    }
    Point pt = p.point(n);
    allInRange = allInRange && inRange(pt);
    poly.push_back(pt);
  }
  if (poly.empty()) return true;
  if (closedRightAway) {
    // moveto closepath: a point one unit wide, so that it paints a pixel.
    if (!allInRange) return true;
    int32_t x = toFixed(poly[0].x), y = toFixed(poly[0].y);
    return addEvent(w, y) && addEdge(w, x, y, x + 1, y) && addEdge(w, x + 1, y, x, y);
  }
  if (poly.size() == 1) return true;  // a lone moveto
  if (!allInRange) cutToFixedRange(poly);
  return addPolygon(w, poly);
}

}  // namespace

void cutPolygonToBox(std::vector<Point>& poly, std::vector<Point>& scratch, double xmin, double ymin, double xmax,
                     double ymax) {
  clipPass(
      poly, scratch, [&](Point p) { return p.y >= ymin; }, [&](Point a, Point b) { return atY(a, b, ymin); });
  clipPass(
      poly, scratch, [&](Point p) { return p.x <= xmax; }, [&](Point a, Point b) { return atX(a, b, xmax); });
  clipPass(
      poly, scratch, [&](Point p) { return p.y <= ymax; }, [&](Point a, Point b) { return atY(a, b, ymax); });
  clipPass(
      poly, scratch, [&](Point p) { return p.x >= xmin; }, [&](Point a, Point b) { return atX(a, b, xmin); });
}

void cutToFixedRange(std::vector<Point>& poly) {
  std::vector<Point> scratch;
  scratch.reserve(poly.size() + 4);
  cutPolygonToBox(poly, scratch, kLow, kLow, kHigh, kHigh);
}

bool buildEdges(Graphics& g, ScanWork& w) {
  bool ok = true;
  Walk walk = traverse(g, g.level, kWalkFlattened, g.gs().flatness, [&](uint16_t sub) {
    ok = addSubpath(g, w, sub);
    return ok;
  });
  return ok && walk != Walk::noNodes;
}

}  // namespace graphics
