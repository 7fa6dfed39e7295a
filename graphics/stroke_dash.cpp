// Dash start state and the arithmetic skip of the dash walk.
#include "graphics/stroke_dash.h"

#include <algorithm>
#include <cmath>

namespace graphics {

namespace {

bool oddCount(double n) { return std::fmod(n, 2.0) == 1.0; }

}  // namespace

DashStart dashStartOf(const GState& gs) {
  DashStart s;
  const int count = std::min<int>(gs.dashCount, kMaxDashes);
  if (count == 0) return s;
  const bool odd = count & 1;
  double total = 0;
  for (int i = 0; i < count; ++i) total += gs.dashes[size_t(i)];
  if (!(total > 0) || !std::isfinite(total)) return s;
  double phase = gs.dashOffset;
  bool on = true;
  if (phase < 0) {
    // Whole patterns are added until the phase is no longer negative; the
    // count of them is computed rather than looped, so a huge negative
    // offset costs nothing.
    const double n = std::ceil(-phase / total);
    phase = std::max(0.0, phase + n * total);
    if (odd && oddCount(n)) on = !on;
  }
  if (phase >= total) {
    double n = std::floor(phase / total);
    if (!(n < 65536.0)) n = 0;
    phase -= total * n;
    if (odd && oddCount(n)) on = !on;
  }
  for (int i = 0; i < count; ++i) {
    const double len = gs.dashes[size_t(i)];
    phase -= len;
    if (phase <= 0) {
      s.index = uint16_t(i);
      s.consumed = float(phase + len);
      s.on = on ? 1 : 0;
      return s;
    }
    on = !on;
  }
  s.index = 0;
  s.consumed = 0;
  s.on = on ? 1 : 0;
  return s;
}

DashWalk dashWalkOf(const GState& gs) {
  DashWalk w;
  const int count = std::min<int>(gs.dashCount, kMaxDashes);
  double total = 0;
  for (int i = 0; i < count; ++i) {
    w.lengths[size_t(i)] = std::max(0.0, double(gs.dashes[size_t(i)]));
    total += w.lengths[size_t(i)];
  }
  if (count == 0 || !(total > 0) || !std::isfinite(total)) return w;
  w.count = count;
  w.total = total;
  const DashStart s = dashStartOf(gs);
  w.index = s.index;
  w.consumed = s.consumed;
  w.on = s.on != 0;
  return w;
}

bool DashWalk::anyOnLength() const {
  // Element 0 is drawn when the pattern starts; elements alternate, and
  // with an odd count every element is drawn on every second pass.
  for (int i = 0; i < count; ++i) {
    if (lengths[size_t(i)] > 0 && ((count & 1) || (i & 1) == 0)) return true;
  }
  return false;
}

void DashWalk::skip(double distance) {
  if (count == 0 || !(distance > 0)) return;
  double r = lengths[size_t(index)] - consumed;
  if (r > distance) {
    consumed += distance;
    return;
  }
  distance -= std::max(0.0, r);
  nextElement();
  if (distance >= total) {
    const double n = std::floor(distance / total);
    distance = std::max(0.0, distance - n * total);
    if ((count & 1) && oddCount(n)) on = !on;
    if (distance >= total) distance = std::fmod(distance, total);
  }
  // Less than one pattern is left: at most one pass over the elements.
  for (int i = 0; i <= count; ++i) {
    r = lengths[size_t(index)] - consumed;
    if (r > distance) {
      consumed += distance;
      return;
    }
    distance -= std::max(0.0, r);
    nextElement();
  }
  consumed = std::min(distance, lengths[size_t(index)]);
}

}  // namespace graphics
