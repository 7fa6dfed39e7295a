// strokepath: the general stroker's pieces become closed subpaths of a new
// path that replaces the current one. The band already contains what the
// level inherited, so the new path stands alone (no parent).
#include <cmath>

#include "graphics/stroke.h"
#include "graphics/stroke_pieces.h"

namespace graphics {

namespace {

struct Collector {
  core::Interp* ip;
  Graphics* g;
  Pen* pen;
  uint16_t first = kNoNode;  // first node of the first collected subpath
  uint16_t last = kNoNode;   // first node of the last one
  bool failed = false;
};

bool badPoint(Point p) {
  return p.x == kOverflow || p.y == kOverflow || p.x == -kOverflow || p.y == -kOverflow || !std::isfinite(p.x) ||
         !std::isfinite(p.y);
}

// Builds one subpath node by node; nothing is kept when the pool runs out.
struct SubpathBuilder {
  NodePool& pool;
  uint16_t head = kNoNode, tail = kNoNode;
  uint8_t flags = 0;
  bool failed = false;

  void add(uint8_t type, Point p) {
    if (failed) return;
    const uint16_t n = pool.alloc();
    if (n == kNoNode) {
      failed = true;
      pool.freeChain(head);
      head = tail = kNoNode;
      return;
    }
    pool.setType(n, type);
    pool.setPoint(n, p);
    pool.setFlags(n, 0);
    if (type != kClose && !(inFixedRange(p.x) && inFixedRange(p.y))) flags |= kOutOfRange;
    if (type == kCurve) flags |= kHasCurves;
    if (head == kNoNode)
      head = n;
    else
      pool.setNext(tail, n);
    tail = n;
  }
};

bool finish(Collector& c, SubpathBuilder& b) {
  if (b.failed) {
    c.failed = true;
    c.ip->raise(core::Error::limitcheck);
    return false;
  }
  NodePool& pool = c.g->pool;
  pool.setFlags(b.head, b.flags);
  pool.setLast(b.head, b.tail);
  pool.setNextSubpath(b.head, kNoNode);
  if (c.first == kNoNode)
    c.first = b.head;
  else
    pool.setNextSubpath(c.last, b.head);
  c.last = b.head;
  return true;
}

bool collectPolygon(void* context, const Point* pts, int n, PieceKind) {
  auto& c = *static_cast<Collector*>(context);
  for (int i = 0; i < n; ++i) {
    if (badPoint(pts[i])) return true;  // an overflowed piece is left out
  }
  SubpathBuilder b{c.g->pool};
  b.add(kMoveto, pts[0]);
  for (int i = 1; i < n; ++i) b.add(kLineto, pts[i]);
  b.add(kClose, pts[0]);
  return finish(c, b);
}

// A round dot as four quarter circles of radius hw in user space, in
// device space around the centre.
bool collectDot(void* context, Point centre, PieceKind) {
  auto& c = *static_cast<Collector*>(context);
  if (badPoint(centre)) return true;
  const Matrix& m = c.g->gs().ctm;
  const double r = c.pen->hw, k = c.pen->hw * 0.5522847;
  auto dev = [&](double x, double y) {
    return Point{fit(centre.x + m.a * x + m.c * y), fit(centre.y + m.b * x + m.d * y)};
  };
  const Point start = dev(r, 0);
  if (badPoint(start)) return true;
  SubpathBuilder b{c.g->pool};
  b.add(kMoveto, start);
  const double cx[4][3] = {{r, k, 0}, {-k, -r, -r}, {-r, -k, 0}, {k, r, r}};
  const double cy[4][3] = {{k, r, r}, {r, k, 0}, {-k, -r, -r}, {-r, -k, 0}};
  for (int q = 0; q < 4; ++q) {
    for (int i = 0; i < 3; ++i) b.add(kCurve, dev(cx[q][i], cy[q][i]));
  }
  b.add(kClose, start);
  return finish(c, b);
}

void freeCollected(NodePool& pool, uint16_t first) {
  uint32_t guard = 0;
  while (first != kNoNode && guard++ < pool.size()) {
    const uint16_t next = pool.nextSubpath(first);
    pool.freeChain(first);
    first = next;
  }
}

}  // namespace

bool strokeToPath(core::Interp& ip, Graphics& g) {
  Pen& pen = strokeStateOf(ip).pen;
  updatePen(pen, g.gs());
  if (isNoPoint(g.gs().current.x)) return true;
  Collector c{&ip, &g, &pen};
  PieceSink sink;
  sink.context = &c;
  sink.polygon = collectPolygon;
  sink.dot = collectDot;
  if (!strokeGeneral(ip, g, pen, sink) || c.failed) {
    freeCollected(g.pool, c.first);
    if (!ip.failed()) ip.raise(core::Error::limitcheck);
    return false;
  }
  freeLevelPath(g, g.level);
  PathHeader& h = g.header();
  h.first = c.first;
  h.last = c.last;
  h.parent = kNoNode;
  Point current{noPoint(), 0};
  if (c.last != kNoNode) {
    const uint16_t end = g.pool.last(c.last);
    current = g.pool.type(end) == kClose ? g.pool.point(c.last) : g.pool.point(end);
  }
  g.gs().current = current;
  return true;
}

}  // namespace graphics
