// The text operators of language level 2: xshow, yshow, xyshow,
// glyphshow, selectfont, rootfont and setcachedevice2.
#include <bit>
#include <cstring>

#include "core/names.h"
#include "fonts/font_ops.h"
#include "fonts/font_state.h"
#include "fonts/font_util.h"
#include "fonts/show.h"
#include "graphics/gstate.h"

namespace fonts {

using core::Error;
using core::Interp;
using core::Object;

namespace {

// The numbers of an array or of an encoded number string (a binary
// token header 149, the representation, the count, then the numbers).
bool displacementNumbers(Interp& ip, const Object& o, std::vector<double>& out) {
  if (o.isArrayLike()) {
    for (uint32_t i = 0; i < o.length; ++i) {
      const Object e = elementAt(ip, o, i);
      if (!e.isNumber()) return ip.raise(Error::typecheck), false;
      out.push_back(e.number());
    }
    return true;
  }
  const uint8_t* s = ip.mem.bytes(o.value, o.length);
  if (o.length < 4 || s[0] != 149) return ip.raise(Error::typecheck), false;
  const int r = s[1];
  const bool little = r >= 128;
  const int rep = r & 127;
  const uint32_t count = little ? uint32_t(s[2] | s[3] << 8) : uint32_t(s[2] << 8 | s[3]);
  const uint32_t size = rep < 32 ? 4 : rep < 48 ? 2 : rep < 50 ? 4 : 0;
  if (size == 0 || 4 + uint64_t(count) * size > o.length) return ip.raise(Error::rangecheck), false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = s + 4 + i * size;
    uint32_t v = 0;
    for (uint32_t k = 0; k < size; ++k) v |= uint32_t(p[little ? k : size - 1 - k]) << (8 * k);
    if (rep < 32)
      out.push_back(double(int32_t(v)) / double(1u << rep));
    else if (rep < 48)
      out.push_back(double(int16_t(uint16_t(v))) / double(1u << (rep - 32)));
    else
      out.push_back(double(std::bit_cast<float>(v)));
  }
  return true;
}

int displacedShow(Interp& ip, int mode) {
  WalkRequest s;
  s.displace = mode;
  s.string = ip.ostack.top(1);
  s.operands = 2;
  if (!displacementNumbers(ip, ip.ostack.top(0), s.displacements)) return 0;
  return runWalk(ip, s);
}

}  // namespace

int op_xshow(Interp& ip, int) { return displacedShow(ip, 1); }
int op_yshow(Interp& ip, int) { return displacedShow(ip, 2); }
int op_xyshow(Interp& ip, int) { return displacedShow(ip, 3); }

// proc string cshow: proc gets each character's code and advance, with
// the font that draws it as the current font.
int op_cshow(Interp& ip, int) {
  graphics::Graphics* g = graphics::graphicsOf(ip);
  if (!g) return ip.raise(Error::undefined), 0;
  WalkRequest s;
  s.cshow = true;
  s.mode = ShowMode::width;
  s.proc = ip.ostack.top(1);
  s.string = ip.ostack.top(0);
  s.operands = 2;
  s.rootFont = g->gs().font;
  return runWalk(ip, s);
}

int op_glyphshow(Interp& ip, int) {
  WalkRequest s;
  s.byGlyph = true;
  s.glyph = ip.ostack.top(0);
  return runWalk(ip, s);
}

// key scale selectfont / key matrix selectfont: findfont, scalefont or
// makefont, setfont.
int op_selectfont(Interp& ip, int) {
  const Object key = ip.ostack.top(1), scale = ip.ostack.top(0);
  ip.ostack.pop(1);
  op_findfont(ip, 1);
  if (ip.failed()) {
    ip.ostack.pop(1);
    ip.ostack.push(key);
    ip.ostack.push(scale);
    return 0;
  }
  ip.ostack.push(scale);
  if (scale.isNumber())
    op_scalefont(ip, 2);
  else
    op_makefont(ip, 2);
  if (ip.failed()) return 0;
  return op_setfont(ip, 1);
}

int op_rootfont(Interp& ip, int) {
  graphics::Graphics* g = graphics::graphicsOf(ip);
  if (!g || !ip.needOperandRoom(1)) return 0;
  ip.ostack.push(g->gs().font);
  return 0;
}

// w0x w0y llx lly urx ury w1x w1y vx vy setcachedevice2: the writing mode 0
// metrics; the vertical ones are taken and not used.
int op_setcachedevice2(Interp& ip, int) {
  FontState* f = fontStateOf(ip);
  if (!f || !f->build || !f->build->viaBuildChar || f->build->setupDone) {
    if (!ip.needOperandRoom(1)) return 0;
    ip.ostack.push(core::nameObject(ip, "setcachedevice2"));
    return ip.raise(Error::undefined), 0;
  }
  ip.ostack.pop(4);
  return op_setcachedevice(ip, 6);
}

}  // namespace fonts
