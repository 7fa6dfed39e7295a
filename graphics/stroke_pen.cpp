// The cached pen: recomputed piecewise when the width, miter limit,
// flatness or CTM changed since the last stroke.
#include "graphics/stroke_pen.h"

#include <algorithm>
#include <cmath>

namespace graphics {

namespace {

// Flatness is held to 0.2 .. 100; the negated test sends NaN, which fails every comparison, to
// 0.2.
double clampFlat(float f) { return !(f >= 0.2f) ? 0.2 : f > 100.0f ? 100.0 : double(f); }

// Rounds to 16.16, saturating at the int32 limits; NaN becomes INT32_MIN. Example: 0.2 gives
// floor(13107.2 + 0.5) = 13107.
int32_t toFixed16(double v) {
  double f = std::floor(v * 65536.0 + 0.5);
  if (!(f >= -2147483648.0)) return INT32_MIN;
  if (!(f <= 2147483647.0)) return INT32_MAX;
  return int32_t(f);
}

}  // namespace

// An invalid pen counts as changed in all four groups, so the first call fills every field; after
// that, exact comparisons with the kept inputs decide what is redone.
void updatePen(Pen& pen, const GState& gs) {
  const Matrix& m = gs.ctm;
  const bool widthChanged = !pen.valid || pen.lineWidth != gs.lineWidth;
  const bool limitChanged = !pen.valid || pen.miterLimit != gs.miterLimit;
  const bool flatChanged = !pen.valid || pen.flatness != gs.flatness;
  const bool ctmChanged = !pen.valid || pen.a != m.a || pen.b != m.b || pen.c != m.c || pen.d != m.d;
  if (!(widthChanged || limitChanged || flatChanged || ctmChanged)) return;

  if (widthChanged) {
    pen.lineWidth = gs.lineWidth;
    pen.hw = double(gs.lineWidth) * 0.5;
    pen.hw2 = double(gs.lineWidth) * double(gs.lineWidth) * 0.25;
  }
  if (flatChanged) {
    pen.flatness = gs.flatness;
    pen.flat = clampFlat(gs.flatness);
    pen.flatFixed = toFixed16(pen.flat);
  }
  if (widthChanged || limitChanged) {
    pen.miterLimit = gs.miterLimit;
    const double ml = gs.miterLimit;
    // At limit ml the normals meet at an angle φ with 1/cos(φ/2) = ml, so cos φ = 2/ml² − 1,
    // scaled here by hw2; ml 10 gives −0.98 × hw2. A near-zero limit gives 1e38 instead of a huge
    // quotient.
    pen.miterThreshold = std::fabs(ml) < 1e-7 ? 1e38 : (2.0 / (ml * ml) - 1.0) * pen.hw2;
  }
  if (ctmChanged) {
    pen.a = m.a;
    pen.b = m.b;
    pen.c = m.c;
    pen.d = m.d;
    // A zero or non-finite determinant, or an entry equal to kOverflow, leaves no inverse; the
    // quotients are checked again because the division can still overflow.
    const double det = double(m.a) * m.d - double(m.b) * m.c;
    pen.inverseOk = det != 0.0 && std::isfinite(det) && m.a != kOverflow && m.b != kOverflow && m.c != kOverflow &&
                    m.d != kOverflow;
    if (pen.inverseOk) {
      pen.ia = m.d / det;
      pen.ib = -m.b / det;
      pen.ic = -m.c / det;
      pen.id = m.a / det;
      pen.inverseOk = std::isfinite(pen.ia) && std::isfinite(pen.ib) && std::isfinite(pen.ic) && std::isfinite(pen.id);
    }
    // Without an inverse the entries are zeroed, so userVector gives (0, 0).
    if (!pen.inverseOk) pen.ia = pen.ib = pen.ic = pen.id = 0.0;
    pen.iaFixed = toFixed16(pen.ia);
    pen.ibFixed = toFixed16(pen.ib);
    pen.icFixed = toFixed16(pen.ic);
    pen.idFixed = toFixed16(pen.id);
  }
  // These are recomputed whenever anything changed, as they depend on hw, the CTM and the limit.
  // With a = c = 1 and hw = 1, ex is 2 (the square around the pen) and wx is about 1.41 (the
  // mapped circle).
  const double a = m.a, b = m.b, c = m.c, d = m.d;
  pen.ex = fit((std::fabs(a) + std::fabs(c)) * pen.hw);
  pen.ey = fit((std::fabs(b) + std::fabs(d)) * pen.hw);
  pen.miterEx = fit(double(pen.ex) * gs.miterLimit);
  pen.miterEy = fit(double(pen.ey) * gs.miterLimit);
  pen.wx = fit(std::sqrt(a * a + c * c) * pen.hw);
  pen.wy = fit(std::sqrt(b * b + d * d) * pen.hw);
  // A change of the miter limit alone leaves the dot's shape as it was, so the cached bitmaps are
  // kept.
  if (widthChanged || flatChanged || ctmChanged) pen.dotChanged = true;
  pen.valid = true;
}

void ensureDotOutline(Pen& pen, const Matrix& ctm) {
  if (!pen.dotChanged) return;
  pen.dotChanged = false;
  for (Pen::DotBitmap& b : pen.dotPhases) b = Pen::DotBitmap{};
  pen.dot.clear();
  // Four quarter circles of radius hw in user space, control points at
  // hw × 0.5522847 along the tangents, mapped to device offsets.
  const double r = pen.hw, k = pen.hw * 0.5522847;
  const double ux[4][4] = {{r, r, k, 0}, {0, -k, -r, -r}, {-r, -r, -k, 0}, {0, k, r, r}};
  const double uy[4][4] = {{0, k, r, r}, {r, r, k, 0}, {0, -k, -r, -r}, {-r, -r, -k, 0}};
  auto device = [&](double x, double y) {
    return std::pair<double, double>{ctm.a * x + ctm.c * y, ctm.b * x + ctm.d * y};
  };
  // Steps per quarter from the chord error of a circle of the pen's
  // largest device radius, bounded so a huge pen costs no more than a
  // fine one.
  const double radius = std::max(double(pen.wx), double(pen.wy));
  int steps = 2;
  if (radius > 0 && std::isfinite(radius)) {
    // A chord over angle θ strays about R θ²/8 from a circle of radius R, so θ = sqrt(8 flat / R).
    // For example, R 100 and flat 0.5 give θ 0.2 and ceil(1.5708 / 0.2) = 8 steps.
    const double angle = std::sqrt(8.0 * pen.flat / radius);
    steps = int(std::clamp(std::ceil(1.5707963267948966 / angle), 2.0, 64.0));
  }
  for (int q = 0; q < 4; ++q) {
    auto [x0, y0] = device(ux[q][0], uy[q][0]);
    auto [x1, y1] = device(ux[q][1], uy[q][1]);
    auto [x2, y2] = device(ux[q][2], uy[q][2]);
    auto [x3, y3] = device(ux[q][3], uy[q][3]);
    // t stops short of 1 because t = 1 is the next quarter's start; the closed polygon has 4 ×
    // steps points, 8 to 256.
    for (int i = 0; i < steps; ++i) {
      const double t = double(i) / steps, s = 1.0 - t;
      const double w0 = s * s * s, w1 = 3 * s * s * t, w2 = 3 * s * t * t, w3 = t * t * t;
      pen.dot.push_back({fit(w0 * x0 + w1 * x1 + w2 * x2 + w3 * x3), fit(w0 * y0 + w1 * y1 + w2 * y2 + w3 * y3)});
    }
  }
}

}  // namespace graphics
