// Graphics state objects and forms of language level 2.
//
// gstate and currentgstate keep a copy of the graphics state in a slot of
// the graphics record and hand out a read-only dictionary naming the slot
// (its type is dicttype: the object types are the language core's).
// setgstate puts back the parameters of the copy: the matrix, the colour,
// the line parameters, flatness, the font, overprint and stroke
// adjustment, the current path and the clip (copied out of the node pool
// when the object was made); the device stays as it is.
//
// execform runs a form's PaintProc with its Matrix concatenated and
// clipped to its BBox, inside gsave and grestore. A form used a second time
// with the same matrix but for translation (and the same gray) is drawn
// once into a picture of its own, kept, and from then on placed through
// the clip instead of run again.
#include <algorithm>
#include <cmath>

#include "core/dict.h"
#include "graphics/fill.h"
#include "graphics/halftone.h"
#include "graphics/matrix.h"
#include "graphics/offscreen.h"
#include "graphics/operands.h"
#include "graphics/ops.h"
#include "graphics/ops_level2.h"
#include "graphics/procedure.h"

namespace graphics {

using core::Error;
using core::Interp;
using core::Object;

namespace {

// Graphics state objects one job may make, and path and clip nodes they
// may hold together.
constexpr size_t kMaxSavedStates = 4096;
constexpr size_t kMaxSavedNodes = size_t(1) << 22;

// The current path and clip, copied; false with limitcheck raised when the
// objects would hold too much.
bool captureOutline(Interp& ip, Graphics& g, SavedOutline* out, size_t replacing) {
  SavedOutline o;
  const NodePool& pool = g.pool;
  traverse(g, g.level, 0, 0.0f, [&](uint16_t sub) {
    uint32_t guard = 0;
    for (uint16_t n = sub; n != kNoNode && guard < pool.size(); n = pool.next(n), ++guard) {
      o.types.push_back(pool.type(n));
      o.points.push_back(pool.point(n));
    }
    return true;
  });
  uint32_t guard = 0;
  for (uint16_t n = g.gs().clipFirst; n != kNoNode && guard < pool.size(); n = pool.next(n), ++guard)
    o.clip.push_back({pool.trapezoid(n, 0), pool.trapezoid(n, 1), pool.trapezoid(n, 2), pool.trapezoid(n, 3),
                      pool.trapezoid(n, 4), pool.trapezoid(n, 5)});
  if (g.savedOutlineNodes - replacing + o.size() > kMaxSavedNodes) return ip.raise(Error::limitcheck), false;
  g.savedOutlineNodes = g.savedOutlineNodes - replacing + o.size();
  *out = std::move(o);
  return true;
}

// Makes a copied path and clip current; limitcheck when the node pool
// cannot hold them (the path is then empty, the clip the device's).
bool restoreOutline(Interp& ip, Graphics& g, const SavedOutline& o, const GState& s) {
  GState& gs = g.gs();
  NodePool& pool = g.pool;
  uint16_t first = kNoNode, last = kNoNode;
  bool ok = true;
  for (const auto& t : o.clip) {
    const uint16_t n = pool.alloc();
    if (n == kNoNode) {
      ok = false;
      break;
    }
    for (int i = 0; i < 6; ++i) pool.setTrapezoid(n, i, t[size_t(i)]);
    pool.setNext(n, kNoNode);
    if (last != kNoNode)
      pool.setNext(last, n);
    else
      first = n;
    last = n;
  }
  if (!ok) {
    pool.freeChain(first);
    initClip(ip, g);
    return ip.raise(Error::limitcheck), false;
  }
  if (!gs.inherit) pool.freeChain(gs.clipFirst);
  gs.clipFirst = first;
  gs.clipLast = last;
  gs.clipBox = s.clipBox;
  gs.singleRect = s.singleRect;
  gs.inherit = 0;
  freeLevelPath(g, g.level);
  gs.current = {noPoint(), 0};
  for (size_t i = 0; i < o.types.size() && ok; ++i) {
    switch (o.types[i]) {
      case kMoveto:
      case kImpliedMoveto: ok = appendMoveto(g, o.points[i]); break;
      case kLineto: ok = appendLineto(g, o.points[i]); break;
      case kClose: ok = appendClosepath(g); break;
      case kCurve:
        ok = i + 2 < o.types.size() && appendCurve(g, o.points[i], o.points[i + 1], o.points[i + 2]);
        i += 2;
        break;
      default: break;
    }
  }
  if (!ok) {
    freeLevelPath(g, g.level);
    gs.current = {noPoint(), 0};
    return ip.raise(Error::limitcheck), false;
  }
  return true;
}

// The slot a graphics state dictionary names, or -1 with typecheck raised.
int slotOf(Interp& ip, const Graphics& g, const Object& d) {
  const Object slot = d.type() == core::kDictType ? core::dictGet(ip, d, "GStateSlot") : core::makeNull();
  ip.error = Error::none;
  if (slot.type() != core::kIntType || slot.integer() < 0 || size_t(slot.integer()) >= g.savedStates.size())
    return ip.raise(Error::typecheck), -1;
  return slot.integer();
}

Object newStateObject(Interp& ip, Graphics& g) {
  if (g.savedStates.size() >= kMaxSavedStates) return ip.raise(Error::limitcheck), core::makeNull();
  Object d = core::makeDict(ip, 1);
  if (d.type() != core::kDictType) return core::makeNull();
  if (!core::dictPut(ip, d, "GStateSlot", ip.intObj(int32_t(g.savedStates.size())))) return core::makeNull();
  SavedOutline outline;
  if (!captureOutline(ip, g, &outline, 0)) return core::makeNull();
  g.savedStates.push_back(g.gs());
  g.savedOutlines.push_back(std::move(outline));
  core::setDictAccess(ip, d, core::kReadOnly);
  return d;
}

// Forms kept at once, and the pixels of one form's picture at most.
constexpr size_t kMaxCachedForms = 16;
constexpr int64_t kMaxFormPixels = int64_t(1) << 24;

bool call(Interp& ip, int (*handler)(Interp&, int), std::initializer_list<double> args) {
  if (!ip.needOperandRoom(int(args.size()))) return false;
  for (double a : args) ip.ostack.push(ip.realObj(float(a)));
  handler(ip, int(args.size()));
  return !ip.failed();
}

}  // namespace

int op_gstate(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g || !ip.needOperandRoom(1)) return 0;
  const Object d = newStateObject(ip, *g);
  if (d.type() == core::kDictType) ip.ostack.push(d);
  return 0;
}

int op_currentgstate(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  const int slot = slotOf(ip, *g, ip.ostack.top());
  if (slot < 0) return 0;
  if (!ip.ostack.top().writable() && core::dictAccess(ip, ip.ostack.top()) != core::kReadOnly)
    return ip.raise(Error::invalidaccess), 0;
  if (!captureOutline(ip, *g, &g->savedOutlines[size_t(slot)], g->savedOutlines[size_t(slot)].size())) return 0;
  g->savedStates[size_t(slot)] = g->gs();
  return 0;
}

int op_setgstate(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  const int slot = slotOf(ip, *g, ip.ostack.top());
  if (slot < 0) return 0;
  const GState& s = g->savedStates[size_t(slot)];
  GState& gs = g->gs();
  gs.ctm = s.ctm;
  gs.lineWidth = s.lineWidth;
  gs.lineCap = s.lineCap;
  gs.lineJoin = s.lineJoin;
  gs.miterLimit = s.miterLimit;
  gs.dashCount = s.dashCount;
  gs.dashes = s.dashes;
  gs.dashArray = s.dashArray;
  gs.dashOffset = s.dashOffset;
  gs.dashStartIndex = s.dashStartIndex;
  gs.dashConsumed = s.dashConsumed;
  gs.dashOn = s.dashOn;
  gs.flatness = s.flatness;
  gs.font = s.font;
  gs.overprint = s.overprint;
  gs.strokeAdjust = s.strokeAdjust;
  gs.colourSpace = s.colourSpace;
  gs.colourFamily = s.colourFamily;
  gs.colourCount = s.colourCount;
  gs.colourValues = s.colourValues;
  gs.colourPattern = s.colourPattern;
  gs.hue = s.hue;
  gs.saturation = s.saturation;
  gs.brightness = s.brightness;
  if (gs.gray != s.gray) {
    gs.gray = s.gray;
    rebuildGrayPattern(*g);
  }
  ip.ostack.pop();
  restoreOutline(ip, *g, g->savedOutlines[size_t(slot)], s);
  return 0;
}

int op_execform(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  const Object form = ip.ostack.top();
  if (!form.readable()) return ip.raise(Error::invalidaccess), 0;
  const Object type = core::dictGet(ip, form, "FormType"), bbox = core::dictGet(ip, form, "BBox");
  const Object matrix = core::dictGet(ip, form, "Matrix"), paint = core::dictGet(ip, form, "PaintProc");
  ip.error = Error::none;
  if (type.type() == core::kNullType || bbox.type() == core::kNullType || matrix.type() == core::kNullType ||
      paint.type() == core::kNullType)
    return ip.raise(Error::undefined), 0;
  if (type.type() != core::kIntType || !bbox.isArrayLike() || !(paint.isArrayLike() && paint.execBit()))
    return ip.raise(Error::typecheck), 0;
  if (type.integer() != 1 || bbox.length != 4) return ip.raise(Error::rangecheck), 0;
  Matrix m;
  if (!readMatrix(ip, matrix, &m)) return 0;
  double box[4];
  for (uint32_t i = 0; i < 4; ++i) {
    const Object e = ip.mem.loadObject(bbox.value + 8 * i);
    if (bbox.type() != core::kArrayType || !e.isNumber()) return ip.raise(Error::typecheck), 0;
    box[i] = e.number();
  }
  ip.ostack.pop();

  // The cache: the form's device bounds under its matrix.
  const GState& gs = g->gs();
  const Matrix device = multiply(m, gs.ctm);
  double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
  for (double px : {box[0], box[2]})
    for (double py : {box[1], box[3]}) {
      const Point p = transformPoint(device, px, py);
      lx = std::min<double>(lx, p.x), hx = std::max<double>(hx, p.x);
      ly = std::min<double>(ly, p.y), hy = std::max<double>(hy, p.y);
    }
  // The clip to the BBox takes the pixels its edges touch: one more each way.
  const double width = std::ceil(hx) - std::floor(lx) + 1, height = std::ceil(hy) - std::floor(ly) + 1;
  CachedForm* cached = nullptr;
  if (width > 0 && height > 0 && width * height <= double(kMaxFormPixels) && std::fabs(lx) < 1e6 &&
      std::fabs(ly) < 1e6) {
    for (CachedForm& c : g->formCache)
      if (c.form == form.value && c.paintProc == paint.value && c.a == device.a && c.b == device.b && c.c == device.c &&
          c.d == device.d && c.gray == gs.gray)
        cached = &c;
    if (!cached) {
      if (g->formCache.size() >= kMaxCachedForms) g->formCache.erase(g->formCache.begin());
      g->formCache.push_back({form.value,
                              paint.value,
                              device.a,
                              device.b,
                              device.c,
                              device.d,
                              gs.gray,
                              device.tx,
                              device.ty,
                              0,
                              0,
                              false,
                              {}});
    } else if (!cached->drawn) {
      // The second use: drawn into the picture, then placed.
      const int32_t x = int32_t(std::floor(lx)), y = int32_t(std::floor(ly));
      const auto draw = [&](int* r) {
        bool ok = call(ip, op_newpath, {}) && call(ip, op_moveto, {box[0], box[1]}) &&
                  call(ip, op_lineto, {box[2], box[1]}) && call(ip, op_lineto, {box[2], box[3]}) &&
                  call(ip, op_lineto, {box[0], box[3]}) && call(ip, op_closepath, {}) &&
                  clipToPath(ip, *g, FillRule::nonzero) && call(ip, op_newpath, {});
        if (!ok || !ip.needOperandRoom(1)) return false;
        ip.ostack.push(form);
        const ProcRun run = runProcedure(ip, paint);
        *r = run.result;
        return run.ok;
      };
      int result = 0;
      Picture picture;
      if (!drawPicture(ip, *g, device, x, y, int32_t(width), int32_t(height), draw, &picture, &result, false)) {
        std::erase_if(g->formCache, [&](const CachedForm& c) { return c.form == form.value; });
        return result;
      }
      // The vector may have moved while the PaintProc ran.
      for (CachedForm& c : g->formCache)
        if (c.form == form.value && c.paintProc == paint.value && c.a == device.a && c.b == device.b &&
            c.c == device.c && c.d == device.d && c.gray == g->gs().gray) {
          c.drawn = true;
          c.picture = std::move(picture);
          c.tx = device.tx, c.ty = device.ty, c.x = x, c.y = y;
          placePicture(*g, c.picture, x, y);
          return 0;
        }
      return 0;
    }
    if (cached && cached->drawn) {
      const int32_t dx = int32_t(std::lround(double(device.tx) - cached->tx));
      const int32_t dy = int32_t(std::lround(double(device.ty) - cached->ty));
      placePicture(*g, cached->picture, cached->x + dx, cached->y + dy);
      return 0;
    }
  }
  if (!call(ip, op_gsave, {})) return 0;
  ip.ostack.push(matrix);
  op_concat(ip, 1);
  bool ok = !ip.failed() && call(ip, op_newpath, {}) && call(ip, op_moveto, {box[0], box[1]}) &&
            call(ip, op_lineto, {box[2], box[1]}) && call(ip, op_lineto, {box[2], box[3]}) &&
            call(ip, op_lineto, {box[0], box[3]}) && call(ip, op_closepath, {}) &&
            clipToPath(ip, *g, FillRule::nonzero) && call(ip, op_newpath, {});
  int result = 0;
  if (ok && ip.needOperandRoom(1)) {
    ip.ostack.push(form);
    const ProcRun run = runProcedure(ip, paint);
    result = run.result;
    ok = run.ok;
  }
  // The form's graphics state goes, whatever happened inside it.
  const Error failed = ip.error;
  ip.error = Error::none;
  op_grestore(ip, 0);
  if (failed != Error::none) ip.raise(failed);
  return ok ? 0 : result;
}

}  // namespace graphics
