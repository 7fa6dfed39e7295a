// fill, eofill, clip, eoclip and clippath.
#include "graphics/fill.h"
#include "graphics/operands.h"
#include "graphics/ops.h"
#include "graphics/pattern.h"

namespace graphics {

using core::Interp;

namespace {

int fillWith(Interp& ip, FillRule rule) {
  Graphics* g = need(ip);
  // With no current point there is no path, so nothing is painted and no error is raised.
  if (!g || isNoPoint(g->gs().current.x)) return 0;  // nothing to paint
  // A takePath hook that returns true consumes the path. Otherwise a pattern paint is tried, and
  // the plain fill runs only when neither applies.
  if (g->takePath && g->takePath(ip, PathUse::fill)) return 0;
  if (paintWithPattern(ip, *g, rule, false)) return 0;
  fillPath(ip, *g, rule);
  return 0;
}

int clipWith(Interp& ip, FillRule rule) {
  if (Graphics* g = need(ip)) clipToPath(ip, *g, rule);
  return 0;
}

}  // namespace

// The four operators differ only in the fill rule and in filling versus clipping.
int op_fill(Interp& ip, int) { return fillWith(ip, FillRule::nonzero); }
int op_eofill(Interp& ip, int) { return fillWith(ip, FillRule::evenOdd); }
int op_clip(Interp& ip, int) { return clipWith(ip, FillRule::nonzero); }
int op_eoclip(Interp& ip, int) { return clipWith(ip, FillRule::evenOdd); }

int op_clippath(Interp& ip, int) {
  if (Graphics* g = need(ip)) clipOutlineToPath(ip, *g);
  return 0;
}

}  // namespace graphics
