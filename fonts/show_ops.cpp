// The show-family operators and setcachedevice / setcharwidth.
#include "core/names.h"
#include "fonts/font_ops.h"
#include "fonts/font_state.h"
#include "fonts/show.h"

namespace fonts {

using core::Error;
using core::Interp;

// Each operator reads its operands without popping them. runWalk pops them, and puts them back on
// failure.
int op_show(Interp& ip, int) {
  WalkRequest s;
  s.string = ip.ostack.top(0);
  return runWalk(ip, s);
}

int op_ashow(Interp& ip, int) {
  WalkRequest s;
  s.ashow = true;
  s.ax = ip.ostack.top(2).number();
  s.ay = ip.ostack.top(1).number();
  s.string = ip.ostack.top(0);
  s.operands = 3;
  return runWalk(ip, s);
}

int op_widthshow(Interp& ip, int) {
  WalkRequest s;
  s.widthshow = true;
  s.cx = ip.ostack.top(3).number();
  s.cy = ip.ostack.top(2).number();
  // Any integer is accepted here, and runWalk reduces it to a byte.
  s.code = ip.ostack.top(1).integer();
  s.string = ip.ostack.top(0);
  s.operands = 4;
  return runWalk(ip, s);
}

int op_awidthshow(Interp& ip, int) {
  WalkRequest s;
  s.widthshow = s.ashow = true;
  s.cx = ip.ostack.top(5).number();
  s.cy = ip.ostack.top(4).number();
  s.code = ip.ostack.top(3).integer();
  s.ax = ip.ostack.top(2).number();
  s.ay = ip.ostack.top(1).number();
  s.string = ip.ostack.top(0);
  s.operands = 6;
  return runWalk(ip, s);
}

int op_kshow(Interp& ip, int) {
  WalkRequest s;
  s.kshow = true;
  s.proc = ip.ostack.top(1);
  s.string = ip.ostack.top(0);
  s.operands = 2;
  return runWalk(ip, s);
}

int op_stringwidth(Interp& ip, int) {
  WalkRequest s;
  s.mode = ShowMode::width;
  s.string = ip.ostack.top(0);
  return runWalk(ip, s);
}

int op_charpath(Interp& ip, int) {
  WalkRequest s;
  s.mode = ShowMode::charpath;
  // Any nonzero value of the boolean asks for stroked paths to be collected as their outlines.
  s.strokeForm = ip.ostack.top(0).value != 0;
  s.string = ip.ostack.top(1);
  s.operands = 2;
  return runWalk(ip, s);
}

namespace {

// setcachedevice and setcharwidth are legal only inside BuildChar, once.
bool insideBuildChar(Interp& ip, const char* name) {
  FontState* f = fontStateOf(ip);
  // setupDone makes a second set-up call fail like a call outside BuildChar.
  if (f && f->build && f->build->viaBuildChar && !f->build->setupDone) return true;
  ip.ostack.push(core::nameObject(ip, name));
  ip.raise(Error::undefined);
  return false;
}

}  // namespace

int op_setcachedevice(Interp& ip, int) {
  // Keeps room for the name that insideBuildChar pushes on error.
  if (!ip.needOperandRoom(1)) return 0;
  if (!insideBuildChar(ip, "setcachedevice")) return 0;
  const double wx = ip.ostack.top(5).number(), wy = ip.ostack.top(4).number();
  const double box[4] = {ip.ostack.top(3).number(), ip.ostack.top(2).number(), ip.ostack.top(1).number(),
                         ip.ostack.top(0).number()};
  // The six operands are popped only after success, so they stay on the stack on error.
  if (!setCacheDeviceOp(ip, wx, wy, box)) return 0;
  ip.ostack.pop(6);
  return 0;
}

int op_setcharwidth(Interp& ip, int) {
  if (!ip.needOperandRoom(1)) return 0;
  if (!insideBuildChar(ip, "setcharwidth")) return 0;
  // The two widths are popped only when set-up succeeds.
  if (!setCharWidthOp(ip, ip.ostack.top(1).number(), ip.ostack.top(0).number())) return 0;
  ip.ostack.pop(2);
  return 0;
}

}  // namespace fonts
