// The graphics state: a fixed stack of 31 GState records (level 0 is never
// popped), one PathHeader per level beside it, the node pool the paths and
// clip lists are made of, and the default device used until a page device
// installs its own. All of it lives in one Graphics record that start-up
// hangs on the interpreter, so a test or the fuzzer gets a fresh one with
// every interpreter.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/interp.h"
#include "graphics/bits.h"
#include "graphics/colour_state.h"
#include "graphics/fill_state.h"
#include "graphics/matrix.h"
#include "graphics/numeric.h"
#include "graphics/path.h"

namespace graphics {

inline constexpr int kLevels = 31;
inline constexpr int kMaxDashes = 11;
inline constexpr uint16_t kPushedByGsave = 0;
inline constexpr uint16_t kPushedBySave = 1;  // also the mark of a re-pushed save level

// 16.16 device bounds, in the order the record keeps them.
struct FixedBox {
  int32_t xmax = 0, ymax = 0, xmin = 0, ymin = 0;
};

struct GState {
  uint16_t saveKind = kPushedByGsave;  // who pushed this level: gsave or save
  Matrix ctm;                          // current transformation matrix
  int16_t transferIndex = 0;           // transfer table in force (0..7)
  float gray = 0.0f;                   // 0 black .. 1 white
  float hue = 0, saturation = 0, brightness = 0;
  uint16_t transferShared = 0;                       // 1: still the parent's transfer table
  Point current{noPoint(), 0};                       // device space; x = 0xFF800000 when none
  int16_t pathLevel = 0;                             // index of this level's PathHeader
  uint16_t clipFirst = kNoNode, clipLast = kNoNode;  // clip trapezoid list
  FixedBox clipBox;                                  // bounds of the clip region
  uint16_t singleRect = 1;                           // clip is one axis-aligned rectangle
  uint16_t inherit = 0;                              // 1: clip list belongs to a lower level
  core::Object font = core::makeNull();              // current font dictionary
  float lineWidth = 1.0f;                            // user units, never negative
  uint16_t lineCap = 0, lineJoin = 0;
  uint16_t screenChanged = 1;  // screen set at this level since its push
  float screenFrequency = 60.0f, screenAngle = 45.0f;
  uint16_t halftoneSlot = 0xFFFF;  // 0xFFFF none, 0xFFFE stale
  core::Object spotFunction = core::makeNull();
  HalftoneCell cell;  // the screen in force (halftone.h)
  core::Object transferProc = core::makeNull();
  float flatness = 1.0f;     // 0.2 .. 100 device pixels
  float miterLimit = 10.0f;  // at least 1
  uint16_t dashCount = 0;    // dash lengths in use (0 .. 11)
  std::array<float, kMaxDashes> dashes{};
  core::Object dashArray = core::makeNull();
  float dashOffset = 0.0f;
  uint16_t dashStartIndex = 0;  // dash state precomputed by setdash
  float dashConsumed = 0.0f;
  uint16_t dashOn = 1;
  Matrix defaultMatrix;                        // the device's default matrix
  FixedBox deviceClip;                         // the device's imageable area
  core::Object deviceProc = core::makeNull();  // run by showpage
  uint16_t deviceWidth = 0, deviceHeight = 0;  // frame size in pixels
  uint8_t deviceInstalled = 1;                 // a device was installed at this level
  uint8_t frameDevice = 0;                     // 1 frame device, 0 null device
  int32_t savedXRes = 300, savedYRes = 300, savedFineRes = 0;
  uint8_t grayMode = 0;
  uint8_t reserved = 0;

  // Language level 2. The colour space and the colour in it (gray above is
  // what they come to; a null space is DeviceGray), the pattern of a
  // Pattern colour, and parameters kept for their current forms.
  core::Object colourSpace = core::makeNull();
  uint8_t colourFamily = 0;  // ColourFamily (colour_space.h)
  uint8_t colourCount = 1;   // components of the colour
  std::array<float, 32> colourValues{};
  core::Object colourPattern = core::makeNull();
  bool overprint = false;  // kept: changes nothing on a 1-bit page
  bool strokeAdjust = false;
  core::Object blackGeneration = core::makeNull();
  core::Object undercolorRemoval = core::makeNull();
  core::Object colourTransfer = core::makeNull();  // four procedures (null: transferProc four times)
  core::Object colourRendering = core::makeNull();
  core::Object halftone = core::makeNull();    // sethalftone's dictionary (null: the screen)
  core::Object pageDevice = core::makeNull();  // setpagedevice's requests so far (null: none)
};

// The page device as the renderers see it.
struct DeviceTraits {
  bool present = false;
  int fineRes = 0;  // a finer resolution across than down (enhanced rendering)
  int xResolution = 300, yResolution = 300;
  int engineCode = 0;  // the printer engine, for the enhanced tuning tables
};

enum class PathUse : uint8_t { fill, stroke };

// A form seen by execform, and once it is used again, its picture: reused
// while the form is painted with the same matrix but for translation.
struct CachedForm {
  core::Addr form = 0, paintProc = 0;
  float a = 0, b = 0, c = 0, d = 0, gray = 0;
  float tx = 0, ty = 0;  // the device position of form space's origin when drawn
  int32_t x = 0, y = 0;  // the picture's top left pixel then
  bool drawn = false;
  Picture picture;
};

// What a graphics state object keeps beside its GState record: the path
// (device space, node by node) and the clip trapezoids, copied out of the
// node pool so that later changes to the pool leave them alone.
struct SavedOutline {
  std::vector<uint8_t> types;
  std::vector<Point> points;
  std::vector<std::array<int32_t, 6>> clip;
  size_t size() const { return types.size() + clip.size(); }
};

struct Graphics {
  std::array<GState, kLevels> levels{};
  std::array<PathHeader, kLevels> headers{};
  int16_t level = 0;  // current_gs_level
  NodePool pool;
  bool debugMode = false;   // debug operators print (set by setstatus)
  bool showActive = false;  // a show operator runs: fixed flatness
  FillState fill;           // scan tables and the page bitmap (fill.h)

  ColourState colour;  // transfer tables, screens, tiles (halftone.h)
  // Called after a pop that uncovers a level with a frame device when the
  // popped level had installed a device (set by the page device).
  void (*deviceUncovered)(core::Interp&) = nullptr;
  // What the renderers need to know of the page device (set by it; without
  // one, a plain 300 dpi page).
  DeviceTraits (*deviceTraits)(core::Interp&) = nullptr;
  // Asked by fill, eofill and stroke before they paint: true when it took
  // the current path instead (the glyph paths that charpath collects from a
  // Type 3 font's BuildChar; set by the fonts).
  bool (*takePath)(core::Interp&, PathUse use) = nullptr;

  // Language level 2: the graphics states saved by gstate and
  // currentgstate, by the slot their dictionary names.
  std::vector<GState> savedStates;
  std::vector<SavedOutline> savedOutlines;  // the path and clip of each
  size_t savedOutlineNodes = 0;             // nodes they hold together
  // execform's cache, and the cells of tiling patterns, most recent last;
  // emptied by restore.
  std::vector<CachedForm> formCache, patternCache;

  GState& gs() { return levels[size_t(level)]; }
  PathHeader& header() { return headers[size_t(level)]; }
};

// The graphics record of an interpreter; null before start-up.
Graphics* graphicsOf(core::Interp& ip);

// The page device's traits, through the hook the page device sets.
DeviceTraits deviceTraits(core::Interp& ip);

// Sets up the graphics state of a freshly initialised interpreter: the node
// pool in the start-up region, level 0, the default device, the save and
// restore hooks, then initgraphics. False when the pool cannot be had.
bool startGraphics(core::Interp& ip);

// Stack operations shared with save and restore.
bool pushLevel(core::Interp& ip, Graphics& g, uint16_t kind);  // limitcheck at level 30
void grestore(Graphics& g);
enum class RestoreAll { grestoreall, restore };
void grestoreAll(Graphics& g, RestoreAll variant);
void initGraphics(core::Interp& ip, Graphics& g);
bool initClip(core::Interp& ip, Graphics& g);

}  // namespace graphics
