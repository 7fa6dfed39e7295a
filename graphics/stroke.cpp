// stroke: chooses between the thin-line method and the general method for
// the whole path, paints, then clears the path.
#include "graphics/stroke.h"

#include <algorithm>
#include <cmath>

#include "graphics/fill.h"
#include "graphics/stroke_pieces.h"

namespace graphics {

StrokeState& strokeStateOf(core::Interp& ip) {
  if (!ip.stroke) {
    ip.stroke = std::unique_ptr<StrokeState, void (*)(StrokeState*)>(new StrokeState, [](StrokeState* s) { delete s; });
  }
  return *ip.stroke;
}

void resetPen(core::Interp& ip) {
  if (ip.stroke) ip.stroke->pen = Pen{};
}

namespace {

// The path's device bounding box over all its nodes, seeded with the
// current point; false when some coordinate is not finite.
struct Box {
  double xmin, ymin, xmax, ymax;
};

Box pathBox(Graphics& g) {
  const Point cp = g.gs().current;
  Box b{cp.x, cp.y, cp.x, cp.y};
  traverse(g, g.level, 0, 0.0f, [&](uint16_t sub) {
    uint32_t guard = 0;
    for (uint16_t n = sub; n != kNoNode && guard < g.pool.size(); n = g.pool.next(n), ++guard) {
      if (g.pool.type(n) == kClose) continue;
      const Point p = g.pool.point(n);
      b.xmin = std::min<double>(b.xmin, p.x);
      b.xmax = std::max<double>(b.xmax, p.x);
      b.ymin = std::min<double>(b.ymin, p.y);
      b.ymax = std::max<double>(b.ymax, p.y);
    }
    return true;
  });
  return b;
}

// Thin enough for zero-width trapezoids: the pen's half extents, with a
// wider allowance for white on the engine that draws white lines with a
// wider pen.
bool thinPen(core::Interp& ip, const Pen& pen, raster::PaintMode mode) {
  if (mode == raster::PaintMode::white && strokeEngineCode(ip) == 5) { return pen.wx <= 3 * 0.8f && pen.wy <= 0.8f; }
  return pen.wx <= 2.1f && pen.wy <= 0.7f;
}

}  // namespace

bool strokePathInto(core::Interp& ip, Graphics& g, const StrokeTarget& target) {
  Pen& pen = strokeStateOf(ip).pen;
  updatePen(pen, g.gs());
  if (isNoPoint(g.gs().current.x)) return true;

  Box box = pathBox(g);
  box.xmin -= pen.miterEx;
  box.xmax += pen.miterEx;
  box.ymin -= pen.miterEy;
  box.ymax += pen.miterEy;
  const bool inRange = box.xmin >= -16384.0 && box.xmax <= 16380.0 && box.ymin >= -16384.0 && box.ymax <= 16380.0;

  PiecePainter painter;
  painter.ip = &ip;
  painter.g = &g;
  painter.pen = &pen;
  painter.target = target;
  painter.enhanced = target.page && enhancedActive(ip);
  const bool solid = target.paint.mode != raster::PaintMode::pattern;
  bool ok;
  if (inRange && solid && thinPen(ip, pen, target.paint.mode)) {
    ok = strokeThin(ip, g, pen, painter);
  } else {
    ok = strokeGeneral(ip, g, pen, painterSink(painter));
  }
  if (!ok) return false;
  freeLevelPath(g, g.level);
  g.gs().current = {noPoint(), 0};
  return true;
}

bool strokePath(core::Interp& ip, Graphics& g) {
  StrokeTarget target;
  target.bitmap = pageBitmap(g);
  target.paint = currentPaint(g);
  target.page = true;
  return strokePathInto(ip, g, target);
}

}  // namespace graphics
