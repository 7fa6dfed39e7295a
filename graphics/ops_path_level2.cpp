// The path operators of language level 2: rectangles (rectfill,
// rectstroke, rectclip), arct, user paths (uappend, upath, ufill, ueofill,
// ustroke, ustrokepath, setbbox, ucache and the user path cache
// parameters). They are built from the Level 1 operators' handlers, so
// they paint and clip exactly as the same path drawn by hand would.
#include <array>
#include <cmath>
#include <vector>

#include "core/names.h"
#include "core/operator_table.h"
#include "core/packed.h"
#include "graphics/operands.h"
#include "graphics/ops.h"
#include "graphics/ops_level2.h"
#include "graphics/ops_stroke.h"
#include "graphics/procedure.h"

namespace graphics {

using core::Error;
using core::Interp;
using core::Object;

namespace {

Object element(const Interp& ip, const Object& array, uint32_t i) {
  if (array.type() == core::kPackedType)
    return core::decodePacked(ip, core::packedElementAddr(ip, array, i), array.level());
  return ip.mem.loadObject(array.value + 8 * i);
}

// Runs a handler on the given numbers; false when it raised an error.
bool call(Interp& ip, int (*handler)(Interp&, int), std::initializer_list<double> args) {
  if (!ip.needOperandRoom(int(args.size()))) return false;
  for (double a : args) ip.ostack.push(ip.realObj(float(a)));
  handler(ip, int(args.size()));
  return !ip.failed();
}

// The rectangles of a rect operator's operands (x y w h, or an array of
// quadruples); how many operands they take, or -1 with the error raised.
int readRects(Interp& ip, int at, std::vector<std::array<double, 4>>* rects) {
  if (ip.ostack.depth <= at) return ip.raise(Error::stackunderflow), -1;
  const Object top = ip.ostack.top(at);
  if (top.isArrayLike()) {
    if (!top.readable()) return ip.raise(Error::invalidaccess), -1;
    if (top.length % 4 != 0) return ip.raise(Error::rangecheck), -1;
    for (uint32_t i = 0; i < top.length; i += 4) {
      std::array<double, 4> r;
      for (uint32_t k = 0; k < 4; ++k) {
        const Object e = element(ip, top, i + k);
        if (!e.isNumber()) return ip.raise(Error::typecheck), -1;
        r[k] = e.number();
      }
      rects->push_back(r);
    }
    return 1;
  }
  if (top.type() == core::kStringType) return ip.raise(Error::typecheck), -1;  // encoded number strings
  if (ip.ostack.depth < at + 4) return ip.raise(Error::stackunderflow), -1;
  std::array<double, 4> r;
  for (int k = 0; k < 4; ++k) {
    const Object e = ip.ostack.top(at + 3 - k);
    if (!e.isNumber()) return ip.raise(Error::typecheck), -1;
    r[size_t(k)] = e.number();
  }
  rects->push_back(r);
  return 4;
}

// Appends the rectangles to the current path, each a closed subpath
// drawn counterclockwise from (x, y) as the language describes.
bool appendRects(Interp& ip, const std::vector<std::array<double, 4>>& rects) {
  for (const auto& r : rects) {
    if (!call(ip, op_moveto, {r[0], r[1]}) || !call(ip, op_rlineto, {r[2], 0}) || !call(ip, op_rlineto, {0, r[3]}) ||
        !call(ip, op_rlineto, {-r[2], 0}) || !call(ip, op_closepath, {}))
      return false;
  }
  return true;
}

// gsave, a new path made by build, the matrix (when not null) concatenated,
// the paint, grestore. The taken operands go only when all of it went well.
template <class Build>
void paintInGsave(Interp& ip, Build build, const Object& matrix, int (*paint)(Interp&, int), int taken) {
  const uint16_t depth = ip.ostack.depth;
  if (!call(ip, op_gsave, {})) return;
  bool ok = call(ip, op_newpath, {}) && build();
  if (ok && matrix.type() != core::kNullType) {
    ip.ostack.push(matrix);
    op_concat(ip, 1);
    ok = !ip.failed();
  }
  if (ok) {
    paint(ip, 0);
    ok = !ip.failed();
  }
  call(ip, op_grestore, {});
  if (ok && ip.ostack.depth == depth) ip.ostack.pop(taken);
}

int rectPaint(Interp& ip, int (*paint)(Interp&, int)) {
  Graphics* g = need(ip);
  if (!g) return 0;
  std::vector<std::array<double, 4>> rects;
  const int taken = readRects(ip, 0, &rects);
  if (taken < 0) return 0;
  paintInGsave(
      ip, [&] { return appendRects(ip, rects); }, core::makeNull(), paint, taken);
  return 0;
}

// Runs a user path: its operators are those of systemdict, whatever the
// dictionary stack holds.
bool appendUserPath(Interp& ip, const Object& path) {
  if (!path.isArrayLike()) return ip.raise(Error::typecheck), false;
  if (!path.readable()) return ip.raise(Error::invalidaccess), false;
  std::vector<double> operands;
  for (uint32_t i = 0; i < path.length; ++i) {
    const Object e = element(ip, path, i);
    if (e.isNumber()) {
      operands.push_back(e.number());
      continue;
    }
    if (e.type() != core::kNameType && e.type() != core::kOperatorType) return ip.raise(Error::typecheck), false;
    const std::string_view name =
        e.type() == core::kNameType
            ? core::nameText(ip, uint16_t(e.value))
            : (e.length < ip.operators->rows.size() ? ip.operators->rows[e.length].name : std::string_view{});
    struct Op {
      std::string_view name;
      int (*handler)(Interp&, int);
      size_t operands;
    };
    static const Op kOps[] = {{"moveto", op_moveto, 2},   {"rmoveto", op_rmoveto, 2}, {"lineto", op_lineto, 2},
                              {"rlineto", op_rlineto, 2}, {"curveto", op_curveto, 6}, {"rcurveto", op_rcurveto, 6},
                              {"arc", op_arc, 5},         {"arcn", op_arcn, 5},       {"closepath", op_closepath, 0},
                              {"setbbox", nullptr, 4},    {"ucache", nullptr, 0}};
    const Op* op = nullptr;
    for (const Op& o : kOps)
      if (o.name == name) op = &o;
    if (!op) return ip.raise(Error::typecheck), false;
    if (operands.size() != op->operands) return ip.raise(Error::typecheck), false;
    if (op->handler) {
      if (!ip.needOperandRoom(int(operands.size()))) return false;
      for (double v : operands) ip.ostack.push(ip.realObj(float(v)));
      op->handler(ip, int(operands.size()));
      if (ip.failed()) return false;
    }
    operands.clear();
  }
  if (!operands.empty()) return ip.raise(Error::typecheck), false;
  return true;
}

// gsave, a new path of the user path, a paint, grestore (ufill, ueofill,
// and ustroke with its optional matrix).
int userPathPaint(Interp& ip, int (*paint)(Interp&, int), bool matrixAllowed) {
  Graphics* g = need(ip);
  if (!g) return 0;
  int taken = 1;
  Object matrix = core::makeNull();
  if (matrixAllowed && ip.ostack.depth >= 2 && ip.ostack.top(0).isArrayLike() && ip.ostack.top(0).length == 6 &&
      ip.ostack.top(1).isArrayLike()) {
    matrix = ip.ostack.top(0);
    taken = 2;
  }
  const Object path = ip.ostack.top(taken - 1);
  paintInGsave(
      ip, [&] { return appendUserPath(ip, path); }, matrix, paint, taken);
  return 0;
}

}  // namespace

int op_rectfill(Interp& ip, int) { return rectPaint(ip, op_fill); }

int op_rectstroke(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  // An optional matrix on top: concatenated after the path is built.
  Object matrix = core::makeNull();
  int at = 0;
  if (ip.ostack.depth >= 2 && ip.ostack.top().isArrayLike() && ip.ostack.top().length == 6 &&
      (ip.ostack.top(1).isArrayLike() || ip.ostack.depth >= 5)) {
    matrix = ip.ostack.top();
    at = 1;
  }
  std::vector<std::array<double, 4>> rects;
  const int taken = readRects(ip, at, &rects);
  if (taken < 0) return 0;
  paintInGsave(
      ip, [&] { return appendRects(ip, rects); }, matrix, op_stroke, taken + at);
  return 0;
}

int op_rectclip(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  std::vector<std::array<double, 4>> rects;
  const int taken = readRects(ip, 0, &rects);
  if (taken < 0) return 0;
  const uint16_t depth = ip.ostack.depth;
  if (call(ip, op_newpath, {}) && appendRects(ip, rects) && (op_clip(ip, 0), !ip.failed()) &&
      call(ip, op_newpath, {}) && ip.ostack.depth == depth)
    ip.ostack.pop(taken);
  return 0;
}

int op_arct(Interp& ip, int) {
  const uint16_t depth = ip.ostack.depth;
  op_arcto(ip, 5);
  if (!ip.failed() && ip.ostack.depth == depth - 1) ip.ostack.pop(4);
  return 0;
}

int op_uappend(Interp& ip, int) {
  if (!need(ip)) return 0;
  const Object path = ip.ostack.top();
  const uint16_t depth = ip.ostack.depth;
  if (appendUserPath(ip, path) && ip.ostack.depth == depth) ip.ostack.pop();
  return 0;
}

int op_ufill(Interp& ip, int) { return userPathPaint(ip, op_fill, false); }
int op_ueofill(Interp& ip, int) { return userPathPaint(ip, op_eofill, false); }
int op_ustroke(Interp& ip, int) { return userPathPaint(ip, op_stroke, true); }

int op_ustrokepath(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  int taken = 1;
  Object matrix = core::makeNull();
  if (ip.ostack.depth >= 2 && ip.ostack.top(0).isArrayLike() && ip.ostack.top(0).length == 6 &&
      ip.ostack.top(1).isArrayLike()) {
    matrix = ip.ostack.top(0);
    taken = 2;
  }
  const Object path = ip.ostack.top(taken - 1);
  const uint16_t depth = ip.ostack.depth;
  // The stroke outline in the user space of the path: the CTM is put back
  // after the matrix changed it.
  const Matrix ctm = g->gs().ctm;
  bool ok = call(ip, op_newpath, {}) && appendUserPath(ip, path);
  if (ok && matrix.type() != core::kNullType) {
    ip.ostack.push(matrix);
    op_concat(ip, 1);
    ok = !ip.failed();
  }
  if (ok) {
    op_strokepath(ip, 0);
    ok = !ip.failed();
  }
  g->gs().ctm = ctm;
  if (ok && ip.ostack.depth == depth) ip.ostack.pop(taken);
  return 0;
}

int op_setbbox(Interp& ip, int) {
  if (number(ip, 3) > number(ip, 1) || number(ip, 2) > number(ip, 0)) return ip.raise(Error::rangecheck), 0;
  ip.ostack.pop(4);
  return 0;
}

int op_ucache(Interp&, int) { return 0; }

int op_ucachestatus(Interp& ip, int) {
  if (!ip.needOperandRoom(6)) return 0;
  ip.ostack.push(core::makeMark());
  for (int v : {0, 0, 0, 0, 0}) ip.ostack.push(ip.intObj(v));
  return 0;
}

int op_setucacheparams(Interp& ip, int) {
  // Everything down to the mark: there is no cache to size.
  for (int i = 0; i < ip.ostack.depth; ++i)
    if (ip.ostack.top(i).type() == core::kMarkType) {
      ip.ostack.pop(i + 1);
      return 0;
    }
  return ip.raise(Error::unmatchedmark), 0;
}

// upath: the current path as a user path (moveto, lineto, curveto and
// closepath in user space, after a setbbox of its bounding box).
int op_upath(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  ip.ostack.pop();  // the ucache flag: there is no cache
  const uint16_t base = ip.ostack.depth;
  if (!ip.needOperandRoom(1)) return 0;
  ip.ostack.push(core::makeMark());
  // pathbbox when there is a path; an empty path has none.
  if (!isNoPoint(g->gs().current.x)) {
    op_pathbbox(ip, 0);
    if (ip.failed()) return ip.ostack.depth = base, 0;
    // Each procedure leaves the operator's name (a literal, so that it is
    // not run here).
    auto proc = [&](std::string_view op) {
      const int name = core::internStatic(ip, op);
      return name < 0 ? core::makeNull() : core::makeName(uint16_t(name), false);
    };
    if (!ip.needOperandRoom(1)) return 0;
    ip.ostack.push(proc("setbbox"));
    // pathforall with procedures that leave the operands and the operator.
    Object procs[4];
    const char* names[4] = {"moveto", "lineto", "curveto", "closepath"};
    for (int i = 0; i < 4; ++i) {
      const core::Addr a = ip.mem.allocObject(8);
      if (!a) return ip.raise(Error::VMerror), 0;
      ip.mem.storeObject(a, proc(names[i]));
      procs[i] = core::makeArray(a, 1, ip.saveLevel, true);
    }
    if (!ip.needOperandRoom(4)) return 0;
    for (const Object& p : procs) ip.ostack.push(p);
    op_pathforall(ip, 4);
    if (ip.failed()) return 0;
  }
  // Everything above the mark becomes the array.
  int n = 0;
  while (ip.ostack.top(n).type() != core::kMarkType) ++n;
  const core::Addr a = n ? ip.mem.allocObject(uint32_t(8 * n)) : 0;
  if (n && !a) return ip.raise(Error::VMerror), 0;
  for (int i = 0; i < n; ++i) ip.mem.storeObject(a + 8 * uint32_t(i), ip.ostack.top(n - 1 - i));
  ip.ostack.pop(n + 1);
  ip.ostack.push(core::makeArray(a, uint16_t(n), ip.saveLevel, true));
  return 0;
}

}  // namespace graphics
