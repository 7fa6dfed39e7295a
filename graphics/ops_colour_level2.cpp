// The colour operators of language level 2: colour spaces and colours in
// them, CMYK, overprint, black generation, undercolour removal, colour
// transfer and colour rendering (kept for their current forms: the gray a
// colour becomes follows the rule of colour_space.h), stroke adjustment.
#include <algorithm>

#include "core/dict.h"
#include "core/names.h"
#include "graphics/colour.h"
#include "graphics/colour_space.h"
#include "graphics/halftone.h"
#include "graphics/image_source.h"
#include "graphics/operands.h"
#include "graphics/ops_colour.h"
#include "graphics/ops_level2.h"

namespace graphics {

using core::Error;
using core::Interp;
using core::Object;

namespace {

// A null space object means one of the device families. The space is then named after its family,
// and it stays null if interning the name fails.
ColourSpace currentSpace(Interp& ip, const GState& gs) {
  ColourSpace cs;
  cs.family = ColourFamily(gs.colourFamily);
  cs.components = gs.colourCount;
  cs.object = gs.colourSpace;
  if (cs.object.type() == core::kNullType) {
    // The device families set by setgray, setrgbcolor and setcmykcolor.
    const int name = core::internStatic(ip, familyName(cs.family));
    if (name >= 0) cs.object = core::makeName(uint16_t(name), false);
  }
  return cs;
}

// The colour as RGB (what currentrgbcolor and currenthsbcolor show).
Rgb rgbOf(const GState& gs) {
  // CMYK becomes RGB as 1 − min(1, component + k), so c 0.3 with k 0.5 gives red 0.2. Every other
  // family falls back to the stored gray.
  const auto& v = gs.colourValues;
  switch (ColourFamily(gs.colourFamily)) {
    case ColourFamily::deviceRGB: return {v[0], v[1], v[2]};
    case ColourFamily::deviceCMYK:
      return {1.0f - std::min(1.0f, v[0] + v[3]), 1.0f - std::min(1.0f, v[1] + v[3]),
              1.0f - std::min(1.0f, v[2] + v[3])};
    default: return {gs.gray, gs.gray, gs.gray};
  }
}

// Makes the colour current: its gray and the gray pattern.
void storeGray(Graphics& g, float gray) {
  // HSB is recomputed from the stored family and values on every call, so those must be stored
  // first, as applyColour does. The gray pattern is rebuilt only when the gray changes.
  GState& gs = g.gs();
  const Hsb hsb = rgbToHsb(rgbOf(gs));
  gs.hue = hsb.h;
  gs.saturation = hsb.s;
  gs.brightness = hsb.b;
  if (gray != gs.gray) {
    gs.gray = gray;
    rebuildGrayPattern(g);
  }
}

// Sets the colour values of the current space and its gray. On an error
// in a procedure of the space the colour stays as it was.
int applyColour(Interp& ip, Graphics& g, const ColourSpace& cs, const ColourValues& values, const Object& pattern) {
  // Nothing in the graphics state is touched until the gray is known, so a failing procedure of
  // the space returns its result with the old colour intact. A PaintType 2 pattern is grayed
  // through its underlying space. Any other pattern dictionary paints as quantise(0.5), and a
  // non-dictionary pattern as white.
  float gray = 0.0f;
  int result = 0;
  if (cs.family == ColourFamily::pattern) {
    // A coloured pattern (PaintType 1) paints as a middle gray; an
    // uncoloured one in the gray of its colour in the underlying space.
    const Object paintType =
        pattern.type() == core::kDictType ? core::dictGet(ip, pattern, "PaintType") : core::makeNull();
    if (paintType.type() == core::kIntType && paintType.integer() == 2) {
      if (!colourToGray(ip, cs, values.data(), &gray, &result)) return result;
    } else {
      gray = pattern.type() == core::kDictType ? quantise(0.5) : 1.0f;
    }
  } else if (!colourToGray(ip, cs, values.data(), &gray, &result)) {
    return result;
  }
  GState& gs = g.gs();
  gs.colourSpace = cs.object;
  gs.colourFamily = uint8_t(cs.family);
  gs.colourCount = uint8_t(cs.components);
  gs.colourValues = values;
  gs.colourPattern = pattern;
  storeGray(g, gray);
  return 0;
}

int pushReals(Interp& ip, std::initializer_list<float> values) {
  if (ip.needOperandRoom(int(values.size())))
    for (float v : values) ip.ostack.push(ip.realObj(v));
  return 0;
}

// The four components of the current colour in CMYK, with black
// generation taking the least of c, m and y and undercolour removal all
// of it.
std::array<float, 4> cmykOf(const GState& gs) {
  // Gray maps straight to black, so gray 0.25 gives 0 0 0 0.75. RGB 0.2 0.5 0.9 gives c, m, y of
  // 0.8, 0.5, 0.1 and k of 0.1 (the least of them). After removal that is 0.7 0.4 0 0.1.
  if (ColourFamily(gs.colourFamily) == ColourFamily::deviceCMYK)
    return {gs.colourValues[0], gs.colourValues[1], gs.colourValues[2], gs.colourValues[3]};
  if (ColourFamily(gs.colourFamily) == ColourFamily::deviceGray) return {0, 0, 0, 1.0f - gs.gray};
  const Rgb rgb = rgbOf(gs);
  const float c = 1.0f - rgb.r, m = 1.0f - rgb.g, y = 1.0f - rgb.b;
  const float k = std::min({c, m, y});
  return {c - k, m - k, y - k, k};
}

// The setters of a procedure kept in the graphics state.
int setProcedure(Interp& ip, Object GState::*field) {
  Graphics* g = need(ip);
  if (!g) return 0;
  const Object proc = ip.ostack.top();
  if (!proc.isArrayLike() || !proc.execBit()) return ip.raise(Error::typecheck), 0;
  g->gs().*field = proc;
  ip.ostack.pop();
  return 0;
}

int currentProcedure(Interp& ip, Object GState::*field) {
  Graphics* g = need(ip);
  if (!g || !ip.needOperandRoom(1)) return 0;
  Object o = g->gs().*field;
  // An unset procedure shows as an empty executable array.
  if (o.type() == core::kNullType) o = core::makeArray(0, 0, ip.saveLevel, true);
  ip.ostack.push(o);
  return 0;
}

}  // namespace

// The space starts at its initial colour. The operand is popped only when that colour was applied
// with no error and a zero result.
int op_setcolorspace(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  ColourSpace cs;
  if (!parseColourSpace(ip, ip.ostack.top(), &cs)) return 0;
  ColourValues values;
  initialColour(ip, cs, &values);
  const int r = applyColour(ip, *g, cs, values, core::makeNull());
  if (!ip.failed() && r == 0) ip.ostack.pop();
  return r;
}

int op_currentcolorspace(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g || !ip.needOperandRoom(1)) return 0;
  const ColourSpace cs = currentSpace(ip, g->gs());
  Object space = cs.object;
  // A bare family name is returned wrapped in a new one-element array, taking one 8-byte object
  // slot.
  if (space.type() == core::kNameType) {
    const core::Addr a = ip.mem.allocObject(8);
    if (!a) return ip.raise(Error::VMerror), 0;
    ip.mem.storeObject(a, space);
    space = core::makeArray(a, 1, ip.saveLevel);
  }
  ip.ostack.push(space);
  return 0;
}

// A plain space takes n numbers. A pattern space takes the pattern (a dictionary or null) on top,
// with n numbers beneath it only for an uncoloured PaintType 2 pattern, which needs n of at least
// 1.
int op_setcolor(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  const ColourSpace cs = currentSpace(ip, g->gs());
  const int n = cs.components;
  Object pattern = core::makeNull();
  int taken = n;
  if (cs.family == ColourFamily::pattern) {
    if (ip.ostack.depth < 1) return ip.raise(Error::stackunderflow), 0;
    pattern = ip.ostack.top();
    if (pattern.type() != core::kDictType && pattern.type() != core::kNullType) return ip.raise(Error::typecheck), 0;
    const Object paintType =
        pattern.type() == core::kDictType ? core::dictGet(ip, pattern, "PaintType") : core::makeNull();
    const bool uncoloured = paintType.type() == core::kIntType && paintType.integer() == 2;
    taken = uncoloured ? n + 1 : 1;
    if (uncoloured && n == 0) return ip.raise(Error::rangecheck), 0;
  }
  if (ip.ostack.depth < taken) return ip.raise(Error::stackunderflow), 0;
  ColourValues values{};
  const int numbers = cs.family == ColourFamily::pattern ? taken - 1 : n;
  const int first = cs.family == ColourFamily::pattern ? 1 : 0;
  // Values are read from deepest to topmost, skipping the pattern. In DeviceRGB, values[0] is
  // top(2); with an uncoloured pattern over one component, values[0] is top(1).
  for (int i = 0; i < numbers; ++i) {
    const Object o = ip.ostack.top(first + numbers - 1 - i);
    if (!o.isNumber()) return ip.raise(Error::typecheck), 0;
    values[size_t(i)] = float(o.number());
  }
  // Device components are clamped to 0..1 as the Level 1 operators do.
  if (cs.family == ColourFamily::deviceGray || cs.family == ColourFamily::deviceRGB ||
      cs.family == ColourFamily::deviceCMYK)
    for (int i = 0; i < n; ++i) values[size_t(i)] = quantise(values[size_t(i)]);
  const int r = applyColour(ip, *g, cs, values, pattern);
  if (!ip.failed() && r == 0) ip.ostack.pop(taken);
  return r;
}

int op_currentcolor(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  const GState& gs = g->gs();
  const bool pattern = ColourFamily(gs.colourFamily) == ColourFamily::pattern;
  // Component values are shown only for a plain space or an uncoloured pattern dictionary. A
  // pattern space then pushes the pattern itself last, on top.
  const int n = pattern ? (gs.colourPattern.type() == core::kDictType &&
                                   core::dictGet(ip, gs.colourPattern, "PaintType").type() == core::kIntType &&
                                   core::dictGet(ip, gs.colourPattern, "PaintType").integer() == 2
                               ? gs.colourCount
                               : 0)
                        : gs.colourCount;
  if (!ip.needOperandRoom(n + (pattern ? 1 : 0))) return 0;
  for (int i = 0; i < n; ++i) ip.ostack.push(ip.realObj(gs.colourValues[size_t(i)]));
  if (pattern) ip.ostack.push(gs.colourPattern);
  return 0;
}

int op_setcmykcolor(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  ColourSpace cs;
  cs.family = ColourFamily::deviceCMYK;
  cs.components = 4;
  ColourValues values{};
  // Operands are stored in stack order, c deepest, each clamped by quantise.
  for (int i = 0; i < 4; ++i) values[size_t(i)] = quantise(number(ip, 3 - i));
  const int r = applyColour(ip, *g, cs, values, core::makeNull());
  if (!ip.failed() && r == 0) ip.ostack.pop(4);
  return r;
}

int op_currentcmykcolor(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  const auto c = cmykOf(g->gs());
  return pushReals(ip, {c[0], c[1], c[2], c[3]});
}

int op_setoverprint(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  // Stores whether the operand's value field is nonzero.
  g->gs().overprint = ip.ostack.top().value != 0;
  ip.ostack.pop();
  return 0;
}

int op_currentoverprint(Interp& ip, int) {
  Graphics* g = need(ip);
  if (g && ip.needOperandRoom(1)) ip.ostack.push(ip.boolObj(g->gs().overprint));
  return 0;
}

int op_setstrokeadjust(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  g->gs().strokeAdjust = ip.ostack.top().value != 0;
  ip.ostack.pop();
  return 0;
}

int op_currentstrokeadjust(Interp& ip, int) {
  Graphics* g = need(ip);
  if (g && ip.needOperandRoom(1)) ip.ostack.push(ip.boolObj(g->gs().strokeAdjust));
  return 0;
}

int op_setblackgeneration(Interp& ip, int) { return setProcedure(ip, &GState::blackGeneration); }
int op_currentblackgeneration(Interp& ip, int) { return currentProcedure(ip, &GState::blackGeneration); }
int op_setundercolorremoval(Interp& ip, int) { return setProcedure(ip, &GState::undercolorRemoval); }
int op_currentundercolorremoval(Interp& ip, int) { return currentProcedure(ip, &GState::undercolorRemoval); }

// All four procedures are checked before anything is allocated. They are then copied in stack
// order into a new 4-element array, red's procedure first. The gray procedure alone is handed on
// to op_settransfer, which runs its own check and error recovery.
int op_setcolortransfer(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  for (int i = 0; i < 4; ++i) {
    const Object p = ip.ostack.top(i);
    if (!p.isArrayLike() || !p.execBit()) return ip.raise(Error::typecheck), 0;
  }
  const core::Addr a = ip.mem.allocObject(32);
  if (!a) return ip.raise(Error::VMerror), 0;
  for (int i = 0; i < 4; ++i) ip.mem.storeObject(a + 8 * uint32_t(i), ip.ostack.top(3 - i));
  g->gs().colourTransfer = core::makeArray(a, 4, ip.saveLevel);
  // The gray component is the transfer function of the one-bit page:
  // settransfer takes it from the top.
  const Object grayProc = ip.ostack.top();
  ip.ostack.pop(4);
  ip.ostack.push(grayProc);
  return op_settransfer(ip, 1);
}

int op_currentcolortransfer(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g || !ip.needOperandRoom(4)) return 0;
  const GState& gs = g->gs();
  // The three colour procedures come from the stored array when it holds four; otherwise each is
  // the gray transfer. The gray one always comes from transferProc, so it follows a later
  // settransfer.
  if (gs.colourTransfer.type() == core::kArrayType && gs.colourTransfer.length == 4) {
    for (uint32_t i = 0; i < 3; ++i) ip.ostack.push(ip.mem.loadObject(gs.colourTransfer.value + 8 * i));
  } else {
    for (int i = 0; i < 3; ++i) ip.ostack.push(gs.transferProc);
  }
  ip.ostack.push(gs.transferProc);
  return 0;
}

int op_setcolorrendering(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  if (ip.ostack.top().type() != core::kDictType) return ip.raise(Error::typecheck), 0;
  g->gs().colourRendering = ip.ostack.top();
  ip.ostack.pop();
  return 0;
}

int op_currentcolorrendering(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g || !ip.needOperandRoom(1)) return 0;
  Object d = g->gs().colourRendering;
  // When no dictionary is set, a minimal one with ColorRenderingType 1 is built once and kept in
  // the graphics state, so later calls return the same dictionary.
  if (d.type() != core::kDictType) {
    d = core::makeDict(ip, 2);
    if (d.type() != core::kDictType) return 0;
    core::dictPut(ip, d, "ColorRenderingType", ip.intObj(1));
    g->gs().colourRendering = d;
  }
  ip.ostack.push(d);
  return 0;
}

}  // namespace graphics

namespace graphics {

namespace {

// The screen a halftone dictionary gives the one-bit page: its own for
// type 1 and the threshold-array types (3, 6, 10, 16), its Gray (or
// Default) component's for the types of several colorants. False with
// typecheck or rangecheck raised for a bad dictionary.
bool halftoneScreen(Interp& ip, const Object& d, int depth, Object* screen) {
  *screen = core::makeNull();
  // Nesting is cut off past two levels of component dictionaries. A missing HalftoneType is a
  // rangecheck, and a non-integer one is a typecheck.
  if (depth > 2) return ip.raise(Error::rangecheck), false;
  const Object type = core::dictGet(ip, d, "HalftoneType");
  if (type.type() != core::kIntType)
    return ip.raise(type.type() == core::kNullType ? Error::rangecheck : Error::typecheck), false;
  switch (type.integer()) {
    case 1: {
      const Object f = core::dictGet(ip, d, "Frequency"), a = core::dictGet(ip, d, "Angle");
      const Object spot = core::dictGet(ip, d, "SpotFunction");
      if (!f.isNumber() || !a.isNumber()) return ip.raise(Error::typecheck), false;
      // The spot function may be an executable array or a name; op_sethalftone replaces a name
      // later.
      if (!(spot.isArrayLike() && spot.execBit()) && spot.type() != core::kNameType)
        return ip.raise(Error::typecheck), false;
      *screen = d;
      return true;
    }
    // The first Gray, Default or Black subdictionary decides. Without one, type 5 is a rangecheck,
    // while types 2 and 4 succeed with a null screen. sethalftone then sets no screen but still
    // records the dictionary.
    case 2:
    case 4:
    case 5: {
      for (const char* key : {"Gray", "Default", "Black"}) {
        const Object c = core::dictGet(ip, d, key);
        if (c.type() == core::kDictType) return halftoneScreen(ip, c, depth + 1, screen);
      }
      return type.integer() == 5 ? (ip.raise(Error::rangecheck), false) : true;
    }
    case 3:
    case 6:
    case 10:
    case 16: {
      const Object w = core::dictGet(ip, d, "Width"), h = core::dictGet(ip, d, "Height");
      // Only type 6 must carry Width. For every type here, a Width or Height that is present must
      // be an integer of at least 1.
      if (type.integer() != 3 && type.integer() != 16 && w.type() == core::kNullType && type.integer() != 10)
        return ip.raise(Error::rangecheck), false;
      if (w.type() != core::kNullType && (w.type() != core::kIntType || w.integer() < 1))
        return ip.raise(Error::rangecheck), false;
      if (h.type() != core::kNullType && (h.type() != core::kIntType || h.integer() < 1))
        return ip.raise(Error::rangecheck), false;
      *screen = d;
      return true;
    }
    default: return ip.raise(Error::rangecheck), false;
  }
}

// The first count bytes of a threshold string or file; rangecheck when
// there are fewer.
bool thresholdBytes(Interp& ip, const Object& source, size_t count, std::vector<uint8_t>* out) {
  // Only the first count bytes of a longer string are taken. A file is read in chunks of at most
  // 65536 bytes until count bytes arrive or the reader yields nothing. An error from reading wins
  // over the short-data rangecheck.
  out->clear();
  if (source.type() == core::kStringType) {
    if (source.length < count || !ip.mem.valid(source.value, source.length)) return ip.raise(Error::rangecheck), false;
    const uint8_t* b = ip.mem.bytes(source.value, source.length);
    out->assign(b, b + count);
    return true;
  }
  if (source.type() != core::kFileType) return ip.raise(Error::typecheck), false;
  SampleReader reader(ip, source, 8);
  out->resize(count);
  size_t have = 0;
  while (have < count) {
    const uint32_t n = reader.nextBytes(out->data() + have, uint32_t(std::min<size_t>(count - have, 65536)));
    if (n == 0) break;
    have += n;
  }
  if (ip.failed()) return false;
  if (have < count) return ip.raise(Error::rangecheck), false;
  return true;
}

// The error the lookup raised is cleared, so a missing or non-integer entry reads as 0 and the
// callers' range tests reject it.
int intKey(Interp& ip, const Object& d, const char* key) {
  const Object o = core::dictGet(ip, d, key);
  ip.error = Error::none;
  return o.type() == core::kIntType ? o.integer() : 0;
}

// A threshold-array halftone made the screen. Type 10's two squares are
// approximated by its first square alone; type 16's second rectangle is
// left out.
bool setThresholds(Interp& ip, Graphics& g, const Object& d, int type) {
  // Type 10 takes Xsquare when it is positive, else Ysquare, so Xsquare 6 with Ysquare 3 gives a 6
  // × 6 screen.
  int width = intKey(ip, d, "Width"), height = intKey(ip, d, "Height");
  if (type == 10) {
    const int x = intKey(ip, d, "Xsquare"), y = intKey(ip, d, "Ysquare");
    if (x < 0 || y < 0 || x + y == 0) return ip.raise(Error::rangecheck), false;
    width = height = x > 0 ? x : y;
  }
  if (width < 1 || height < 1 || width > 4096 || height > 4096) return ip.raise(Error::rangecheck), false;
  // The maximum is 4096 × 4096, or 16,777,216 cells. Type 16 takes two bytes per cell, high byte
  // first, so 0x12 0x34 becomes 4660.
  const size_t cells = size_t(width) * size_t(height), bytes = type == 16 ? 2 * cells : cells;
  const Object source = core::dictGet(ip, d, "Thresholds");
  // A missing Thresholds clears the lookup error and reaches thresholdBytes as null, which raises
  // typecheck there.
  ip.error = Error::none;
  std::vector<uint8_t> raw;
  if (!thresholdBytes(ip, source, bytes, &raw)) return false;
  std::vector<uint32_t> thresholds(cells);
  for (size_t k = 0; k < cells; ++k) thresholds[k] = type == 16 ? uint32_t(raw[2 * k]) << 8 | raw[2 * k + 1] : raw[k];
  return setThresholdScreen(ip, g, width, height, thresholds);
}

}  // namespace

int op_sethalftone(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g) return 0;
  const Object d = ip.ostack.top();
  if (!d.readable()) return ip.raise(Error::invalidaccess), 0;
  Object screen;
  if (!halftoneScreen(ip, d, 0, &screen)) return 0;
  ip.ostack.pop();
  const Object screenType =
      screen.type() == core::kDictType ? core::dictGet(ip, screen, "HalftoneType") : core::makeNull();
  // Threshold types 3, 6, 10 and 16 go to setThresholds. A type 1 screen, possibly taken from a
  // component, goes to setScreen with its Frequency, Angle and spot function.
  if (screenType.type() == core::kIntType && screenType.integer() != 1) {
    if (!setThresholds(ip, *g, screen, screenType.integer())) {
      ip.ostack.push(d);
      return 0;
    }
  } else if (screen.type() == core::kDictType) {
    const Object f = core::dictGet(ip, screen, "Frequency"), a = core::dictGet(ip, screen, "Angle");
    Object spot = core::dictGet(ip, screen, "SpotFunction");
    if (spot.type() == core::kNameType) {
      // A named spot function of the Halftone resources: the round dot.
      spot = core::makeArray(0, 0, ip.saveLevel, true);
    }
    const ProcRun run = setScreen(ip, *g, f.number(), a.number(), spot);
    if (!run.ok) {
      if (ip.failed()) ip.ostack.push(d);
      return run.result;
    }
  }
  g->gs().halftone = d;
  return 0;
}

int op_currenthalftone(Interp& ip, int) {
  Graphics* g = need(ip);
  if (!g || !ip.needOperandRoom(1)) return 0;
  const GState& gs = g->gs();
  // Without a stored dictionary, a type 1 dictionary is built from the current screen on every
  // call and is not kept, unlike in currentcolorrendering.
  if (gs.halftone.type() == core::kDictType) {
    ip.ostack.push(gs.halftone);
    return 0;
  }
  Object d = core::makeDict(ip, 4);
  if (d.type() != core::kDictType) return 0;
  core::dictPut(ip, d, "HalftoneType", ip.intObj(1));
  core::dictPut(ip, d, "Frequency", ip.realObj(gs.screenFrequency));
  core::dictPut(ip, d, "Angle", ip.realObj(gs.screenAngle));
  core::dictPut(ip, d, "SpotFunction", gs.spotFunction);
  if (!ip.failed()) ip.ostack.push(d);
  return 0;
}

}  // namespace graphics
