// shfill: smooth shadings of ShadingType 2 (axial) and 3 (radial), worked
// out exactly at every device pixel of the region they cover and painted
// as an image of one 8-bit gray sample per device pixel, clipped to that
// region (and to the shading's BBox). Colours come from the shading's
// function (FunctionType 0 sampled, 2 exponential, 3 stitching, or an
// array of one-output functions) through the colour space to gray; the
// gray is looked up in a table of 4096 steps of the parameter, so a
// procedure of the space runs 4096 times at most, not once a pixel.
#include <algorithm>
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
  GrayRaster r;
  r.x0 = whole.x0 + whole.coverMinX, r.y0 = whole.y0 + whole.coverMinY;
  r.width = whole.coverMaxX - whole.coverMinX + 1, r.height = whole.coverMaxY - whole.coverMinY + 1;
  r.gray.resize(size_t(r.width) * size_t(r.height));
  r.covered.resize(r.gray.size());
  for (int32_t y = 0; y < r.height; ++y) {
    const size_t from = size_t(y + whole.coverMinY) * size_t(whole.width) + size_t(whole.coverMinX);
    std::copy_n(whole.gray.data() + from, r.width, r.gray.data() + size_t(y) * size_t(r.width));
    std::copy_n(whole.covered.data() + from, r.width, r.covered.data() + size_t(y) * size_t(r.width));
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
      std::vector<uint8_t> raster(size_t(w) * size_t(h), 255);
      for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = raster.data() + size_t(y) * size_t(w);
        // Shading space steps by the inverse matrix's first column along a
        // device row.
        double ux = double(inverse.a) * (x0 + 0.5) + double(inverse.c) * (y0 + y + 0.5) + inverse.tx;
        double uy = double(inverse.b) * (x0 + 0.5) + double(inverse.d) * (y0 + y + 0.5) + inverse.ty;
        if (sh.type == 2) {
          // Axial: the parameter grows by the same step at every pixel.
          const double dx = sh.coords[2] - sh.coords[0], dy = sh.coords[3] - sh.coords[1];
          const double length2 = dx * dx + dy * dy;
          double t = length2 > 0 ? ((ux - sh.coords[0]) * dx + (uy - sh.coords[1]) * dy) / length2 : 0.0;
          const double step = length2 > 0 ? (double(inverse.a) * dx + double(inverse.b) * dy) / length2 : 0.0;
          const uint8_t first = sh.table[0], last = sh.table[kSteps - 1];
          for (int32_t x = 0; x < w; ++x, t += step) {
            // Outside the shading the clip keeps the pixel unpainted.
            if (t < 0) {
              if (sh.extend[0]) row[x] = first;
            } else if (t > 1) {
              if (sh.extend[1]) row[x] = last;
            } else {
              row[x] = sh.table[size_t(t * (kSteps - 1) + 0.5)];
            }
          }
          continue;
        }
        for (int32_t x = 0; x < w; ++x, ux += inverse.a, uy += inverse.b) {
          double s;
          // Outside the shading the clip keeps the pixel unpainted.
          if (!sh.parameter(ux, uy, &s)) continue;
          row[x] = sh.table[size_t(s * (kSteps - 1) + 0.5)];
        }
      }
      RasterRows rows(raster, w);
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
