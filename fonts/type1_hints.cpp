/*
 * Maps glyph coordinates to device space, snapping stem edges and alignment-zone edges to whole
 * device units when the matrix keeps the axes separable. setUp classifies the matrix and picks the
 * per-axis scales. The stem commands then add breakpoint pairs, each a character coordinate with
 * its rounded device coordinate, to the x or y axis. transform sorts these breakpoints and builds
 * piecewise-linear segments on its first use after a change, then maps each point. reset empties
 * both axes, and toggleHinting switches between the hinted class and the plain matrix.
 */
#include "fonts/type1_hints.h"

#include <algorithm>
#include <cmath>

namespace fonts::type1 {

namespace {

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
double roundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

}  // namespace

bool Hints::Axis::has(double c) const {
  for (int i = 0; i < n; ++i)
    if (chr[size_t(i)] == c) return true;
  return false;
}

void Hints::Axis::add(double c, double d) {
  if (n >= kBreakpoints) return;  // further hints are ignored
  chr[size_t(n)] = c;
  dev[size_t(n)] = d;
  ++n;
}

// The box edges are added as outer breakpoints. Each segment i then gets the slope and offset
// through breakpoints i-1 and i, and equal coordinates reuse the previous slope. Example: chr
// {0,100} with dev {0,10} gives scale 0.1 and offset 0.
void Hints::Axis::finish(double s, double lo, double hi) {
  if (!has(lo)) add(lo, roundHalfAway(lo * s));
  if (!has(hi)) add(hi, roundHalfAway(hi * s));
  // Shell sort by character coordinate, halving gaps.
  for (int gap = n / 2; gap > 0; gap /= 2)
    for (int i = gap; i < n; ++i)
      for (int j = i - gap; j >= 0 && chr[size_t(j)] > chr[size_t(j + gap)]; j -= gap) {
        std::swap(chr[size_t(j)], chr[size_t(j + gap)]);
        std::swap(dev[size_t(j)], dev[size_t(j + gap)]);
      }
  if (n == 0) return;
  scale[0] = s;
  offset[0] = 0;
  for (int i = 1; i < n; ++i) {
    const double dc = chr[size_t(i)] - chr[size_t(i - 1)];
    scale[size_t(i)] = dc != 0 ? (dev[size_t(i)] - dev[size_t(i - 1)]) / dc : scale[size_t(i - 1)];
    offset[size_t(i)] = dev[size_t(i)] - chr[size_t(i)] * scale[size_t(i)];
  }
}

// Picks the first segment whose upper breakpoint is at or above v, clamped to the last segment, so
// points outside the breakpoints extend the end segments. Example: with the breakpoints above, 50
// maps to 5.
double Hints::Axis::map(double v) const {
  if (n < 2) return v * scale[0];
  int i = 1;
  for (; i <= n - 2; ++i)
    if (chr[size_t(i)] >= v) break;
  if (i > n - 1) i = n - 1;
  return scale[size_t(i)] * v + offset[size_t(i)];
}

void Hints::setUp(const graphics::Matrix& m, const Type1Params& p, bool hinting) {
  m_ = raw_ = m;
  p_ = &p;
  const double a = m.a, b = m.b, c = m.c, d = m.d;
  // Class 8 means the plain matrix. When all four coefficients are under 7.99, the significant
  // ones (at least 1/1024) pick the class. Example: a=0.01, d=0.01 and b=c=0 give class 3, where
  // both axes are hinted.
  int cls = 8;
  if (std::fabs(a) < 7.99 && std::fabs(b) < 7.99 && std::fabs(c) < 7.99 && std::fabs(d) < 7.99) {
    auto sig = [](double v) { return std::fabs(v) >= 1.0 / 1024; };
    cls = 0;
    if (sig(a)) cls += sig(c) ? 6 : 3;
    if (sig(b)) cls += sig(d) ? 2 : 1;
    if (cls == 0 || cls == 4 || (cls == 3 && !sig(d))) cls = 8;
    // Negligible coefficients are zeroed in m_, while raw_ keeps them for class 8.
    if (cls != 8) {
      if (!sig(a)) m_.a = 0;
      if (!sig(b)) m_.b = 0;
      if (!sig(c)) m_.c = 0;
      if (!sig(d)) m_.d = 0;
    }
  }
  // The stems are taken whether or not hinting is on: dotsection may turn it on.
  natural_ = cls;
  hinting_ = hinting;
  class_ = hinting ? cls : 8;
  // xs_ and ys_ are the device scales of the x and y stem edges; a zero leaves that axis unhinted.
  xs_ = (cls == 3 || cls == 5) ? m_.a : (cls == 1 || cls == 7) ? m_.b : 0;
  ys_ = (cls == 3 || cls == 6) ? m_.d : (cls == 1 || cls == 2) ? m_.c : 0;
  // When the y scale is at or below blueScale, overshoot is suppressed.
  suppress_ = std::fabs(ys_) <= p.blueScale;
  reset();
}

void Hints::toggleHinting() {
  hinting_ = !hinting_;
  class_ = hinting_ ? natural_ : 8;
}

void Hints::reset() {
  x_.n = y_.n = 0;
  dirty_ = true;
}

double Hints::width(double w, double s, const std::vector<double>& snaps, double stdw) const {
  // With no standard width and no snaps, the width is just rounded. Otherwise a width within half
  // a device unit of the standard snaps to it: w=86, stdw=82 and s=0.1 give 8 instead of 9.
  if (snaps.empty() && stdw == 0) return roundHalfAway(w * s);
  const double p = std::fabs(w) * s;
  double result;
  if (stdw != 0 && std::fabs(p - stdw * s) < 0.5) {
    result = roundHalfAway(stdw * s);
  } else if (!snaps.empty()) {
    double best = snaps[0];
    for (double v : snaps)
      if (std::fabs(v - std::fabs(w)) < std::fabs(best - std::fabs(w))) best = v;
    const double target = best * s;
    result = std::fabs(p - target) < 0.5 ? roundHalfAway(target) : roundHalfAway(p);
  } else {
    result = roundHalfAway(p);
  }
  return w < 0 ? -result : result;
}

void Hints::vstem(double x, double dx) {
  if (xs_ == 0) return;
  // Stem coordinates are relative to the side bearing.
  const double e0 = x + sbx;
  const double d0 = roundHalfAway(e0 * xs_);
  x_.add(e0, d0);
  x_.add(e0 + dx, d0 + width(dx, xs_, p_->snapV, p_->stdVW));
  dirty_ = true;
}

void Hints::hstem(double y, double dy) {
  if (ys_ == 0) return;
  const double s = ys_;
  const double e0 = y + sby, e1 = e0 + dy;
  const double w = width(dy, s, p_->snapH, p_->stdHW);
  const double fuzz = p_->blueFuzz;
  // Only the first zone, widened by blueFuzz, that holds an edge is used, and within it the first
  // such edge. That edge is aligned, and the other edge follows at the snapped width.
  for (const auto& [flat, over] : p_->zones) {
    const double lo = std::min(flat, over) - fuzz, hi = std::max(flat, over) + fuzz;
    for (int k = 0; k < 2; ++k) {
      const double e = k == 0 ? e0 : e1;
      if (e < lo || e > hi) continue;
      const double d = e - flat;
      double pos;
      // Beyond blueShift from the flat edge, the edge keeps its own rounding unless overshoot is
      // suppressed. Nearer than that, an overshoot of half a unit or more survives only when not
      // suppressed.
      if (std::fabs(d) > p_->blueShift)
        pos = suppress_ ? roundHalfAway(flat * s) : roundHalfAway(e * s);
      else
        pos = (std::fabs(d * s) >= 0.5 && !suppress_) ? roundHalfAway(e * s) : roundHalfAway(flat * s);
      if (k == 0) {
        y_.add(e0, pos);
        y_.add(e1, pos + w);
      } else {
        y_.add(e1, pos);
        y_.add(e0, pos - w);
      }
      dirty_ = true;
      return;
    }
  }
  // A stem in no zone is rounded at its first edge.
  const double d0 = roundHalfAway(e0 * s);
  y_.add(e0, d0);
  y_.add(e1, d0 + w);
  dirty_ = true;
}

void Hints::stem3(Axis& axis, double s, const double* v, double side, bool vertical) {
  std::array<std::pair<double, double>, 3> st;
  for (int i = 0; i < 3; ++i) {
    double pos = v[2 * i] + side, w = v[2 * i + 1];
    if (w < 0) pos += w, w = -w;
    st[size_t(i)] = {pos, w};
  }
  std::sort(st.begin(), st.end());
  auto W = [&](double w) { return vertical ? width(w, s, p_->snapV, p_->stdVW) : width(w, s, p_->snapH, p_->stdHW); };
  // The middle stem anchors the set. Both outer stems take the third stem's width and the
  // middle-to-third gap, so the three stay evenly spaced.
  const double m = roundHalfAway(st[1].first * s);
  const double wm = W(st[1].second);
  const double G = roundHalfAway((st[2].first - st[1].second - st[1].first) * s);
  const double V = W(st[2].second);
  axis.add(st[0].first, m - V - G);
  axis.add(st[0].first + st[0].second, m - G);
  axis.add(st[1].first, m);
  axis.add(st[1].first + st[1].second, m + wm);
  axis.add(st[2].first, m + wm + G);
  axis.add(st[2].first + st[2].second, m + wm + G + V);
  dirty_ = true;
}

void Hints::vstem3(const double* v) {
  if (xs_ != 0) stem3(x_, xs_, v, sbx, true);
}

void Hints::hstem3(const double* v) {
  if (ys_ != 0) stem3(y_, ys_, v, sby, false);
}

graphics::Point Hints::transform(double x, double y) {
  // Breakpoints are sorted and segmented lazily, on the first point after a stem or a reset.
  if (dirty_ && class_ != 8) {
    const auto& b = p_->box;
    x_.finish(xs_, b[0], b[2]);
    y_.finish(ys_, b[1], b[3]);
    dirty_ = false;
  }
  const graphics::Matrix& mm = class_ == 8 ? raw_ : m_;
  const double a = mm.a, bb = mm.b, c = mm.c, d = mm.d;
  double dx, dy;
  switch (class_) {
    // clang-format off
    case 1: dx = y_.map(y); dy = x_.map(x); break;
    case 2: dx = y_.map(y); dy = bb * x + d * y; break;
    case 3: dx = x_.map(x); dy = y_.map(y); break;
    case 5: dx = x_.map(x); dy = bb * x + d * y; break;
    case 6: dx = a * x + c * y; dy = y_.map(y); break;
    case 7: dx = a * x + c * y; dy = x_.map(x); break;
    default: dx = a * x + c * y; dy = bb * x + d * y; break;
      // clang-format on
  }
  // The translation is added after the mapping, in every class.
  return {float(dx + m_.tx), float(dy + m_.ty)};
}

}  // namespace fonts::type1
