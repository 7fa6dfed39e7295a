// cachestatus, setcachelimit, setcacheparams, currentcacheparams.
#include "fonts/font_ops.h"
#include "fonts/font_state.h"

namespace fonts {

using core::Error;
using core::Interp;

namespace {

// Raises undefined and returns null when the interpreter has no font state; each operator stops on
// null.
FontState* state(Interp& ip) {
  FontState* f = fontStateOf(ip);
  if (!f) ip.raise(Error::undefined);
  return f;
}

bool checkLimit(Interp& ip, int32_t v) {
  // Negative or past kCacheLimitRange is a rangecheck; within that range but above
  // kCacheUpperBound, a limitcheck.
  if (v < 0 || uint32_t(v) > kCacheLimitRange) return ip.raise(Error::rangecheck), false;
  if (uint32_t(v) > kCacheUpperBound) return ip.raise(Error::limitcheck), false;
  return true;
}

}  // namespace

int op_cachestatus(Interp& ip, int) {
  FontState* f = state(ip);
  if (!f || !ip.needOperandRoom(7)) return 0;
  // Pushed in order: live bitmap bytes, area size, records used by both caches, total records,
  // glyph records used, total glyph records, byte limit.
  const int32_t values[7] = {int32_t(f->bsize), int32_t(f->area.size()), f->cacheFonts + f->scaledFonts,
                             kFontRecords,      f->glyphsUsed,           kGlyphRecordCount,
                             int32_t(f->blimit)};
  for (int32_t v : values) ip.ostack.push(ip.intObj(v));
  return 0;
}

int op_setcachelimit(Interp& ip, int) {
  FontState* f = state(ip);
  if (!f) return 0;
  const int32_t v = ip.ostack.top(0).integer();
  if (!checkLimit(ip, v)) return 0;
  f->blimit = uint32_t(v);
  // Popped only after the checks pass, so an error leaves the operand on the stack.
  ip.ostack.pop();
  return 0;
}

int op_setcacheparams(Interp& ip, int) {
  FontState* f = state(ip);
  if (!f) return 0;
  int mark = -1;
  // Counts down from the top, so mark ends as the number of operands above the nearest mark.
  for (int i = 0; i < ip.ostack.depth; ++i)
    if (ip.ostack.top(i).type() == core::kMarkType) {
      mark = i;
      break;
    }
  if (mark < 0) return ip.raise(Error::unmatchedmark), 0;
  // The top operand is the upper limit and the one below it the lower; any deeper operands are
  // accepted and discarded. Example: mark 200 1000 sets lower 200 and upper 1000 and pops three
  // objects.
  if (mark >= 1) {
    const core::Object upper = ip.ostack.top(0);
    if (upper.type() != core::kIntType) return ip.raise(Error::typecheck), 0;
    if (!checkLimit(ip, upper.integer())) return 0;
    if (mark >= 2 && ip.ostack.top(1).type() != core::kIntType) return ip.raise(Error::typecheck), 0;
    f->blimit = uint32_t(upper.integer());
    if (mark >= 2) f->lower = uint32_t(ip.ostack.top(1).integer());
  }
  ip.ostack.pop(mark + 1);
  return 0;
}

int op_currentcacheparams(Interp& ip, int) {
  FontState* f = state(ip);
  if (!f || !ip.needOperandRoom(3)) return 0;
  ip.ostack.push(core::makeMark(ip.saveLevel));
  ip.ostack.push(ip.intObj(int32_t(f->lower)));
  ip.ostack.push(ip.intObj(int32_t(f->blimit)));
  return 0;
}

}  // namespace fonts
