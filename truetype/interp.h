// The TrueType instruction interpreter: the graphics state, the twilight and
// glyph zones, the stack and stores sized from maxp, and the execution of the
// font program, the control value program and glyph programs. Coordinates
// are 26.6, vectors 2.14. Every index taken from font data (stack, storage,
// control values, functions, points, contours, zones) is checked, and every
// run has a budget of instructions and a bound on call depth, so a hostile
// font ends its run with an error instead of crashing or hanging; the scaler
// then draws the glyph unhinted.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "truetype/data.h"

namespace fonts::tt {

struct Vec {
  int32_t x = 0, y = 0;
};

// Error codes of a run (0 = none).
enum InterpError : int {
  kOk = 0,
  kIllegalInstruction = 0x1101,  // 0x7B, ENDF outside a definition, undefined user opcode
  kStackUnderflow = 0x1102,
  kStackOverflow = 0x1103,
  kBadIndex = 0x1104,  // storage, control value, function, point, contour or zone
  kBadJump = 0x1105,   // a jump or skip that leaves its program
  kBudget = 0x1106,    // too many instructions
  kCallDepth = 0x1107,
  kDivideByZero = 0x1108,
  kBadDefinition = 0x1109,  // FDEF/IDEF in a glyph program, or an unterminated one
};

// A zone: points with original and current positions and touch flags.
struct Zone {
  std::vector<Vec> org, cur;
  std::vector<uint8_t> touched;  // bit 0 x, bit 1 y
  std::vector<uint8_t> onCurve;  // 1 = on-curve point
  std::vector<uint16_t> ends;    // last point of each contour (glyph zone)

  uint32_t size() const { return uint32_t(cur.size()); }
  void resize(uint32_t n) { org.assign(n, {}), cur.assign(n, {}), touched.assign(n, 0), onCurve.assign(n, 1); }
};

enum RoundState : uint8_t {
  kRoundToHalfGrid,
  kRoundToGrid,
  kRoundToDoubleGrid,
  kRoundDownToGrid,
  kRoundUpToGrid,
  kRoundOff,
  kRoundSuper,
  kRoundSuper45
};

struct GraphicsState {
  uint8_t zp[3] = {1, 1, 1};   // zone pointers zp0..zp2
  uint32_t rp[3] = {0, 0, 0};  // reference points rp0..rp2
  int32_t loop = 1;
  Vec proj{16384, 0}, free{16384, 0}, dual{16384, 0};  // 2.14
  int32_t fdotp = 16384;                               // projection . freedom (2.14), never near 0
  RoundState round = kRoundToGrid;
  int32_t period = 64, phase = 0, threshold = 32;  // super rounding
  int32_t minDistance = 64, cvtCutIn = 68, swCutIn = 0, singleWidth = 0;
  int32_t deltaBase = 9, deltaShift = 3;
  bool autoFlip = true;
  uint16_t scanControl = 0;
  int32_t scanType = 0;
  uint8_t instructControl = 0;  // bit 0 no grid fitting, bit 1 glyphs ignore prep's settings
};

// Which program a definition's body lies in.
enum Program : uint8_t { kFontProgram = 0, kControlProgram = 1, kGlyphProgram = 2 };

struct Definition {
  bool defined = false;
  Program program = kFontProgram;
  uint32_t start = 0, length = 0;  // byte range of the body in its program
};

// Limits of a run: sized so that no real font comes near them.
inline constexpr uint32_t kInstructionBudget = 1000000;  // per program run, calls included
inline constexpr int kMaxCallDepth = 64;
inline constexpr uint32_t kStackSlack = 32;  // entries beyond maxStackElements

struct SizeState {
  int32_t ppemX = 0, ppemY = 0, ppem = 0;  // pixels per em; ppem = the larger
  bool rotated = false, stretched = false;
  int32_t stretchX = 16384, stretchY = 16384;  // 2.14, ppemX/ppem and ppemY/ppem
  int64_t scale = 0;                           // font units to 26.6 at ppem, in 16.16
};

class Interpreter {
 public:
  // Sizes the stores (stack, storage, definitions, twilight zone) from maxp.
  void setUp(uint32_t stackElements, uint32_t storage, uint32_t functionDefs, uint32_t twilightPoints);
  // Sets the programs the definitions refer to.
  void setPrograms(Bytes fontProgram, Bytes controlProgram) {
    programs_[0] = fontProgram, programs_[1] = controlProgram;
  }

  // Runs one program with the given graphics state; the state is left as
  // the program leaves it. Returns 0 or an InterpError.
  int run(Program which, Bytes code, GraphicsState& gs);

  SizeState size;
  std::vector<int32_t> cvt;  // scaled control values (26.6)
  std::vector<int32_t> storage;
  Zone twilight, glyph;
  uint32_t budget = kInstructionBudget;  // instructions allowed per run (tests lower it)
  uint32_t executed = 0;                 // instructions of the last run
  uint16_t unitsPerEm = 2048;            // for SSW and WCVTF

 private:
  struct Frame;
  using Handler = int (Interpreter::*)(Frame&);
  static constexpr std::array<Handler, 256> handlerTable();
  int execute(Program which, Bytes code, uint32_t start, uint32_t end, int depth);
  int callFunction(uint32_t n, int depth);
  bool popPoint(int32_t& p);
  bool jump(Frame& f, int32_t offset);

  // One handler per instruction or small family, named in handlerTable.
  int opSetVectorsToAxis(Frame& f);
  int opSetVectorsToLine(Frame& f);
  int opSetVectorsFromStack(Frame& f);
  int opGetProjectionVector(Frame& f);
  int opGetFreedomVector(Frame& f);
  int opFreedomToProjection(Frame& f);
  int opIntersect(Frame& f);
  int opSetReferencePoint(Frame& f);
  int opSetZonePointer(Frame& f);
  int opSetZonePointers(Frame& f);
  int opSetLoop(Frame& f);
  int opRoundToGrid(Frame& f);
  int opRoundToHalfGrid(Frame& f);
  int opRoundToDoubleGrid(Frame& f);
  int opRoundOff(Frame& f);
  int opRoundUpToGrid(Frame& f);
  int opRoundDownToGrid(Frame& f);
  int opSuperRound(Frame& f);
  int opSetMinDistance(Frame& f);
  int opSetCvtCutIn(Frame& f);
  int opSetSingleWidthCutIn(Frame& f);
  int opSetSingleWidth(Frame& f);
  int opSetDeltaBase(Frame& f);
  int opSetDeltaShift(Frame& f);
  int opDuplicate(Frame& f);
  int opPop(Frame& f);
  int opClear(Frame& f);
  int opSwap(Frame& f);
  int opDepth(Frame& f);
  int opCopyIndexed(Frame& f);
  int opMoveIndexed(Frame& f);
  int opRoll(Frame& f);
  int opPush(Frame& f);
  int opWriteStore(Frame& f);
  int opReadStore(Frame& f);
  int opWriteCvtPixels(Frame& f);
  int opWriteCvtUnits(Frame& f);
  int opReadCvt(Frame& f);
  int opGetCoordinate(Frame& f);
  int opSetCoordinate(Frame& f);
  int opMeasureDistance(Frame& f);
  int opMeasurePixelsPerEm(Frame& f);
  int opFlipOn(Frame& f);
  int opFlipOff(Frame& f);
  int opDebug(Frame& f);
  int opLess(Frame& f);
  int opLessOrEqual(Frame& f);
  int opGreater(Frame& f);
  int opGreaterOrEqual(Frame& f);
  int opEqual(Frame& f);
  int opNotEqual(Frame& f);
  int opOdd(Frame& f);
  int opEven(Frame& f);
  int opAnd(Frame& f);
  int opOr(Frame& f);
  int opNot(Frame& f);
  int opAdd(Frame& f);
  int opSubtract(Frame& f);
  int opDivide(Frame& f);
  int opMultiply(Frame& f);
  int opAbsolute(Frame& f);
  int opNegate(Frame& f);
  int opFloor(Frame& f);
  int opCeiling(Frame& f);
  int opMaximum(Frame& f);
  int opMinimum(Frame& f);
  int opRound(Frame& f);
  int opNoRound(Frame& f);
  int opIf(Frame& f);
  int opElse(Frame& f);
  int opEndIf(Frame& f);
  int opJumpRelative(Frame& f);
  int opJumpIfTrue(Frame& f);
  int opJumpIfFalse(Frame& f);
  int opDefine(Frame& f);
  int opIllegal(Frame& f);
  int opCall(Frame& f);
  int opLoopCall(Frame& f);
  int opMoveDirectAbsolute(Frame& f);
  int opMoveIndirectAbsolute(Frame& f);
  int opMoveStackIndirectRelative(Frame& f);
  int opAlignPoints(Frame& f);
  int opAdvanceWidth(Frame& f);
  int opUntouchPoint(Frame& f);
  int opInterpolateUntouched(Frame& f);
  int opShift(Frame& f);
  int opShiftPixels(Frame& f);
  int opInterpolatePoints(Frame& f);
  int opAlignToReference(Frame& f);
  int opFlipPoint(Frame& f);
  int opFlipRange(Frame& f);
  int opDelta(Frame& f);
  int opMoveRelative(Frame& f);
  int opSetDualVectorToLine(Frame& f);
  int opScanControl(Frame& f);
  int opScanType(Frame& f);
  int opInstructionControl(Frame& f);
  int opGetInfo(Frame& f);
  int opIgnored(Frame& f);
  int opUser(Frame& f);

  // Helpers over the graphics state.
  Zone* zone(int which) { return gs_->zp[which] ? &glyph : &twilight; }
  bool point(int which, int32_t p, Vec*& cur, Vec*& org, uint8_t*& touch);
  int32_t project(Vec v) const;
  int32_t dualProject(Vec v) const;
  // The projections of a - b, the difference taken in 64 bits: points
  // pushed near the ends of the 32-bit range must not overflow it.
  int32_t project(const Vec& a, const Vec& b) const;
  int32_t dualProject(const Vec& a, const Vec& b) const;
  void move(Zone& z, uint32_t p, int32_t distance, bool touch = true);
  void moveOriginal(Zone& z, uint32_t p, int32_t distance);
  int32_t roundValue(int32_t n) const;
  void setVectorFromPoints(Vec& v, Vec a, Vec b, bool perpendicular);
  void updateDot();
  int32_t cvtValue(uint32_t index) const;
  int32_t scaleFunits(int32_t v) const;

  std::vector<int32_t> stack_;
  uint32_t sp_ = 0;
  std::vector<Definition> functions_;
  std::array<Definition, 256> instructionDefs_{};
  std::array<Bytes, 3> programs_{};
  GraphicsState* gs_ = nullptr;
  Program running_ = kFontProgram;
  bool pendingError_ = false;
};

// Instruction ranges for the skipper and the push opcodes: the length of
// the instruction at code[i] (opcode and inline data), 0 when it runs past end.
uint32_t instructionLength(Bytes code, uint32_t i);

}  // namespace fonts::tt
