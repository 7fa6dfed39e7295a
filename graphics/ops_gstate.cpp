// gsave, grestore, grestoreall, initgraphics and the line parameters kept
// in the graphics state for the stroker.
#include <cmath>

#include "core/packed.h"
#include "graphics/halftone.h"
#include "graphics/operands.h"
#include "graphics/ops.h"

namespace graphics {

using core::Error;
using core::Interp;
using core::Object;

int op_gsave(Interp& ip, int) {
  if (Graphics* g = need(ip)) pushLevel(ip, *g, kPushedByGsave);
  return 0;
}

int op_grestore(Interp& ip, int) {
  if (Graphics* g = need(ip)) {
    // The note is taken before the level is popped and handed to settleRendering afterwards, so it
    // sees the state on both sides of the restore.
    const RenderingNote note = noteRendering(*g);
    grestore(*g);
    settleRendering(ip, *g, note);
  }
  return 0;
}

int op_grestoreall(Interp& ip, int) {
  if (Graphics* g = need(ip)) {
    const RenderingNote note = noteRendering(*g);
    grestoreAll(*g, RestoreAll::grestoreall);
    settleRendering(ip, *g, note);
  }
  return 0;
}

int op_initgraphics(Interp& ip, int) {
  if (Graphics* g = need(ip)) initGraphics(ip, *g);
  return 0;
}

namespace {

// value maps the current state to an object. It is pushed only when graphics exist and the stack
// has room for one.
template <class Value>
int pushCurrent(Interp& ip, Value value) {
  Graphics* g = need(ip);
  if (g && ip.needOperandRoom(1)) ip.ostack.push(value(g->gs()));
  return 0;
}

// Sets a small integer parameter that must lie in 0..2.
int setStyle(Interp& ip, uint16_t GState::*field) {
  Graphics* g = need(ip);
  if (!g) return 0;
  int32_t v = ip.ostack.top().integer();
  // On a rangecheck the operand is not popped, and the state is left unchanged.
  if (v < 0 || v > 2) return ip.raise(Error::rangecheck), 0;
  g->gs().*field = uint16_t(v);
  ip.ostack.pop();
  return 0;
}

// Where a stroke starts in the dash pattern: the element index, the length
// of it already used, and whether that element is drawn.
void computeDashStart(GState& gs) {
  // These defaults are element 0, nothing used and drawing on. They stand when there are no
  // dashes, which gives a solid line.
  gs.dashOn = 1;
  gs.dashStartIndex = 0;
  gs.dashConsumed = 0.0f;
  if (gs.dashCount == 0) return;
  // Each element flips drawing on or off. An odd count therefore leaves one whole pattern with the
  // opposite state, so skipping an odd number of patterns flips dashOn.
  bool odd = gs.dashCount & 1;
  double total = 0;
  for (int i = 0; i < gs.dashCount; ++i) total += gs.dashes[size_t(i)];
  double phase = gs.dashOffset;
  if (phase < 0) {
    // As many whole patterns are added as it takes to reach zero.
    double n = std::ceil(-phase / total);
    phase += n * total;
    if (phase < 0) phase = 0;
    if (odd && std::fmod(n, 2.0) == 1.0) gs.dashOn ^= 1;
  }
  if (phase >= total) {
    double n = std::floor(phase / total);
    if (!(n < 65536)) n = 0;
    phase -= total * n;
    if (odd && std::fmod(n, 2.0) == 1.0) gs.dashOn ^= 1;
  }
  // Subtracts each element's length in turn; the first element that takes phase to zero or below
  // is the start. For example, [3 2] with phase 4 leaves 1 after element 0 (drawing turns off),
  // then -1 at element 1, so the index is 1, the part used is 1, and dashOn is 0.
  for (int i = 0; i < gs.dashCount; ++i) {
    double len = gs.dashes[size_t(i)];
    phase -= len;
    if (phase <= 0) {
      gs.dashStartIndex = uint16_t(i);
      gs.dashConsumed = float(phase + len);
      return;
    }
    gs.dashOn ^= 1;
  }
  gs.dashStartIndex = 0;
}

}  // namespace

int op_setlinewidth(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  // A negative width is stored as its magnitude.
  g->gs().lineWidth = std::fabs(fit(number(ip, 0)));
  ip.ostack.pop();
  return 0;
}

int op_currentlinewidth(Interp& ip, int) {
  return pushCurrent(ip, [&](const GState& gs) { return ip.realObj(gs.lineWidth); });
}

int op_setlinecap(Interp& ip, int) { return setStyle(ip, &GState::lineCap); }
int op_setlinejoin(Interp& ip, int) { return setStyle(ip, &GState::lineJoin); }

int op_currentlinecap(Interp& ip, int) {
  return pushCurrent(ip, [&](const GState& gs) { return ip.intObj(gs.lineCap); });
}

int op_currentlinejoin(Interp& ip, int) {
  return pushCurrent(ip, [&](const GState& gs) { return ip.intObj(gs.lineJoin); });
}

int op_setmiterlimit(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  double v = number(ip, 0);
  // The negated test rejects NaN as well as values below 1.
  if (!(v >= 1.0)) return ip.raise(Error::rangecheck), 0;
  g->gs().miterLimit = fit(v);
  ip.ostack.pop();
  return 0;
}

int op_currentmiterlimit(Interp& ip, int) {
  return pushCurrent(ip, [&](const GState& gs) { return ip.realObj(gs.miterLimit); });
}

int op_setdash(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  const Object array = ip.ostack.top(1);
  // The checks run from length to access, then each element's type, then the values. The state and
  // operands stay unchanged on any error.
  if (array.length > kMaxDashes) return ip.raise(Error::limitcheck), 0;
  if (!array.readable()) return ip.raise(Error::invalidaccess), 0;
  std::array<float, kMaxDashes> lengths{};
  bool allZero = true, negative = false;
  for (uint32_t i = 0; i < array.length; ++i) {
    Object e = array.type() == core::kPackedType
                   ? core::decodePacked(ip, core::packedElementAddr(ip, array, i), array.level())
                   : ip.mem.loadObject(array.value + 8 * i);
    if (!e.isNumber()) return ip.raise(Error::typecheck), 0;
    lengths[i] = fit(e.number());
    allZero = allZero && lengths[i] == 0.0f;
    negative = negative || lengths[i] < 0.0f;
  }
  // An empty array is allowed and means a solid line. A non-empty array of all zeros, or any
  // negative length, is a rangecheck.
  if ((array.length > 0 && allZero) || negative) return ip.raise(Error::rangecheck), 0;
  GState& gs = g->gs();
  gs.dashes = lengths;
  gs.dashCount = array.length;
  // The array object itself is kept so that currentdash hands back the same array.
  gs.dashArray = array;
  gs.dashOffset = fit(number(ip, 0));
  // The dash start is recomputed only once the lengths, count and offset are all set.
  computeDashStart(gs);
  ip.ostack.pop(2);
  return 0;
}

int op_currentdash(Interp& ip, int) {
  Graphics* g = need(ip);
  // Room is needed for two objects: the array and the offset.
  if (!g || !ip.needOperandRoom(2)) return 0;
  ip.ostack.push(g->gs().dashArray);
  ip.ostack.push(ip.realObj(g->gs().dashOffset));
  return 0;
}

int op_setflat(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  double v = number(ip, 0);
  // Flatness is kept between 0.2 and 100 device pixels.
  g->gs().flatness = float(!(v >= 0.2) ? 0.2 : v > 100.0 ? 100.0 : v);
  ip.ostack.pop();
  return 0;
}

int op_currentflat(Interp& ip, int) {
  return pushCurrent(ip, [&](const GState& gs) { return ip.realObj(gs.flatness); });
}

}  // namespace graphics
