// Debug operators: they print the node pool, the path and the clip region
// when debug mode is on and do nothing otherwise.
#include <cstdio>
#include <string>

#include "graphics/operands.h"
#include "graphics/ops.h"

namespace graphics {

using core::Interp;

namespace {

// Formats into a 160-byte buffer and writes only what was stored there: when snprintf reports a
// longer result, just the first 159 characters are written, so a long line is cut short. A zero or
// negative return writes nothing.
template <class... Args>
void print(Interp& ip, const char* format, Args... args) {
  char line[160];
  int n = std::snprintf(line, sizeof line, format, args...);
  if (n > 0) ip.write(std::string_view(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1));
}

// Yields the graphics record only when one exists and its debugMode is set. Every debug operator
// returns at once on null, so with debug off the operand stack and the output stay untouched.
Graphics* debugging(Interp& ip) {
  Graphics* g = graphicsOf(ip);
  return g && g->debugMode ? g : nullptr;
}

}  // namespace

int op_countnode(Interp& ip, int) {
  Graphics* g = debugging(ip);
  if (!g) return 0;
  NodePool& p = g->pool;
  int count = 0;
  // Walks the free list from its head and counts its nodes.
  for (uint32_t n = p.freeHead(); n != kNoNode; n = p.next(uint16_t(n))) {
    // A link past the pool, or more steps than the pool has nodes (which only a looping list can
    // give), is reported and ends the count rather than running forever.
    if (n >= p.size() || uint32_t(count) > p.size()) {
      print(ip, "Fatal error - illegal node entry - %d\n", int(n));
      return 0;
    }
    ++count;
  }
  // Nodes never handed out count as free too. For example, 5 on the list plus 100 unused prints
  // 105.
  count += int(p.unused());
  print(ip, "# of free nodes = %d,", count);
  print(ip, "  current_gs_level = %d\n", int(g->level));
  return 0;
}

// Edges exist only while a fill runs; between operators there are none.
int op_countedge(Interp&, int) { return 0; }

int op_dumppath(Interp& ip, int) {
  Graphics* g = debugging(ip);
  if (!g) return 0;
  NodePool& p = g->pool;
  const Matrix ctm = g->gs().ctm;
  // Points are kept in device space, so each is taken back through the inverse of the current
  // matrix before printing.
  traverse(*g, g->level, 0, 0.0f, [&](uint16_t sub) {
    int curvePoints = 0;
    uint32_t guard = 0;
    // The guard stops after as many steps as the pool has nodes, so a chain that loops still ends.
    for (uint16_t n = sub; n != kNoNode && guard < p.size(); n = p.next(n), ++guard) {
      Point d = p.point(n);
      Point u = inverseTransformPoint(ctm, d.x, d.y);
      switch (p.type(n)) {
        case kMoveto:
        case kImpliedMoveto: print(ip, " %f %f moveto\n", u.x, u.y); break;
        case kLineto: print(ip, " %f %f lineto\n", u.x, u.y); break;
        case kCurve:
          // Curve nodes come in threes. The first two print bare coordinates and the third adds
          // curveto: the count goes 1, 2, then 3 % 3 == 0.
          if (++curvePoints % 3)
            print(ip, " %f %f", u.x, u.y);
          else
            print(ip, " %f %f curveto\n", u.x, u.y);
          break;
        case kClose: ip.write(" closepath\n"); break;
        default: print(ip, " Unknow node_type=%d\n", int(p.type(n))); break;
      }
    }
    // Returning true lets traverse go on to the next subpath.
    return true;
  });
  return 0;
}

int op_dumpclip(Interp& ip, int) {
  Graphics* g = debugging(ip);
  if (!g) return 0;
  const GState& gs = g->gs();
  NodePool& p = g->pool;
  // Clip values are 16.16 fixed point, so 98304 prints as 1.5.
  auto px = [](int32_t v) { return double(v) / 65536.0; };
  ip.write("clipping information:\n bounding box:");
  print(ip, " (%f, %f),", px(gs.clipBox.xmin), px(gs.clipBox.ymin));
  print(ip, " (%f, %f)\n", px(gs.clipBox.xmax), px(gs.clipBox.ymax));
  print(ip, "   single_rect=%s", gs.singleRect ? "TRUE" : "FALSE");
  print(ip, "   inherit=%s", gs.inherit ? "TRUE" : "FALSE");
  ip.write("\n   clip trapezoids:\n");
  int number = 1;
  uint32_t guard = 0;
  // Trapezoids are numbered from 1, and each one's six values are printed as two triples.
  for (uint16_t n = gs.clipFirst; n != kNoNode && guard < p.size(); n = p.next(n), ++guard, ++number) {
    print(ip, "   %d) ", number);
    print(ip, "(%f, %f, %f), ", px(p.trapezoid(n, 0)), px(p.trapezoid(n, 1)), px(p.trapezoid(n, 2)));
    print(ip, "(%f, %f, %f)\n", px(p.trapezoid(n, 3)), px(p.trapezoid(n, 4)), px(p.trapezoid(n, 5)));
  }
  return 0;
}

}  // namespace graphics
