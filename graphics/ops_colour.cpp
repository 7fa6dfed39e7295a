// The colour operators: gray, RGB and HSB colour, screens, transfer, the
// 8 × 8 pattern and patfill, and the gray-mode and interpolation settings
// that a black and white engine accepts and ignores.
#include <cmath>

#include "graphics/colour.h"
#include "graphics/colour_space.h"
#include "graphics/fill.h"
#include "graphics/halftone.h"
#include "graphics/operands.h"
#include "graphics/ops_colour.h"
#include "graphics/transfer.h"

namespace graphics {

using core::Error;
using core::Interp;
using core::Object;

namespace {

// Stores a colour and brings the gray pattern along when the gray changed.
void storeColour(Graphics& g, float gray, const Hsb& hsb) {
  // The comparison is made before gs.gray is overwritten, so the pattern is rebuilt only when the
  // gray really changes. Hue, saturation and brightness are always replaced.
  GState& gs = g.gs();
  const bool changed = gray != gs.gray;
  gs.gray = gray;
  gs.hue = hsb.h;
  gs.saturation = hsb.s;
  gs.brightness = hsb.b;
  if (changed) rebuildGrayPattern(g);
}

// The colour as a DeviceRGB colour (what currentcolor shows at level 2).
void recordRgb(GState& gs, const Rgb& c) {
  // A null space and pattern mark a device family with no space object of its own.
  gs.colourSpace = gs.colourPattern = core::makeNull();
  gs.colourFamily = uint8_t(ColourFamily::deviceRGB);
  gs.colourCount = 3;
  gs.colourValues[0] = c.r;
  gs.colourValues[1] = c.g;
  gs.colourValues[2] = c.b;
}

void setRgb(Graphics& g, double r, double gr, double b) {
  // Each component is clamped by quantise first, so the recorded RGB, the gray and the HSB all
  // come from the same values.
  const Rgb c{quantise(r), quantise(gr), quantise(b)};
  recordRgb(g.gs(), c);
  storeColour(g, grayOf(c), rgbToHsb(c));
}

int pushReals(Interp& ip, std::initializer_list<float> values) {
  if (ip.needOperandRoom(int(values.size())))
    for (float v : values) ip.ostack.push(ip.realObj(v));
  return 0;
}

}  // namespace

int op_setgray(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  GState& gs = g->gs();
  // The test goes through the transfer function, so a new gray that maps to the same level as the
  // old one leaves the gray pattern alone. The gray also becomes the brightness with hue and
  // saturation 0.
  const float gray = quantise(number(ip, 0));
  const uint16_t before = transferMapped(*g, gs.gray);
  gs.gray = gray;
  gs.hue = gs.saturation = 0.0f;
  gs.brightness = gray;
  gs.colourSpace = gs.colourPattern = core::makeNull();
  gs.colourFamily = uint8_t(ColourFamily::deviceGray);
  gs.colourCount = 1;
  gs.colourValues[0] = gray;
  if (transferMapped(*g, gray) != before) rebuildGrayPattern(*g);
  ip.ostack.pop();
  return 0;
}

int op_currentgray(Interp& ip, int) {
  Graphics* g = need(ip);
  return g ? pushReals(ip, {g->gs().gray}) : 0;
}

int op_setrgbcolor(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  setRgb(*g, number(ip, 2), number(ip, 1), number(ip, 0));
  ip.ostack.pop(3);
  return 0;
}

int op_currentrgbcolor(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  const GState& gs = g->gs();
  const Rgb c = hsbToRgb({gs.hue, gs.saturation, gs.brightness});
  return pushReals(ip, {c.r, c.g, c.b});
}

int op_sethsbcolor(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  Hsb c{quantise(number(ip, 2)), quantise(number(ip, 1)), quantise(number(ip, 0))};
  // The HSB is normalised before it is stored. Brightness 0 zeroes hue and saturation, and
  // saturation 0 zeroes hue. A hue of 0 with saturation present is stored as 1, so 0 0.5 0.8
  // sethsbcolor keeps hue 1.
  if (c.b == 0.0f) c.h = c.s = 0.0f;
  if (c.s == 0.0f)
    c.h = 0.0f;
  else if (c.h == 0.0f)
    c.h = 1.0f;
  recordRgb(g->gs(), hsbToRgb(c));
  storeColour(*g, grayOf(hsbToRgb(c)), c);
  ip.ostack.pop(3);
  return 0;
}

int op_currenthsbcolor(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  const GState& gs = g->gs();
  return pushReals(ip, {gs.hue, gs.saturation, gs.brightness});
}

int op_setscreen(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  const Object freq = ip.ostack.top(2), angle = ip.ostack.top(1), spot = ip.ostack.top(0);
  // A negative frequency is refused while the operands are still on the stack. After the pop they
  // come back only when setScreen fails with an error raised.
  if (freq.number() < 0.0) return ip.raise(Error::undefinedresult), 0;
  ip.ostack.pop(3);
  ProcRun run = setScreen(ip, *g, freq.number(), angle.number(), spot);
  if (!run.ok && ip.failed()) {
    // The operands come back for the error report.
    ip.ostack.push(freq);
    ip.ostack.push(angle);
    ip.ostack.push(spot);
  }
  return run.result;
}

int op_currentscreen(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g || !ip.needOperandRoom(3)) return 0;
  const GState& gs = g->gs();
  ip.ostack.push(ip.realObj(gs.screenFrequency));
  ip.ostack.push(ip.realObj(gs.screenAngle));
  ip.ostack.push(gs.spotFunction);
  return 0;
}

int op_settransfer(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  const Object proc = ip.ostack.top();
  if (!proc.executable()) return ip.raise(Error::typecheck), 0;
  ip.ostack.pop();
  ProcRun run = setTransfer(ip, *g, proc);
  if (!run.ok && ip.failed()) ip.ostack.push(proc);
  return run.result;
}

int op_currenttransfer(Interp& ip, int) {
  Graphics* g = need(ip);
  if (g && ip.needOperandRoom(1)) ip.ostack.push(g->gs().transferProc);
  return 0;
}

int op_setpattern(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  const Object s = ip.ostack.top();
  // The eight bytes are scaled to the device resolution. At 300 dpi sx = 2, giving a 64 × 16 cell;
  // at 400 dpi sx = 3, giving 96 × 24. At 72 dpi sx = 0, which the sx < 1 test rejects.
  if (s.length != 8) return ip.raise(Error::rangecheck), 0;
  if (!s.readable()) return ip.raise(Error::invalidaccess), 0;
  ColourState& c = g->colour;
  int sx, sy;
  if (c.xRes % 300 == 0 && c.yRes % 300 == 0)
    sx = c.xRes / 150, sy = c.yRes / 150;
  else if (c.xRes % 400 == 0 && c.yRes % 400 == 0)
    sx = 3 * c.xRes / 400, sy = 3 * c.yRes / 400;
  else
    sx = c.xRes / 100, sy = c.yRes / 100;
  const int width = 32 * sx, height = 8 * sy;
  if (width > kPatternMaxWidth || height > kPatternMaxHeight || sx < 1 || sy < 1) return ip.raise(Error::rangecheck), 0;
  const uint8_t* bytes = ip.mem.bytes(s.value, 8);
  // A CTM whose a is nearly zero, as after a quarter turn, swaps the rows and columns of the
  // source bytes.
  const bool rotated = std::fabs(g->gs().ctm.a) < 1e-7f;
  const int wordsPerRow = kPatternMaxWidth / 32;
  c.pattern.fill(0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // A cell holds four 8-pixel repeats across, so px wraps at 8. Bit 7 of a byte is column 0,
      // and a clear source bit becomes a set pattern bit, lowest bit first.
      const int px = (x / sx) % 8, py = y / sy;
      const int row = rotated ? px : py, column = rotated ? py : px;
      const bool set = (bytes[row] >> (7 - column)) & 1;
      if (!set) c.pattern[size_t(y * wordsPerRow + x / 32)] |= 1u << (x % 32);
    }
  }
  c.patternWidth = uint16_t(width);
  c.patternHeight = uint16_t(height);
  ip.ostack.pop();
  return 0;
}

int op_patfill(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  // From the bottom, the operands are the fill rule (0 for nonzero, 1 for even-odd), then two RGB
  // colours, v[0..2] and v[3..5].
  const int32_t rule = ip.ostack.top(6).type() == core::kIntType ? ip.ostack.top(6).integer() : -1;
  if (ip.ostack.top(6).type() != core::kIntType) return ip.raise(Error::typecheck), 0;
  if (rule < 0 || rule > 1) return ip.raise(Error::rangecheck), 0;
  double v[6];
  for (int i = 0; i < 6; ++i) v[i] = number(ip, 5 - i);
  // With no current point, the operands are dropped and nothing is painted.
  if (isNoPoint(g->gs().current.x)) {
    ip.ostack.pop(7);
    return 0;
  }
  ColourState& c = g->colour;
  const uint8_t previousMode = c.patternMode;
  const FillRule fillRule = rule == 0 ? FillRule::nonzero : FillRule::evenOdd;
  auto isWhite = [&] { return g->gs().gray >= 1.0f; };
  // A first colour that is not white is filled in mode 0 inside a gsave, so the path survives the
  // grestore. If the second colour's gray is the same, the path and current point are dropped;
  // otherwise the path is filled again in mode 1. A white first colour gives one fill in the
  // second colour, in mode 2 unless that is white too.
  setRgb(*g, v[0], v[1], v[2]);
  bool ok = true;
  if (!isWhite()) {
    const float first = g->gs().gray;
    c.patternMode = 0;
    ok = pushLevel(ip, *g, kPushedByGsave) && fillPath(ip, *g, fillRule);
    if (g->level > 0) grestore(*g);
    setRgb(*g, v[3], v[4], v[5]);
    if (ok && g->gs().gray == first) {
      freeLevelPath(*g, g->level);
      g->gs().current = {noPoint(), 0};
    } else if (ok) {
      c.patternMode = 1;
      ok = fillPath(ip, *g, fillRule);
    }
  } else {
    setRgb(*g, v[3], v[4], v[5]);
    c.patternMode = isWhite() ? 0 : 2;
    ok = fillPath(ip, *g, fillRule);
  }
  c.patternMode = previousMode;
  // The seven operands are popped only on success, after patternMode is restored either way.
  if (ok) ip.ostack.pop(7);
  return 0;
}

int op_setgraymode(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  g->gs().grayMode = 0;
  // Gray mode is always turned off, and the operand is replaced by false in place.
  ip.ostack.top() = ip.boolObj(false);
  return 0;
}

int op_currentgraymode(Interp& ip, int) {
  Graphics* g = need(ip);
  if (g && ip.needOperandRoom(1)) ip.ostack.push(ip.boolObj(g->gs().grayMode != 0));
  return 0;
}

int op_setinterpolation(Interp&, int) { return 0; }

int op_calibrategray(Interp& ip, int) {
  ip.ostack.pop(2);
  return 0;
}

}  // namespace graphics
