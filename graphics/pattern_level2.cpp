// Patterns of language level 2: makepattern, setpattern, and painting a
// shape with a tiling pattern (PatternType 1) or a shading pattern
// (PatternType 2).
//
// makepattern copies the pattern dictionary and records in it, under
// Implementation, the pattern matrix concatenated with the CTM: the
// device matrix of pattern space.
//
// A tiling pattern's cell is rendered once into a one-bit cell bitmap the
// size of its BBox in device space, twice in fact: onto white and onto
// black, so that the pixels the PaintProc painted (black on the first,
// or white on the second) are told from those it left alone. The step
// vectors are rounded to whole device pixels (the spacing of the cells
// may move by up to a pixel, as TilingType 1 and 3 allow; TilingType 2
// is treated the same), the cell is copied at every lattice point over
// the bounds of the shape into two masks (black and painted), and the
// masks are painted through the shape: black and white for a coloured
// pattern (PaintType 1), the pattern's colour for an uncoloured one
// (PaintType 2, whose own colours only mark where it paints). A cell too
// large for a cell bitmap is painted by running the PaintProc at each of
// the few lattice points that reach the shape.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/dict.h"
#include "core/names.h"
#include "graphics/colour_space.h"
#include "graphics/fill.h"
#include "graphics/halftone.h"
#include "graphics/matrix.h"
#include "graphics/offscreen.h"
#include "graphics/operands.h"
#include "graphics/ops.h"
#include "graphics/ops_colour.h"
#include "graphics/ops_level2.h"
#include "graphics/pattern.h"
#include "graphics/procedure.h"
#include "graphics/stroke.h"

namespace graphics {

using core::Error;
using core::Interp;
using core::Object;

namespace {

// A cell bitmap holds at most this many pixels (two of them, 8 MB each)
// and this many per side; larger cells are painted directly.
constexpr int64_t kMaxCellPixels = int64_t(1) << 26;
constexpr int32_t kMaxCellSide = 16384;
// Lattice points one shape may visit: copies of a cell bitmap, and
// PaintProc runs of a cell painted directly.
constexpr int64_t kMaxPlacements = int64_t(1) << 24;
constexpr int64_t kMaxDirectRuns = 256;
// Cells kept for the next fill with the same pattern, and their size.
constexpr size_t kMaxKeptCells = 16;
constexpr int64_t kMaxKeptCellPixels = int64_t(1) << 22;
// Words copied from cell bitmaps for one shape at most.
constexpr double kMaxCopyWords = double(int64_t(1) << 29);

Object get(Interp& ip, const Object& d, const char* key) {
  const Object v = core::dictGet(ip, d, key);
  ip.error = Error::none;
  return v;
}

bool call(Interp& ip, int (*handler)(Interp&, int), std::initializer_list<double> args) {
  if (!ip.needOperandRoom(int(args.size()))) return false;
  for (double a : args) ip.ostack.push(ip.realObj(float(a)));
  handler(ip, int(args.size()));
  return !ip.failed();
}

bool readBox(Interp& ip, const Object& a, double box[4]) {
  if (!a.isArrayLike() || a.type() != core::kArrayType) return ip.raise(Error::typecheck), false;
  if (a.length != 4) return ip.raise(Error::rangecheck), false;
  for (uint32_t i = 0; i < 4; ++i) {
    const Object e = ip.mem.loadObject(a.value + 8 * i);
    if (!e.isNumber()) return ip.raise(Error::typecheck), false;
    box[i] = e.number();
  }
  if (box[0] > box[2]) std::swap(box[0], box[2]);
  if (box[1] > box[3]) std::swap(box[1], box[3]);
  return true;
}

// The checked keys of a tiling pattern.
struct Tiling {
  int paintType = 1;
  double box[4] = {};
  double xStep = 0, yStep = 0;
  Object paintProc = core::makeNull();
};

bool readTiling(Interp& ip, const Object& d, Tiling* t) {
  const Object paintType = get(ip, d, "PaintType"), tilingType = get(ip, d, "TilingType");
  const Object bbox = get(ip, d, "BBox"), xStep = get(ip, d, "XStep"), yStep = get(ip, d, "YStep");
  t->paintProc = get(ip, d, "PaintProc");
  for (const Object& o : {paintType, tilingType, bbox, xStep, yStep, t->paintProc})
    if (o.type() == core::kNullType) return ip.raise(Error::undefined), false;
  if (paintType.type() != core::kIntType || tilingType.type() != core::kIntType || !xStep.isNumber() ||
      !yStep.isNumber() || !(t->paintProc.isArrayLike() && t->paintProc.execBit()))
    return ip.raise(Error::typecheck), false;
  if (paintType.integer() < 1 || paintType.integer() > 2 || tilingType.integer() < 1 || tilingType.integer() > 3)
    return ip.raise(Error::rangecheck), false;
  t->paintType = paintType.integer();
  t->xStep = xStep.number();
  t->yStep = yStep.number();
  if (!(t->xStep != 0 && t->yStep != 0 && std::isfinite(t->xStep) && std::isfinite(t->yStep)))
    return ip.raise(Error::rangecheck), false;
  return readBox(ip, bbox, t->box);
}

bool implementationOf(Interp& ip, const Object& pattern, Matrix* m) {
  const Object impl = get(ip, pattern, "Implementation");
  if (impl.type() != core::kArrayType) return ip.raise(Error::typecheck), false;
  return readMatrix(ip, impl, m);
}

// Runs the PaintProc with the pattern on the stack, colour black.
bool runPaintProc(Interp& ip, Graphics& g, const Object& pattern, const Object& proc, bool keepColour, int* result) {
  if (!keepColour) {
    GState& gs = g.gs();
    gs.colourSpace = gs.colourPattern = core::makeNull();
    gs.colourFamily = uint8_t(ColourFamily::deviceGray);
    gs.colourCount = 1;
    gs.colourValues.fill(0.0f);
    gs.gray = 0.0f;
    rebuildGrayPattern(g);
  }
  if (!ip.needOperandRoom(1)) return false;
  ip.ostack.push(pattern);
  const ProcRun run = runProcedure(ip, proc);
  *result = run.result;
  return run.ok;
}

bool clipToBox(Interp& ip, Graphics& g, const double box[4]) {
  return call(ip, op_newpath, {}) && call(ip, op_moveto, {box[0], box[1]}) && call(ip, op_lineto, {box[2], box[1]}) &&
         call(ip, op_lineto, {box[2], box[3]}) && call(ip, op_lineto, {box[0], box[3]}) && call(ip, op_closepath, {}) &&
         clipToPath(ip, g, FillRule::nonzero) && call(ip, op_newpath, {});
}

// Leaves the level pushed for a piece of work, keeping the first error.
void popLevel(Interp& ip) {
  const Error failed = ip.error;
  ip.error = Error::none;
  op_grestore(ip, 0);
  if (failed != Error::none) ip.raise(failed);
}

// 32 bits of a row starting at bit `at` (bits past the row read as 0).
uint32_t bitsAt(const uint32_t* row, int32_t words, int32_t at) {
  const int32_t w = at >> 5, s = at & 31;
  const uint32_t lo = w < words ? row[w] : 0;
  if (s == 0) return lo;
  const uint32_t hi = w + 1 < words ? row[w + 1] : 0;
  return lo >> s | hi << (32 - s);
}

// The lattice points (i, j) whose cell, at origin + i v1 + j v2 with the
// given size, reaches the region [x0, x1] × [y0, y1].
struct Lattice {
  double v1x, v1y, v2x, v2y;
  int64_t iMin = 0, iMax = -1, jMin = 0, jMax = -1;

  bool span(double ox, double oy, double w, double h, double x0, double y0, double x1, double y1) {
    const double det = v1x * v2y - v1y * v2x;
    if (!(std::fabs(det) > 1e-9)) return false;
    double iLo = 1e300, iHi = -1e300, jLo = 1e300, jHi = -1e300;
    for (double px : {x0 - w - ox, x1 - ox})
      for (double py : {y0 - h - oy, y1 - oy}) {
        const double i = (px * v2y - py * v2x) / det, j = (v1x * py - v1y * px) / det;
        iLo = std::min(iLo, i), iHi = std::max(iHi, i), jLo = std::min(jLo, j), jHi = std::max(jHi, j);
      }
    if (!(iHi - iLo < 1e9 && jHi - jLo < 1e9)) return false;
    iMin = int64_t(std::floor(iLo)) - 1, iMax = int64_t(std::ceil(iHi)) + 1;
    jMin = int64_t(std::floor(jLo)) - 1, jMax = int64_t(std::ceil(jHi)) + 1;
    return true;
  }
  int64_t count() const { return (iMax - iMin + 1) * (jMax - jMin + 1); }
};

// A step vector of at least one pixel, rounded to whole pixels.
void roundStep(double* x, double* y) {
  double rx = std::round(*x), ry = std::round(*y);
  if (rx == 0 && ry == 0)
    (std::fabs(*x) >= std::fabs(*y) ? rx : ry) = (std::fabs(*x) >= std::fabs(*y) ? *x : *y) < 0 ? -1 : 1;
  *x = rx, *y = ry;
}

int paintTiling(Interp& ip, Graphics& g, const Object& pattern, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Tiling t;
  Matrix m;
  if (!readTiling(ip, pattern, &t) || !implementationOf(ip, pattern, &m)) return 0;
  const float patternGray = g.gs().gray;
  // The cell's device bounds.
  double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
  for (double px : {t.box[0], t.box[2]})
    for (double py : {t.box[1], t.box[3]}) {
      const Point p = transformPoint(m, px, py);
      lx = std::min<double>(lx, p.x), hx = std::max<double>(hx, p.x);
      ly = std::min<double>(ly, p.y), hy = std::max<double>(hy, p.y);
    }
  if (!(hx - lx > 0 && hy - ly > 0)) return 0;  // an empty cell paints nothing
  if (!(std::fabs(lx) < 1e9 && std::fabs(ly) < 1e9 && std::fabs(hx) < 1e9 && std::fabs(hy) < 1e9))
    return ip.raise(Error::limitcheck), 0;
  const Point s1 = transformDistance(m, t.xStep, 0), s2 = transformDistance(m, 0, t.yStep);
  const double cellW = std::ceil(hx) - std::floor(lx), cellH = std::ceil(hy) - std::floor(ly);
  const int32_t cx = int32_t(std::floor(lx)), cy = int32_t(std::floor(ly));
  const bool small = cellW * cellH <= double(kMaxCellPixels) && cellW <= kMaxCellSide && cellH <= kMaxCellSide;
  int result = 0;

  if (!small) {
    // Direct: the PaintProc at each lattice point that reaches the shape.
    Lattice lat{s1.x, s1.y, s2.x, s2.y};
    if (!lat.span(lx, ly, hx - lx, hy - ly, x0, y0, x1 + 1, y1 + 1) || lat.count() > kMaxDirectRuns)
      return ip.raise(Error::limitcheck), 0;
    for (int64_t j = lat.jMin; j <= lat.jMax; ++j)
      for (int64_t i = lat.iMin; i <= lat.iMax; ++i) {
        const double ox = lx + double(i) * s1.x + double(j) * s2.x, oy = ly + double(i) * s1.y + double(j) * s2.y;
        if (ox > x1 + 1 || oy > y1 + 1 || ox + (hx - lx) < x0 || oy + (hy - ly) < y0) continue;
        if (!pushLevel(ip, g, kPushedByGsave)) return 0;
        GState& gs = g.gs();
        gs.ctm = m;
        gs.ctm.tx += float(double(i) * s1.x + double(j) * s2.x);
        gs.ctm.ty += float(double(i) * s1.y + double(j) * s2.y);
        const bool ok = clipToBox(ip, g, t.box) && runPaintProc(ip, g, pattern, t.paintProc, t.paintType == 2, &result);
        popLevel(ip);
        if (!ok || ip.failed()) return result;
      }
    return 0;
  }

  // The cell of a pattern instance is drawn once and kept (its matrix was
  // fixed by makepattern) until a restore.
  const Picture* kept = nullptr;
  for (const CachedForm& c : g.patternCache)
    if (c.form == pattern.value && c.paintProc == t.paintProc.value && c.x == cx && c.y == cy) kept = &c.picture;
  Picture drawn;
  if (!kept) {
    const auto draw = [&](int* r) {
      return clipToBox(ip, g, t.box) && runPaintProc(ip, g, pattern, t.paintProc, true, r);
    };
    if (!drawPicture(ip, g, m, cx, cy, int32_t(cellW), int32_t(cellH), draw, &drawn, &result)) return result;
    if (cellW * cellH <= double(kMaxKeptCellPixels)) {
      if (g.patternCache.size() >= kMaxKeptCells) g.patternCache.erase(g.patternCache.begin());
      CachedForm c;
      c.form = pattern.value, c.paintProc = t.paintProc.value, c.x = cx, c.y = cy, c.drawn = true;
      c.picture = drawn;
      g.patternCache.push_back(std::move(c));
    }
  }
  const Picture& cell = kept ? *kept : drawn;
  const Bits& painted = cell.painted;
  const Bits& black = cell.black;

  double v1x = s1.x, v1y = s1.y, v2x = s2.x, v2y = s2.y;
  roundStep(&v1x, &v1y);
  roundStep(&v2x, &v2y);
  Lattice lat{v1x, v1y, v2x, v2y};
  if (!lat.span(cx, cy, cellW, cellH, x0, y0, x1 + 1, y1 + 1)) return ip.raise(Error::limitcheck), 0;
  // Cells that overlap many times over (a step far below the cell) would
  // copy without end: the copying is bounded too.
  const double work = double(lat.count()) * cellH * (cellW / 32 + 2);
  if (lat.count() > kMaxPlacements || work > kMaxCopyWords) return ip.raise(Error::limitcheck), 0;

  const int32_t rw = x1 - x0 + 1, rh = y1 - y0 + 1;
  Bits regionBlack, regionPainted;
  regionBlack.allocate(rw, rh, 0);
  regionPainted.allocate(rw, rh, 0);
  for (int64_t j = lat.jMin; j <= lat.jMax; ++j)
    for (int64_t i = lat.iMin; i <= lat.iMax; ++i) {
      const int64_t ox = cx + int64_t(double(i) * v1x + double(j) * v2x) - x0;
      const int64_t oy = cy + int64_t(double(i) * v1y + double(j) * v2y) - y0;
      if (ox >= rw || oy >= rh || ox + painted.width <= 0 || oy + painted.height <= 0) continue;
      const int32_t firstRow = int32_t(std::max<int64_t>(0, -oy)),
                    lastRow = int32_t(std::min<int64_t>(painted.height, rh - oy));
      // Region columns [c0, c1) take cell columns from c0 - ox.
      const int32_t c0 = int32_t(std::max<int64_t>(0, ox)), c1 = int32_t(std::min<int64_t>(rw, ox + painted.width));
      for (int32_t r = firstRow; r < lastRow; ++r) {
        const uint32_t* pRow = painted.row(r);
        const uint32_t* bRow = black.row(r);
        uint32_t* dp = regionPainted.row(int32_t(oy) + r);
        uint32_t* db = regionBlack.row(int32_t(oy) + r);
        for (int32_t c = c0; c < c1;) {
          // Up to the end of the region word holding column c.
          const int32_t n = std::min(32 - (c & 31), c1 - c);
          const int32_t from = int32_t(c - ox);
          const uint32_t keep = n == 32 ? ~0u : (1u << n) - 1;
          const uint32_t p = (bitsAt(pRow, painted.stride, from) & keep) << (c & 31);
          const uint32_t b = (bitsAt(bRow, black.stride, from) & keep) << (c & 31);
          uint32_t& wp = dp[c >> 5];
          uint32_t& wb = db[c >> 5];
          wb = (wb & ~p) | (b & p);
          wp |= p;
          c += n;
        }
      }
    }

  if (t.paintType == 2)
    placeBits(g, regionPainted, x0, y0, patternGray);
  else
    placePicture(g, Picture{std::move(regionBlack), std::move(regionPainted)}, x0, y0);
  return 0;
}

int paintShadingPattern(Interp& ip, Graphics& g, const Object& pattern) {
  Matrix m;
  if (!implementationOf(ip, pattern, &m)) return 0;
  const Object shading = get(ip, pattern, "Shading");
  if (shading.type() != core::kDictType) return ip.raise(Error::typecheck), 0;
  g.gs().ctm = m;
  // The Background colour fills the shape before the shading.
  const Object background = get(ip, shading, "Background");
  if (background.type() != core::kNullType) {
    ColourSpace cs;
    if (!parseColourSpace(ip, get(ip, shading, "ColorSpace"), &cs)) return 0;
    if (!background.isArrayLike() || int(background.length) != cs.components) return ip.raise(Error::rangecheck), 0;
    float values[kMaxColourComponents] = {};
    for (uint32_t i = 0; i < background.length; ++i) {
      const Object e = ip.mem.loadObject(background.value + 8 * i);
      if (!e.isNumber()) return ip.raise(Error::typecheck), 0;
      values[i] = float(e.number());
    }
    float gray = 0;
    int result = 0;
    if (!colourToGray(ip, cs, values, &gray, &result)) return result;
    GState& gs = g.gs();
    const Matrix saved = gs.ctm;
    gs.ctm = {};
    const double w = gs.deviceWidth, h = gs.deviceHeight;
    gs.gray = gray;
    rebuildGrayPattern(g);
    if (!call(ip, op_newpath, {}) || !call(ip, op_moveto, {0, 0}) || !call(ip, op_lineto, {w, 0}) ||
        !call(ip, op_lineto, {w, h}) || !call(ip, op_lineto, {0, h}) || !call(ip, op_closepath, {}))
      return 0;
    fillPath(ip, g, FillRule::nonzero);
    gs.ctm = saved;
    if (ip.failed()) return 0;
  }
  if (!ip.needOperandRoom(1)) return 0;
  ip.ostack.push(shading);
  const int r = op_shfill(ip, 1);
  if (ip.failed()) {
    ip.ostack.pop();
    return r;
  }
  return r;
}

}  // namespace

bool paintWithPattern(Interp& ip, Graphics& g, FillRule rule, bool stroke) {
  if (ColourFamily(g.gs().colourFamily) != ColourFamily::pattern || g.gs().colourPattern.type() != core::kDictType)
    return false;
  const Object pattern = g.gs().colourPattern;
  if (!pushLevel(ip, g, kPushedByGsave)) return true;
  bool ok = stroke ? strokeToPath(ip, g) : true;
  ok = ok && clipToPath(ip, g, stroke ? FillRule::nonzero : rule) && call(ip, op_newpath, {});
  if (ok) {
    const FixedBox& c = g.gs().clipBox;
    const int32_t x0 = std::max(0, c.xmin >> 16), y0 = std::max(0, c.ymin >> 16);
    const int32_t x1 = std::min<int32_t>(g.gs().deviceWidth - 1, c.xmax >> 16);
    const int32_t y1 = std::min<int32_t>(g.gs().deviceHeight - 1, c.ymax >> 16);
    if (x1 >= x0 && y1 >= y0) {
      const Object type = get(ip, pattern, "PatternType");
      if (type.type() == core::kIntType && type.integer() == 2)
        paintShadingPattern(ip, g, pattern);
      else
        paintTiling(ip, g, pattern, x0, y0, x1, y1);
    }
  }
  popLevel(ip);
  if (!ip.failed()) call(ip, op_newpath, {});
  return true;
}

int op_makepattern(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  if (ip.ostack.depth < 2) return ip.raise(Error::stackunderflow), 0;
  const Object d = ip.ostack.top(1), matrix = ip.ostack.top();
  if (d.type() != core::kDictType) return ip.raise(Error::typecheck), 0;
  if (!d.readable()) return ip.raise(Error::invalidaccess), 0;
  Matrix m;
  if (!readMatrix(ip, matrix, &m)) return 0;
  const Object type = get(ip, d, "PatternType");
  if (type.type() == core::kNullType) return ip.raise(Error::undefined), 0;
  if (type.type() != core::kIntType) return ip.raise(Error::typecheck), 0;
  if (type.integer() == 1) {
    Tiling t;
    if (!readTiling(ip, d, &t)) return 0;
  } else if (type.integer() == 2) {
    const Object shading = get(ip, d, "Shading");
    if (shading.type() == core::kNullType) return ip.raise(Error::undefined), 0;
    if (shading.type() != core::kDictType) return ip.raise(Error::typecheck), 0;
  } else {
    return ip.raise(Error::rangecheck), 0;
  }
  const Matrix device = multiply(m, g->gs().ctm);
  for (float v : {device.a, device.b, device.c, device.d, device.tx, device.ty})
    if (!std::isfinite(v)) return ip.raise(Error::undefinedresult), 0;
  // The instance: a copy with the device matrix of pattern space.
  Object copy = core::makeDict(ip, uint32_t(core::dictCount(ip, d)) + 1);
  if (copy.type() != core::kDictType) return 0;
  uint32_t index = 0;
  Object key, value;
  while (core::dictNext(ip, d, index, key, value))
    if (!core::dictPut(ip, copy, key, value, true)) return 0;
  const core::Addr a = ip.mem.allocObject(6 * 8);
  if (!a) return ip.raise(Error::VMerror), 0;
  const float entries[6] = {device.a, device.b, device.c, device.d, device.tx, device.ty};
  for (int i = 0; i < 6; ++i) ip.mem.storeObject(a + 8 * core::Addr(i), ip.realObj(entries[i]));
  if (!core::dictPut(ip, copy, "Implementation", core::makeArray(a, 6, ip.saveLevel))) return 0;
  core::setDictAccess(ip, copy, core::kReadOnly);
  ip.ostack.pop(2);
  ip.ostack.push(copy);
  return 0;
}

// setpattern: a pattern dictionary becomes the colour, in a Pattern space
// (the current space, or [/Pattern] for a coloured pattern, or
// [/Pattern base] over the current space for an uncoloured one). A
// string operand is the printer's own fill pattern, as at level 1.
int op_setpattern2(Interp& ip, int count) {
  Graphics* g = need(ip);
  if (!g) return 0;
  if (ip.ostack.depth < 1) return ip.raise(Error::stackunderflow), 0;
  const Object top = ip.ostack.top();
  if (top.type() == core::kStringType) return op_setpattern(ip, count);
  if (top.type() != core::kDictType) return ip.raise(Error::typecheck), 0;
  if (ColourFamily(g->gs().colourFamily) != ColourFamily::pattern) {
    const Object paintType = get(ip, top, "PaintType");
    const bool uncoloured = paintType.type() == core::kIntType && paintType.integer() == 2;
    const core::Addr a = ip.mem.allocObject(2 * 8);
    if (!a) return ip.raise(Error::VMerror), 0;
    ip.mem.storeObject(a, core::nameObject(ip, "Pattern"));
    Object base = g->gs().colourSpace;
    if (base.type() == core::kNullType) base = core::nameObject(ip, "DeviceGray");
    if (uncoloured) ip.mem.storeObject(a + 8, base);
    if (!ip.needOperandRoom(1)) return 0;
    // The pattern (and its components) wait below the space.
    ip.ostack.push(core::makeArray(a, uncoloured ? 2 : 1, ip.saveLevel));
    const int r = op_setcolorspace(ip, 1);
    if (ip.failed()) return r;
  }
  return op_setcolor(ip, count);
}

}  // namespace graphics
