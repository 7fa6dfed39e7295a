// The graphics-state stack: gsave and save push a copy of the current
// record, grestore pops it, and a level pushed by save is only removed by
// restore (grestore and grestoreall put a copy of it straight back).
#include "graphics/gstate.h"

#include "graphics/default_device.h"
#include "graphics/fill.h"
#include "graphics/halftone.h"

namespace graphics {

Graphics* graphicsOf(core::Interp& ip) { return ip.graphics.get(); }

DeviceTraits deviceTraits(core::Interp& ip) {
  const Graphics* g = graphicsOf(ip);
  return g && g->deviceTraits ? g->deviceTraits(ip) : DeviceTraits{};
}

namespace {

// Pushes a copy of the current record; the caller has checked the depth.
void pushCopy(Graphics& g, uint16_t kind) {
  int next = g.level + 1;
  GState& copy = g.levels[size_t(next)];
  copy = g.gs();
  copy.transferShared = 1;
  copy.inherit = 1;  // the clip list stays the parent's
  copy.screenChanged = 0;
  copy.deviceInstalled = 0;
  copy.saveKind = kind;
  copy.pathLevel = int16_t(next);
  g.level = int16_t(next);
  setupPushedPath(g, next);
}

// Pops one level; returns how the popped level was pushed.
uint16_t popLevel(Graphics& g) {
  GState& top = g.gs();
  uint16_t kind = top.saveKind;
  freeLevelPath(g, g.level);
  if (!top.inherit) g.pool.freeChain(top.clipFirst);
  GState& below = g.levels[size_t(g.level - 1)];
  // The halftone pattern of the level below is rebuilt when it is next
  // needed if the popped level changed the screen or used another pattern.
  if (top.screenChanged) {
    below.halftoneSlot = 0xFFFF;
  } else if (top.halftoneSlot != below.halftoneSlot) {
    below.halftoneSlot = 0xFFFE;
  }
  --g.level;
  return kind;
}

}  // namespace

bool pushLevel(core::Interp& ip, Graphics& g, uint16_t kind) {
  if (g.level >= kLevels - 1) return ip.raise(core::Error::limitcheck), false;
  pushCopy(g, kind);
  return true;
}

void grestore(Graphics& g) {
  if (g.level == 0) return;
  // A level pushed by save keeps its place until restore.
  if (popLevel(g) == kPushedBySave) pushCopy(g, kPushedBySave);
}

void grestoreAll(Graphics& g, RestoreAll variant) {
  // A restore may give a cached form's memory to other objects.
  if (variant == RestoreAll::restore) g.formCache.clear(), g.patternCache.clear();
  while (g.level > 0 && g.gs().saveKind == kPushedByGsave) popLevel(g);
  if (g.level == 0) return;
  popLevel(g);
  if (variant == RestoreAll::grestoreall) pushCopy(g, kPushedBySave);
}

bool initClip(core::Interp& ip, Graphics& g) {
  uint16_t n = g.pool.alloc();
  if (n == kNoNode) return ip.raise(core::Error::limitcheck), false;
  GState& gs = g.gs();
  if (!gs.inherit) g.pool.freeChain(gs.clipFirst);
  const FixedBox& d = gs.deviceClip;
  const int32_t trapezoid[6] = {d.ymin, d.xmin, d.xmax, d.ymax, d.xmin, d.xmax};
  for (int i = 0; i < 6; ++i) g.pool.setTrapezoid(n, i, trapezoid[i]);
  gs.clipFirst = gs.clipLast = n;
  gs.clipBox = d;
  gs.inherit = 0;
  gs.singleRect = 1;
  return true;
}

void initGraphics(core::Interp& ip, Graphics& g) {
  GState& gs = g.gs();
  gs.ctm = gs.defaultMatrix;
  freeLevelPath(g, g.level);
  gs.current = {noPoint(), 0};
  initClip(ip, g);
  gs.gray = 0.0f;
  gs.hue = gs.saturation = gs.brightness = 0.0f;
  gs.colourSpace = gs.colourPattern = core::makeNull();
  gs.colourFamily = 0;
  gs.colourCount = 1;
  gs.colourValues.fill(0.0f);
  rebuildGrayPattern(g);
  gs.lineWidth = 1.0f;
  gs.lineJoin = gs.lineCap = 0;
  gs.dashCount = 0;
  gs.dashOffset = 0.0f;
  gs.dashArray = core::makeArray(0, 0);
  gs.miterLimit = 10.0f;
}

bool startGraphics(core::Interp& ip) {
  auto g = std::unique_ptr<Graphics, void (*)(Graphics*)>(new Graphics, [](Graphics* p) { delete p; });
  uint32_t count = nodeCountFor(ip.mem.vmSize());
  core::Addr poolAddr = ip.mem.startupAlloc(kNodeSize * count);
  if (count && !poolAddr) return false;
  g->pool.init(ip.mem.bytes(poolAddr, kNodeSize * count), count);
  setDefaultDevice(g->levels[0]);
  useDefaultPage(*g);
  g->levels[0].ctm = g->levels[0].defaultMatrix;
  ip.graphics = std::move(g);
  ip.hooks.saveGraphics = [](core::Interp& in) {
    Graphics* gr = graphicsOf(in);
    return !gr || pushLevel(in, *gr, kPushedBySave);
  };
  ip.hooks.restoreGraphics = [](core::Interp& in) {
    if (Graphics* gr = graphicsOf(in)) {
      const RenderingNote note = noteRendering(*gr);
      grestoreAll(*gr, RestoreAll::restore);
      settleRendering(in, *gr, note);
      if (in.saveLevel <= 1) dumpPageIfAsked(*gr);
    }
  };
  startColour(ip, *ip.graphics);
  initGraphics(ip, *ip.graphics);
  return !ip.failed();
}

}  // namespace graphics
