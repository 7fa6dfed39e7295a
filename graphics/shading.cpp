// shfill: smooth shadings of ShadingType 2 (axial) and 3 (radial), worked
// out exactly at every device pixel of the region they cover and painted
// as an image of one 8-bit gray sample per device pixel, clipped to that
// region (and to the shading's BBox). Colours come from the shading's
// function (FunctionType 0 sampled, 2 exponential, 3 stitching, or an
// array of one-output functions) through the colour space to gray; the
// gray is looked up in a table of 4096 steps of the parameter, so a
// procedure of the space runs 4096 times at most, not once a pixel.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/dict.h"
#include "core/packed.h"
#include "graphics/colour_space.h"
#include "graphics/fill.h"
#include "graphics/halftone.h"
#include "graphics/image.h"
#include "graphics/image_source.h"
#include "graphics/operands.h"
#include "graphics/ops.h"
#include "graphics/ops_level2.h"
#include "graphics/path.h"
#include "graphics/shading_function.h"
#include "graphics/shading_mesh.h"

namespace graphics {

using core::Error;
using core::Interp;
using core::Object;

namespace {

using namespace shading;

// Device pixels a shading paints at most (a 2400 dpi tabloid page).
constexpr int64_t kMaxPixels = int64_t(1) << 31;

// The rows of the shading as an image producer.
class RasterRows : public RowProducer {
 public:
  RasterRows(const std::vector<uint8_t>& raster, int width) : raster_(raster), width_(width) {}
  bool next(const uint8_t** data, uint32_t* length) override {
    if (at_ >= raster_.size()) return false;
    *data = raster_.data() + at_;
    *length = uint32_t(width_);
    at_ += size_t(width_);
    return true;
  }
  bool failed() const override { return false; }
  int handlerResult() const override { return 0; }

 private:
  const std::vector<uint8_t>& raster_;
  int width_;
  size_t at_ = 0;
};

bool call(Interp& ip, int (*handler)(Interp&, int), std::initializer_list<double> args) {
  if (!ip.needOperandRoom(int(args.size()))) return false;
  for (double a : args) ip.ostack.push(ip.realObj(float(a)));
  handler(ip, int(args.size()));
  return !ip.failed();
}

struct Shading {
  int type = 2;
  ColourSpace space;
  std::vector<double> coords, domain{0, 1};
  bool extend[2] = {false, false};
  Object function;
  std::vector<uint8_t> table;  // gray of each of kSteps parameter steps

  // The parameter s (0 at the start, 1 at the end) at a point of shading
  // space; false where the shading paints nothing.
  bool parameter(double x, double y, double* s) const {
    if (type == 2) {
      const double dx = coords[2] - coords[0], dy = coords[3] - coords[1], d = dx * dx + dy * dy;
      double t = d > 0 ? ((x - coords[0]) * dx + (y - coords[1]) * dy) / d : 0.0;
      if (t < 0) {
        if (!extend[0]) return false;
        t = 0;
      } else if (t > 1) {
        if (!extend[1]) return false;
        t = 1;
      }
      *s = t;
      return true;
    }
    // Radial: the largest s whose circle passes through the point.
    const double x0 = coords[0], y0 = coords[1], r0 = coords[2];
    const double dcx = coords[3] - x0, dcy = coords[4] - y0, dr = coords[5] - r0;
    const double qx = x - x0, qy = y - y0;
    const double a = dcx * dcx + dcy * dcy - dr * dr, b = -2 * (qx * dcx + qy * dcy + r0 * dr),
                 c = qx * qx + qy * qy - r0 * r0;
    double roots[2];
    int n = 0;
    if (std::fabs(a) < 1e-9) {
      if (std::fabs(b) > 1e-12) roots[n++] = -c / b;
    } else {
      const double disc = b * b - 4 * a * c;
      if (disc < 0) return false;
      const double sq = std::sqrt(disc);
      roots[n++] = (-b + sq) / (2 * a);
      roots[n++] = (-b - sq) / (2 * a);
      if (roots[1] > roots[0]) std::swap(roots[0], roots[1]);
    }
    for (int i = 0; i < n; ++i) {
      double t = roots[i];
      if (r0 + t * dr < 0) continue;
      if (t > 1) {
        if (!extend[1]) continue;
      } else if (t < 0) {
        if (!extend[0]) continue;
      }
      *s = std::clamp(t, 0.0, 1.0);
      if (t > 1 || t < 0) *s = t > 1 ? 1.0 : 0.0;
      return true;
    }
    return false;
  }
};

// The rows of an axial or radial shading, worked out as the image
// renderer asks for them: one row of device pixels at a time.
class AxialRadialRows : public RowProducer {
 public:
  AxialRadialRows(const Shading& sh, const Matrix& inverse, int32_t x0, int32_t y0, int32_t w, int32_t h)
      : sh_(sh), inverse_(inverse), x0_(x0), y0_(y0), h_(h), row_(size_t(w)), painted_(size_t(w)) {}

  // Row y (from the top of the rows): the grays, and 1 where painted.
  const uint8_t* grays(int32_t y) {
    fill(y);
    return row_.data();
  }
  const uint8_t* painted() const { return painted_.data(); }

  bool next(const uint8_t** data, uint32_t* length) override {
    if (y_ >= h_) return false;
    fill(y_++);
    *data = row_.data();
    *length = uint32_t(row_.size());
    return true;
  }
  bool failed() const override { return false; }
  int handlerResult() const override { return 0; }

 private:
  void fill(int32_t y) {
    uint8_t* row = row_.data();
    const int32_t w = int32_t(row_.size());
    const uint8_t* table = sh_.table.data();
    std::fill(row_.begin(), row_.end(), uint8_t(255));
    std::fill(painted_.begin(), painted_.end(), uint8_t(0));
    uint8_t* painted = painted_.data();
    // Shading space steps by the inverse matrix's first column along a
    // device row.
    const Matrix& inv = inverse_;
    double ux = double(inv.a) * (x0_ + 0.5) + double(inv.c) * (y0_ + y + 0.5) + inv.tx;
    double uy = double(inv.b) * (x0_ + 0.5) + double(inv.d) * (y0_ + y + 0.5) + inv.ty;
    if (sh_.type == 2) {
      // Axial: the parameter grows by the same step at every pixel.
      const double dx = sh_.coords[2] - sh_.coords[0], dy = sh_.coords[3] - sh_.coords[1];
      const double length2 = dx * dx + dy * dy;
      double t = length2 > 0 ? ((ux - sh_.coords[0]) * dx + (uy - sh_.coords[1]) * dy) / length2 : 0.0;
      const double step = length2 > 0 ? (double(inv.a) * dx + double(inv.b) * dy) / length2 : 0.0;
      const uint8_t first = table[0], last = table[kSteps - 1];
      const bool extendStart = sh_.extend[0], extendEnd = sh_.extend[1];
      for (int32_t x = 0; x < w; ++x, t += step) {
        // Outside the shading the clip keeps the pixel unpainted.
        if (t < 0) {
          if (extendStart) row[x] = first, painted[x] = 1;
        } else if (t > 1) {
          if (extendEnd) row[x] = last, painted[x] = 1;
        } else {
          row[x] = table[size_t(t * (kSteps - 1) + 0.5)];
          painted[x] = 1;
        }
      }
      return;
    }
    for (int32_t x = 0; x < w; ++x, ux += inv.a, uy += inv.b) {
      double s;
      if (!sh_.parameter(ux, uy, &s)) continue;
      row[x] = table[size_t(s * (kSteps - 1) + 0.5)];
      painted[x] = 1;
    }
  }

  const Shading& sh_;
  Matrix inverse_;
  int32_t x0_, y0_, h_, y_ = 0;
  std::vector<uint8_t> row_, painted_;
};

// The runs of one gray along a device row of an axial shading, found from
// where the parameter crosses the steps of the gray table rather than
// pixel by pixel. Every pixel of the row is painted (white before and
// after the ends when not extended: the clip to the shading's band keeps
// those out).
class AxialRuns {
 public:
  AxialRuns(const Shading& sh, const Matrix& inv) : sh_(sh), segStart_(kSteps), segEnd_(kSteps) {
    const double dx = sh.coords[2] - sh.coords[0], dy = sh.coords[3] - sh.coords[1];
    const double length2 = dx * dx + dy * dy;
    if (length2 > 0) {
      // t at the centre of device pixel (x, y) is a x + b y + c.
      a_ = (double(inv.a) * dx + double(inv.b) * dy) / length2;
      b_ = (double(inv.c) * dx + double(inv.d) * dy) / length2;
      c_ = ((double(inv.tx) - sh.coords[0]) * dx + (double(inv.ty) - sh.coords[1]) * dy) / length2 + 0.5 * (a_ + b_);
    }
    for (int k = 0; k < kSteps; ++k)
      segStart_[size_t(k)] = k > 0 && sh.table[size_t(k)] == sh.table[size_t(k - 1)] ? segStart_[size_t(k - 1)] : k;
    for (int k = kSteps - 1; k >= 0; --k)
      segEnd_[size_t(k)] =
          k < kSteps - 1 && sh.table[size_t(k)] == sh.table[size_t(k + 1)] ? segEnd_[size_t(k + 1)] : k;
  }

  int valueAt(double t) const {
    if (t < 0) return sh_.extend[0] ? sh_.table[0] : 255;
    if (t > 1) return sh_.extend[1] ? sh_.table[kSteps - 1] : 255;
    return sh_.table[size_t(t * (kSteps - 1) + 0.5)];
  }

  // Calls emit(left, right, gray) for the runs of row y in [from, to].
  template <class Emit>
  void row(int32_t y, int32_t from, int32_t to, const Emit& emit) const {
    const double tRow = b_ * y + c_;
    for (int32_t x = from; x <= to;) {
      const double t = tRow + a_ * x;
      const int v = valueAt(t);
      int32_t end = to;
      if (a_ != 0) {
        double bounds[3] = {0.0, 1.0, 0.0};
        int n = 2;
        if (t >= 0 && t <= 1) {
          const size_t k = size_t(t * (kSteps - 1) + 0.5);
          bounds[n++] = a_ > 0 ? (segEnd_[k] + 0.5) / (kSteps - 1) : (segStart_[k] - 0.5) / (kSteps - 1);
        }
        for (int i = 0; i < n; ++i) {
          const double xb = (bounds[i] - tRow) / a_;
          if (xb > x && xb < double(to) + 1) end = std::min(end, int32_t(std::ceil(xb)) - 1);
        }
        // Rounding in the crossings: the run ends where its gray does.
        while (end > x && valueAt(tRow + a_ * end) != v) --end;
        while (end < to && valueAt(tRow + a_ * (end + 1)) == v) ++end;
      }
      emit(x, end, v);
      x = end + 1;
    }
  }

 private:
  const Shading& sh_;
  double a_ = 0, b_ = 0, c_ = 0;
  std::vector<int> segStart_, segEnd_;  // the steps of the table with the same gray
};

// Paints the runs of a shading's rows straight into the page when the clip
// is one rectangle: each run of pixels of one gray is a run of that gray's
// halftone tile, as fill paints it. rowRuns(y, left, right, emit) gives
// the runs of a row (gray -1: not painted). False when it cannot (the clip
// is not a rectangle, or patfill's pattern is in force): the caller
// paints the rows as an image.
template <class RowRuns>
bool paintRunsDirectly(Graphics& g, int32_t x0, int32_t y0, int32_t w, int32_t h, const RowRuns& rowRuns) {
  GState& gs = g.gs();
  const raster::Bitmap& page = pageBitmap(g);
  if (!gs.singleRect || g.colour.patternMode != 0 || !page.words) return false;
  // Pixel x is inside a one-rectangle clip when x in 16.16 lies within it.
  const int32_t cx0 = std::max({x0, (gs.clipBox.xmin + 0xFFFF) >> 16, 0});
  const int32_t cx1 = std::min({x0 + w - 1, gs.clipBox.xmax >> 16, page.width - 1});
  const int32_t cy0 = std::max({y0, (gs.clipBox.ymin + 0xFFFF) >> 16, 0});
  const int32_t cy1 = std::min({y0 + h - 1, gs.clipBox.ymax >> 16, page.height - 1});
  if (cx1 < cx0 || cy1 < cy0) return true;
  // The paint of each gray, with its tile copied (the tile cache may
  // reuse its buffers for the next gray).
  std::array<raster::PaintSource, 256> paints{};
  std::array<std::vector<uint32_t>, 256> tiles;
  std::array<bool, 256> ready{};
  const float before = gs.gray;
  for (int32_t y = cy0; y <= cy1; ++y)
    rowRuns(y, cx0, cx1, [&](int32_t left, int32_t right, int v) {
      if (v < 0) return;
      if (!ready[size_t(v)]) {
        gs.gray = float(v) / 255.0f;
        rebuildGrayPattern(g);
        raster::PaintSource p = paintFor(g);
        if (p.mode == raster::PaintMode::pattern) {
          tiles[size_t(v)].assign(p.tile, p.tile + size_t(p.tileWords) * size_t(p.tileRows));
          p.tile = tiles[size_t(v)].data();
        }
        paints[size_t(v)] = p;
        ready[size_t(v)] = true;
      }
      raster::paintRun(page, paints[size_t(v)], y, left, right);
    });
  gs.gray = before;
  rebuildGrayPattern(g);
  return true;
}

bool readShading(Interp& ip, const Object& d, Shading* sh) {
  const Object type = get(ip, d, "ShadingType");
  if (type.type() != core::kIntType)
    return ip.raise(type.type() == core::kNullType ? Error::rangecheck : Error::typecheck), false;
  sh->type = type.integer();
  if (sh->type < 1 || sh->type > 7) return ip.raise(Error::rangecheck), false;
  if (!parseColourSpace(ip, get(ip, d, "ColorSpace"), &sh->space)) return false;
  if (sh->space.family == ColourFamily::pattern) return ip.raise(Error::rangecheck), false;
  if (sh->type != 2 && sh->type != 3) return true;  // the rest is read as the mesh is painted
  if (!numbers(ip, get(ip, d, "Coords"), &sh->coords, sh->type == 2 ? 4 : 6)) return false;
  if (sh->type == 3 && (sh->coords[2] < 0 || sh->coords[5] < 0)) return ip.raise(Error::rangecheck), false;
  if (get(ip, d, "Domain").type() != core::kNullType && !numbers(ip, get(ip, d, "Domain"), &sh->domain, 2))
    return false;
  const Object extend = get(ip, d, "Extend");
  if (extend.type() != core::kNullType) {
    if (!extend.isArrayLike() || extend.length != 2) return ip.raise(Error::typecheck), false;
    for (uint32_t i = 0; i < 2; ++i) {
      const Object e = element(ip, extend, i);
      if (e.type() != core::kBoolType) return ip.raise(Error::typecheck), false;
      sh->extend[i] = e.value != 0;
    }
  }
  sh->function = get(ip, d, "Function");
  if (sh->function.type() == core::kNullType) return ip.raise(Error::rangecheck), false;
  // The table of grays along the parameter.
  sh->table.resize(kSteps);
  Function fn{ip};
  std::vector<double> out;
  float comps[kMaxColourComponents] = {};
  for (int i = 0; i < kSteps; ++i) {
    const double t = sh->domain[0] + (sh->domain[1] - sh->domain[0]) * double(i) / double(kSteps - 1);
    if (!fn.eval(sh->function, t, &out)) return false;
    if (int(out.size()) != sh->space.components) return ip.raise(Error::rangecheck), false;
    for (size_t k = 0; k < out.size(); ++k) comps[k] = float(out[k]);
    float gray;
    int result = 0;
    if (!colourToGray(ip, sh->space, comps, &gray, &result)) return false;
    sh->table[size_t(i)] = uint8_t(std::lround(gray * 255.0f));
  }
  return true;
}

// Clips to the region a shading paints (in the current user space): the
// band of an axial shading between its end lines, the disc of the larger
// circle of a radial one; nothing when it is extended at both ends.
bool clipToRegion(Interp& ip, Graphics& g, const Shading& sh) {
  const double far = 1e5;
  if (sh.type == 2 && !(sh.extend[0] && sh.extend[1])) {
    const double x0 = sh.coords[0], y0 = sh.coords[1], x1 = sh.coords[2], y1 = sh.coords[3];
    double dx = x1 - x0, dy = y1 - y0;
    const double len = std::hypot(dx, dy);
    if (len == 0) return true;
    dx /= len, dy /= len;
    const double nx = -dy * far, ny = dx * far;
    const double a0 = sh.extend[0] ? far : 0.0, a1 = sh.extend[1] ? far : 0.0;
    const double sx = x0 - dx * a0, sy = y0 - dy * a0, ex = x1 + dx * a1, ey = y1 + dy * a1;
    if (!call(ip, op_newpath, {}) || !call(ip, op_moveto, {sx + nx, sy + ny}) ||
        !call(ip, op_lineto, {ex + nx, ey + ny}) || !call(ip, op_lineto, {ex - nx, ey - ny}) ||
        !call(ip, op_lineto, {sx - nx, sy - ny}) || !call(ip, op_closepath, {}))
      return false;
    return clipToPath(ip, g, FillRule::nonzero);
  }
  if (sh.type == 3 && !sh.extend[1]) {
    const bool second = sh.coords[5] >= sh.coords[2];
    const double cx = second ? sh.coords[3] : sh.coords[0], cy = second ? sh.coords[4] : sh.coords[1];
    const double r = std::max(sh.coords[2], sh.coords[5]);
    if (!call(ip, op_newpath, {}) || !call(ip, op_arc, {cx, cy, r, 0, 360}) || !call(ip, op_closepath, {}))
      return false;
    return clipToPath(ip, g, FillRule::nonzero);
  }
  return true;
}

// Paints a gray raster where it is covered: halftoned unclipped into a
// bitmap of its own, then its black and its white pixels as two masks
// through the clip.
void paintCovered(Interp& ip, Graphics& g, const GrayRaster& whole) {
  if (whole.coverMinX > whole.coverMaxX || whole.coverMinY > whole.coverMaxY) return;
  // Only the bounds of what is covered.
  struct {
    int32_t x0, y0, width, height;
    std::vector<uint8_t> gray, covered;
  } r{whole.x0 + whole.coverMinX,
      whole.y0 + whole.coverMinY,
      whole.coverMaxX - whole.coverMinX + 1,
      whole.coverMaxY - whole.coverMinY + 1,
      {},
      {}};
  r.gray.assign(size_t(r.width) * size_t(r.height), 255);
  r.covered.assign(r.gray.size(), 0);
  for (int32_t y = 0; y < r.height; ++y) {
    const size_t row = size_t(y + whole.coverMinY);
    if (row >= whole.grayRows.size() || whole.grayRows[row].empty()) continue;
    std::copy_n(whole.grayRows[row].data() + whole.coverMinX, r.width, r.gray.data() + size_t(y) * size_t(r.width));
    std::copy_n(whole.coveredRows[row].data() + whole.coverMinX, r.width,
                r.covered.data() + size_t(y) * size_t(r.width));
  }
  const int32_t stride = (r.width + 31) / 32;
  std::vector<uint32_t> halftoned(size_t(stride) * size_t(r.height), 0);
  RasterRows rows(r.gray, r.width);
  ImageParams p;
  p.width = r.width;
  p.height = r.height;
  p.bits = 8;
  p.producer = &rows;
  g.gs().ctm = {1, 0, 0, 1, 0, 0};
  paintImage(ip, g, p, ImageTarget{{halftoned.data(), stride * 4, r.width, r.height}, false});
  if (ip.failed()) return;
  std::vector<uint32_t> black(halftoned.size(), 0), white(halftoned.size(), 0);
  for (int32_t y = 0; y < r.height; ++y)
    for (int32_t x = 0; x < r.width; ++x) {
      if (!r.covered[size_t(y) * size_t(r.width) + size_t(x)]) continue;
      const size_t w = size_t(y) * size_t(stride) + size_t(x >> 5);
      const uint32_t bit = 1u << (x & 31);
      (halftoned[w] & bit ? black : white)[w] |= bit;
    }
  for (const auto& [bits, gray] : {std::pair{&black, 0.0f}, std::pair{&white, 1.0f}}) {
    g.gs().gray = gray;
    rebuildGrayPattern(g);
    placeMask(g, {bits->data(), stride, r.width, r.height}, r.x0, r.y0);
  }
}

}  // namespace

int op_shfill(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  const Object d = ip.ostack.top();
  if (!d.readable()) return ip.raise(Error::invalidaccess), 0;
  Shading sh;
  if (!readShading(ip, d, &sh)) return 0;
  const Matrix inverse = invert(g->gs().ctm);
  for (float v : {inverse.a, inverse.b, inverse.c, inverse.d})
    if (v == kOverflow) return ip.raise(Error::undefinedresult), 0;
  ip.ostack.pop();

  if (!pushLevel(ip, *g, kPushedByGsave)) return 0;
  bool ok = true;
  const Object bbox = get(ip, d, "BBox");
  std::vector<double> box;
  if (bbox.type() != core::kNullType) {
    ok = numbers(ip, bbox, &box, 4) && call(ip, op_newpath, {}) && call(ip, op_moveto, {box[0], box[1]}) &&
         call(ip, op_lineto, {box[2], box[1]}) && call(ip, op_lineto, {box[2], box[3]}) &&
         call(ip, op_lineto, {box[0], box[3]}) && call(ip, op_closepath, {}) && clipToPath(ip, *g, FillRule::nonzero);
  }
  ok = ok && clipToRegion(ip, *g, sh);
  if (ok) {
    // The raster: every device pixel of the clip's bounds.
    const FixedBox& c = g->gs().clipBox;
    const int32_t x0 = std::max(0, c.xmin >> 16), y0 = std::max(0, c.ymin >> 16);
    const int32_t x1 = std::min<int32_t>(g->gs().deviceWidth, (c.xmax >> 16) + 1);
    const int32_t y1 = std::min<int32_t>(g->gs().deviceHeight, (c.ymax >> 16) + 1);
    if (x1 > x0 && y1 > y0 && int64_t(x1 - x0) * (y1 - y0) <= kMaxPixels && sh.type != 2 && sh.type != 3) {
      GrayRaster r;
      r.x0 = x0, r.y0 = y0, r.width = x1 - x0, r.height = y1 - y0;
      if (rasteriseShading(ip, d, sh.type, sh.space, g->gs().ctm, &r)) paintCovered(ip, *g, r);
    } else if (x1 > x0 && y1 > y0 && int64_t(x1 - x0) * (y1 - y0) <= kMaxPixels) {
      const int32_t w = x1 - x0, h = y1 - y0;
      AxialRadialRows rows(sh, inverse, x0, y0, w, h);
      bool painted = false;
      if (sh.type == 2) {
        const AxialRuns runs(sh, inverse);
        painted = paintRunsDirectly(*g, x0, y0, w, h, [&](int32_t y, int32_t left, int32_t right, const auto& emit) {
          runs.row(y, left, right, emit);
        });
      } else {
        painted = paintRunsDirectly(*g, x0, y0, w, h, [&](int32_t y, int32_t left, int32_t right, const auto& emit) {
          const uint8_t* gray = rows.grays(y - y0);
          const uint8_t* flags = rows.painted();
          for (int32_t x = left; x <= right;) {
            if (!flags[x - x0]) {
              ++x;
              continue;
            }
            const uint8_t v = gray[x - x0];
            int32_t end = x;
            while (end < right && flags[end + 1 - x0] && gray[end + 1 - x0] == v) ++end;
            emit(x, end, int(v));
            x = end + 1;
          }
        });
      }
      if (!painted) {
        ImageParams p;
        p.width = w;
        p.height = h;
        p.bits = 8;
        p.matrix = {1, 0, 0, 1, float(-x0), float(-y0)};
        p.producer = &rows;
        g->gs().ctm = {1, 0, 0, 1, 0, 0};
        paintImage(ip, *g, p, pageTarget(*g));
      }
    }
  }
  const core::Error failed = ip.error;
  ip.error = Error::none;
  op_grestore(ip, 0);
  if (failed != Error::none) {
    ip.raise(failed);
    ip.ostack.push(d);
  }
  return 0;
}

}  // namespace graphics
