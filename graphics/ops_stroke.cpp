// stroke and strokepath.
#include "graphics/ops_stroke.h"

#include "graphics/operands.h"
#include "graphics/pattern.h"
#include "graphics/stroke.h"

namespace graphics {

int op_stroke(core::Interp& ip, int) {
  Graphics* g = need(ip);
  // An empty path strokes nothing and raises no error.
  if (!g || isNoPoint(g->gs().current.x)) return 0;  // nothing to paint
  // Order matters: the takePath hook may claim the path first, then pattern painting, and only
  // otherwise the ordinary stroke.
  if (g->takePath && g->takePath(ip, PathUse::stroke)) return 0;
  if (paintWithPattern(ip, *g, FillRule::nonzero, true)) return 0;
  strokePath(ip, *g);
  return 0;
}

int op_strokepath(core::Interp& ip, int) {
  if (Graphics* g = need(ip)) strokeToPath(ip, *g);
  return 0;
}

}  // namespace graphics
