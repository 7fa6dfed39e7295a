// Entries of the enhanced-resolution renderer: fill, stroke piece, line and
// set-up. Each entry sets up its destination (the page in solid black or
// white, or a glyph's cache bitmap), turns the path into straight segments
// in 16.16 (cut to the clip box when the path reaches beyond it) and hands
// them to the band renderer.
#include "graphics/enhanced.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "core/dict.h"
#include "graphics/enhanced_state.h"
#include "graphics/fill.h"

namespace graphics::enhanced {

namespace {

// More segments than this are left to the general renderer (which refuses
// far fewer edges).
constexpr size_t kMaxSegments = 65536;
// 16.16 values are kept within ±16384 pixels so that products of two
// differences fit in 64 bits.
constexpr double kFixedLimit = 1073741824.0;

int32_t toFixed(double v) { return int32_t(std::clamp(std::floor(v * 65536.0 + 0.5), -kFixedLimit, kFixedLimit)); }

// The clip box in whole pixels, in the coordinates of the rows (y shifted
// by half a row outside show mode).
struct PixelBox {
  double left, right, top, bottom;
};

PixelBox clipPixels(const GState& gs) {
  auto px = [](int32_t v) { return double(v) / 65536.0; };
  return {std::floor(px(gs.clipBox.xmin)), std::floor(px(gs.clipBox.xmax) + 1.5), std::floor(px(gs.clipBox.ymin)),
          std::floor(px(gs.clipBox.ymax) + 1.5)};
}

struct Bounds {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  bool any = false;
  void add(Point p) {
    if (!any) {
      xmin = xmax = p.x;
      ymin = ymax = p.y;
      any = true;
      return;
    }
    xmin = std::min<double>(xmin, p.x);
    xmax = std::max<double>(xmax, p.x);
    ymin = std::min<double>(ymin, p.y);
    ymax = std::max<double>(ymax, p.y);
  }
};

bool currentFontIsType3(core::Interp& ip, const GState& gs) {
  if (gs.font.type() != core::kDictType) return false;
  const core::Error saved = ip.error;
  const core::Object type = core::dictGet(ip, gs.font, "FontType");
  ip.error = saved;
  return type.type() == core::kIntType && type.integer() == 3;
}

// Destination set-up shared by the entries: the page takes only solid
// black or white; a glyph's cache bitmap is painted black.
bool destination(Graphics& g, EnhancedState& st, Target target, Canvas* out) {
  if (target == Target::characterCache) {
    if (!st.cache.words) return false;
    usePaint(st, false);
    *out = {st.cache, false};
    return true;
  }
  const raster::PaintSource paint = currentPaint(g);
  if (paint.mode != raster::PaintMode::black && paint.mode != raster::PaintMode::white) return false;
  const raster::Bitmap& page = pageBitmap(g);
  if (!page.words) return false;
  const bool white = paint.mode == raster::PaintMode::white;
  usePaint(st, white);
  *out = {page, white};
  return true;
}

// What the fill and piece entries share once the destination is known.
struct Job {
  core::Interp& ip;
  Graphics& g;
  EnhancedState& st;
  Canvas canvas;
  bool show;
  bool thin;     // sample thin features (small glyph being shown)
  double shift;  // 0.5 outside show mode: row r covers y r − 0.5 .. r + 0.5
  PixelBox clip;
  bool cut = false;  // the path reaches beyond the clip box
};

// Adds the polygon in job.st.polygon (device points, closed implicitly) as
// segments. False when there are too many.
bool addPolygon(Job& job) {
  std::vector<Point>& poly = job.st.polygon;
  for (Point& p : poly) p.y = float(double(p.y) + job.shift);
  if (job.cut) cutPolygonToBox(poly, job.st.scratch, job.clip.left, job.clip.top, job.clip.right, job.clip.bottom);
  const size_t n = poly.size();
  if (n < 2) return true;
  std::vector<Segment>& segs = job.st.segments;
  const int32_t fx = toFixed(poly[0].x), fy = toFixed(poly[0].y);
  int32_t px = fx, py = fy;
  for (size_t i = 1; i <= n; ++i) {
    const int32_t x = i < n ? toFixed(poly[i].x) : fx, y = i < n ? toFixed(poly[i].y) : fy;
    if (x == px && y == py) continue;
    if (segs.size() >= kMaxSegments) return false;
    segs.push_back({px, py, x, y});
    if (job.thin) sampleThin(job.st.band, segs.back());
    px = x;
    py = y;
  }
  return true;
}

void startSegments(Job& job) {
  job.st.segments.clear();
  job.st.band.thin.clear();
  job.st.band.thinOverflow = false;
}

// The subpath's points up to its closepath; a lineto before the start or
// an element of another kind ends it.
void subpathPoints(const NodePool& pool, uint16_t sub, std::vector<Point>& out) {
  out.clear();
  uint32_t guard = 0;
  for (uint16_t n = sub; n != kNoNode && guard < pool.size(); n = pool.next(n), ++guard) {
    const uint8_t t = pool.type(n);
    if (t == kMoveto || t == kImpliedMoveto) {
      if (!out.empty()) break;
    } else if (t != kLineto || out.empty()) {
      break;
    }
    out.push_back(pool.point(n));
  }
}

// Segments of every subpath of the current path, curves flattened. A
// subpath that cannot be flattened for want of nodes raises limitcheck and
// is left out. False when there are too many segments.
bool pathSegments(Job& job) {
  startSegments(job);
  NodePool& pool = job.g.pool;
  const float flatness = job.g.gs().flatness;
  bool tooMany = false, noNodes = false;
  Walk walk = traverse(job.g, job.g.level, 0, flatness, [&](uint16_t sub) {
    uint16_t flat = kNoNode;
    if (pool.flags(sub) & kHasCurves) {
      flat = flattenCopy(job.g, sub, flatness);
      if (flat == kNoNode) {
        noNodes = true;
        return true;
      }
    }
    subpathPoints(pool, flat == kNoNode ? sub : flat, job.st.polygon);
    pool.freeChain(flat);
    tooMany = !addPolygon(job);
    return !tooMany;
  });
  if (noNodes || walk == Walk::noNodes) job.ip.raise(core::Error::limitcheck);
  return !tooMany;
}

// Renders the segments over the rows of the box (shifted y) within the
// clip box. False when the rows are too crowded for the work area.
bool render(Job& job, double top, double bottom, FillRule rule) {
  top = std::max(top, job.clip.top);
  bottom = std::min(bottom, job.clip.bottom);
  if (top > bottom) return true;
  const raster::Bitmap& b = job.canvas.bitmap;
  const int64_t first = std::max<int64_t>(int64_t(std::trunc(top)), 0);
  const int64_t last = std::min<int64_t>(int64_t(std::trunc(bottom)) + 1, int64_t(b.height) - 1);
  if (first > last) return true;
  BandJob band{job.canvas, rule, job.show, &job.st.density, job.st.engineCode == 0, job.st.tuning.horizontalThreshold};
  if (!renderBand(job.st.band, band, job.st.segments, int(first), int(last))) return false;
  if (job.thin) thinFeaturePass(job.st.band, job.canvas);
  return true;
}

bool crossesClip(const Job& job, const Bounds& box) {
  return box.xmin < job.clip.left || box.xmax > job.clip.right || box.ymin + job.shift < job.clip.top ||
         box.ymax + job.shift > job.clip.bottom;
}

int32_t sixtyFourth(double v) { return int32_t(uint32_t(toFixed(v) + 512) & ~1023u); }

// A path of one subpath whose corners gather at its two ends is a thin
// rectangle: it is drawn as the line through the middles of its ends.
bool rectangleShortcut(Job& job) {
  NodePool& pool = job.g.pool;
  int subpaths = 0;
  uint16_t only = kNoNode;
  Walk walk = traverse(job.g, job.g.level, 0, 0.0f, [&](uint16_t sub) {
    only = sub;
    return ++subpaths < 2;
  });
  if (walk != Walk::done || subpaths != 1) return false;
  Point pts[5];
  int n = 0;
  uint32_t guard = 0;
  for (uint16_t node = only; node != kNoNode && guard < pool.size(); node = pool.next(node), ++guard) {
    if (pool.type(node) == kClose) continue;
    if (n == 5) return false;
    pts[n++] = pool.point(node);
  }
  struct Group {
    double x, y;
  } groups[2];
  int count = 0;
  for (int i = 0; i < n; ++i) {
    int k = 0;
    while (k < count && !(std::fabs(pts[i].x - groups[k].x) <= 3.5 && std::fabs(pts[i].y - groups[k].y) <= 1.5)) ++k;
    if (k < count) {
      groups[k] = {(groups[k].x + pts[i].x) / 2, (groups[k].y + pts[i].y) / 2};
    } else {
      if (count == 2) return false;
      groups[count++] = {pts[i].x, pts[i].y};
    }
  }
  if (count != 2) return false;
  drawLine(job.st, job.canvas, sixtyFourth(groups[0].x), sixtyFourth(groups[0].y), sixtyFourth(groups[1].x),
           sixtyFourth(groups[1].y));
  return true;
}

// The pieces of a job that every entry starts with; none: decline.
std::optional<Job> startJob(core::Interp& ip, Target target) {
  Graphics* g = graphicsOf(ip);
  if (!g || !active(ip)) return std::nullopt;
  GState& gs = g->gs();
  if (!gs.singleRect) return std::nullopt;
  const bool show = g->showActive;
  if (show && currentFontIsType3(ip, gs)) return std::nullopt;
  EnhancedState& st = stateOf(ip);
  Canvas canvas;
  if (!destination(*g, st, target, &canvas)) return std::nullopt;
  return Job{ip, *g, st, canvas, show, show && st.thinFeature, show ? 0.0 : 0.5, clipPixels(gs)};
}

}  // namespace

bool active(core::Interp& ip) { return deviceTraits(ip).fineRes != 0; }

int engineCode(core::Interp& ip) {
  if (ip.enhanced && ip.enhanced->forcedEngine >= 0) return ip.enhanced->forcedEngine;
  return deviceTraits(ip).engineCode;
}

namespace {

void configure(EnhancedState& st, core::Interp& ip) {
  const DeviceTraits dev = deviceTraits(ip);
  st.engineCode = engineCode(ip);
  st.xResolution = dev.xResolution;
  st.yResolution = dev.yResolution;
  tuneFor(st.tuning, st.engineCode, st.xResolution);
  st.white = true;  // so that the black tables are built now
  usePaint(st, false);
}

}  // namespace

EnhancedState& stateOf(core::Interp& ip) {
  if (!ip.enhanced) {
    ip.enhanced = {new EnhancedState, [](EnhancedState* p) { delete p; }};
    // Debug and tests: QV_ENGINE_CODE tunes for another engine than the
    // installed printer's.
    if (const char* forced = std::getenv("QV_ENGINE_CODE"); forced && *forced)
      ip.enhanced->forcedEngine = std::clamp(std::atoi(forced), 0, 7);
    configure(*ip.enhanced, ip);
  }
  // A resolution brought back by grestore, or an engine code the page
  // output learnt since, sets the tables up again.
  EnhancedState& st = *ip.enhanced;
  const DeviceTraits dev = deviceTraits(ip);
  if (dev.present &&
      (dev.xResolution != st.xResolution || dev.yResolution != st.yResolution || engineCode(ip) != st.engineCode))
    configure(st, ip);
  return st;
}

void setUp(core::Interp& ip) { configure(stateOf(ip), ip); }

bool fill(core::Interp& ip, FillRule rule, Target target) {
  std::optional<Job> job = startJob(ip, target);
  if (!job) return false;
  if (isNoPoint(job->g.gs().current.x)) return false;
  Bounds box;
  const NodePool& pool = job->g.pool;
  Walk walk = traverse(job->g, job->g.level, 0, 0.0f, [&](uint16_t sub) {
    uint32_t guard = 0;
    for (uint16_t n = sub; n != kNoNode && guard < pool.size(); n = pool.next(n), ++guard)
      if (pool.type(n) != kClose) box.add(pool.point(n));
    return true;
  });
  if (walk != Walk::done || !box.any) return false;
  if (!(box.ymax - box.ymin > 1.0) || !(box.xmax - box.xmin > 0.99)) return false;
  job->cut = crossesClip(*job, box);
  if (!job->cut && rectangleShortcut(*job)) return true;
  if (std::max(box.ymin + job->shift, job->clip.top) > std::min(box.ymax + job->shift, job->clip.bottom)) return true;
  if (!pathSegments(*job)) return false;
  // Rows too crowded for the work area: the general renderer paints the
  // whole path rather than leave part of it out.
  return render(*job, box.ymin + job->shift, box.ymax + job->shift, rule);
}

bool strokePiece(core::Interp& ip, const Point* points, int count, Target target, PieceKind kind) {
  if (!points || count < 2 || size_t(count) > kMaxSegments) return false;
  std::optional<Job> job = startJob(ip, target);
  if (!job) return false;
  Bounds box;
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return false;
    box.add(points[i]);
  }
  if (kind == PieceKind::join && job->canvas.white && box.ymax - box.ymin < 2.0) return false;
  job->cut = crossesClip(*job, box);
  startSegments(*job);
  job->st.polygon.assign(points, points + count);
  if (!addPolygon(*job)) return false;
  return render(*job, box.ymin + job->shift, box.ymax + job->shift, FillRule::nonzero);
}

bool line(core::Interp& ip, int32_t x0, int32_t y0, int32_t x1, int32_t y1, LineMode mode) {
  Graphics* g = graphicsOf(ip);
  if (!g || !active(ip)) return false;
  EnhancedState& st = stateOf(ip);
  Canvas canvas;
  if (!destination(*g, st, Target::page, &canvas)) return false;
  if (mode == LineMode::thinLine) {
    const GState& gs = g->gs();
    const Matrix& m = gs.ctm;
    const double hw = double(gs.lineWidth) * 0.5;
    const double wy = std::sqrt(double(m.b) * m.b + double(m.d) * m.d) * hw;
    const int64_t dx = std::abs(int64_t(x1) - x0), dy = std::abs(int64_t(y1) - y0);
    const Tuning& t = st.tuning;
    bool routines;
    if (dx < 65536 && dy > 65536)
      routines = wy < t.verticalLimit || (st.engineCode == 5 && canvas.white && wy < t.whiteVerticalLimit);
    else if (dy < 65536 && dx > 65536)
      routines = wy < t.horizontalLimit;
    else
      routines = wy < t.diagonalLimit || dy == 0 || dx / dy > st.xResolution / std::max(st.yResolution, 1);
    if (!routines) {
      // The pen's rectangle around the segment, offered as a polygon.
      const double px = x0 / 65536.0, py = y0 / 65536.0, qx = x1 / 65536.0, qy = y1 / 65536.0;
      const Point u = inverseTransformDistance(m, qx - px, qy - py);
      const double len = std::hypot(double(u.x), double(u.y));
      if (len > 0 && std::isfinite(len)) {
        const Point o = transformDistance(m, -u.y / len * hw, u.x / len * hw);
        const Point rect[4] = {{float(px + o.x), float(py + o.y)},
                               {float(qx + o.x), float(qy + o.y)},
                               {float(qx - o.x), float(qy - o.y)},
                               {float(px - o.x), float(py - o.y)}};
        if (strokePiece(ip, rect, 4, Target::page, PieceKind::segment)) return true;
      }
    }
  }
  drawLine(st, canvas, x0, y0, x1, y1);
  return true;
}

void setThinFeature(core::Interp& ip, bool on) { stateOf(ip).thinFeature = on; }

void useCacheBitmap(core::Interp& ip, const raster::Bitmap* bitmap) {
  stateOf(ip).cache = bitmap ? *bitmap : raster::Bitmap{};
}

}  // namespace graphics::enhanced
