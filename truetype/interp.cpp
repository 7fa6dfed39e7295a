// The instruction interpreter. Dispatch follows two tables indexed by
// opcode: the handler of each instruction (or small family), and the stack
// effects (pops, pushes) checked before any handler runs, so handlers read their
// operands from `args` (args[0] the deepest) without repeating underflow and
// overflow tests; everything a handler indexes with a popped value is
// checked where it is used. Where the published instruction set and the
// rasterisers fonts are tested against disagree (the direction of SPVTL, the
// MD selector), this follows the rasterisers.
#include "truetype/interp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace fonts::tt {

namespace {

// Stack effect of each opcode: pops, pushes. -1 pops: the handler pops a
// variable count itself (loop operations, DELTAs, pushes from the stream).
struct Effect {
  // How many values execute removes from the stack before the handler runs and how many it adds
  // back afterwards.
  int8_t pops, pushes;
};

// Every opcode starts at 0 pops and 0 pushes; opcodes left there, such as pushes, SHP, IP,
// ALIGNRP, FLIPPT and IUP, move the stack inside their handlers. A handler reads exactly the
// operands listed here, so changing a handler's operand count needs a matching change in this
// table.
constexpr std::array<Effect, 256> makeEffects() {
  std::array<Effect, 256> e{};
  auto set = [&](int from, int to, int pops, int pushes) {
    for (int i = from; i <= to; ++i) e[i] = {int8_t(pops), int8_t(pushes)};
  };
  // clang-format off
  set(0x00, 0xFF, 0, 0);
  set(0x06, 0x0B, 2, 0);   // SPVTL, SFVTL, SPVFS, SFVFS
  set(0x0C, 0x0D, 0, 2);   // GPV, GFV
  set(0x0F, 0x0F, 5, 0);   // ISECT
  set(0x10, 0x17, 1, 0);   // SRP0-2, SZP0-2, SZPS, SLOOP
  set(0x1A, 0x1A, 1, 0);   // SMD
  set(0x1C, 0x1F, 1, 0);   // JMPR, SCVTCI, SSWCI, SSW
  set(0x20, 0x20, 1, 2);   // DUP
  set(0x21, 0x21, 1, 0);   // POP
  set(0x23, 0x23, 2, 2);   // SWAP
  set(0x24, 0x24, 0, 1);   // DEPTH
  set(0x25, 0x25, 1, 1);   // CINDEX
  set(0x26, 0x26, 1, 0);   // MINDEX
  set(0x27, 0x27, 2, 0);   // ALIGNPTS
  set(0x28, 0x28, 0, 1);   // advance width in pixels
  set(0x29, 0x29, 1, 0);   // UTP
  set(0x2A, 0x2A, 2, 0);   // LOOPCALL
  set(0x2B, 0x2C, 1, 0);   // CALL, FDEF
  set(0x2E, 0x2F, 1, 0);   // MDAP
  set(0x34, 0x37, 1, 0);   // SHC, SHZ
  set(0x38, 0x38, 1, 0);   // SHPIX
  set(0x3A, 0x3B, 2, 0);   // MSIRP
  set(0x3E, 0x3F, 2, 0);   // MIAP
  set(0x42, 0x42, 2, 0);   // WS
  set(0x43, 0x43, 1, 1);   // RS
  set(0x44, 0x44, 2, 0);   // WCVTP
  set(0x45, 0x47, 1, 1);   // RCVT, GC
  set(0x48, 0x48, 2, 0);   // SCFS
  set(0x49, 0x4A, 2, 1);   // MD
  set(0x4B, 0x4C, 0, 1);   // MPPEM, MPS
  set(0x4F, 0x4F, 1, 0);   // DEBUG
  set(0x50, 0x55, 2, 1);   // LT..NEQ
  set(0x56, 0x57, 1, 1);   // ODD, EVEN
  set(0x58, 0x58, 1, 0);   // IF
  set(0x5A, 0x5B, 2, 1);   // AND, OR
  set(0x5C, 0x5C, 1, 1);   // NOT
  set(0x5D, 0x5D, 1, 0);   // DELTAP1
  set(0x5E, 0x5F, 1, 0);   // SDB, SDS
  set(0x60, 0x63, 2, 1);   // ADD, SUB, DIV, MUL
  set(0x64, 0x6F, 1, 1);   // ABS..CEILING, ROUND, NROUND
  set(0x70, 0x70, 2, 0);   // WCVTF
  set(0x71, 0x75, 1, 0);   // DELTAP2-3, DELTAC1-3
  set(0x76, 0x77, 1, 0);   // SROUND, S45ROUND
  set(0x78, 0x79, 2, 0);   // JROT, JROF
  set(0x7E, 0x7F, 1, 0);   // SANGW, AA
  set(0x81, 0x82, 2, 0);   // FLIPRGON, FLIPRGOFF
  set(0x85, 0x85, 1, 0);   // SCANCTRL
  set(0x86, 0x87, 2, 0);   // SDPVTL
  set(0x88, 0x88, 1, 1);   // GETINFO
  set(0x89, 0x89, 1, 0);   // IDEF
  set(0x8A, 0x8A, 3, 3);   // ROLL
  set(0x8B, 0x8C, 2, 1);   // MAX, MIN
  set(0x8D, 0x8D, 1, 0);   // SCANTYPE
  set(0x8E, 0x8E, 2, 0);   // INSTCTRL
  set(0xC0, 0xDF, 1, 0);   // MDRP
  set(0xE0, 0xFF, 2, 0);   // MIRP
  // clang-format on
  return e;
}
constexpr std::array<Effect, 256> kEffects = makeEffects();

// Opcodes that have no built-in meaning and run an IDEF when one exists.
constexpr bool userOpcode(uint8_t op) { return op == 0x83 || op == 0x84 || (op >= 0x8F && op <= 0xAF); }

// A zone number is 0 for the twilight zone or 1 for the glyph zone, as SHZ below reads it.
bool checkZone(int32_t v) { return v == 0 || v == 1; }

// Rounds half away from zero: mulDiv(3, 5, 2) gives 8 and mulDiv(−3, 5, 2) gives −8. A zero
// divisor saturates by the sign of a × b, and the result is clamped to 32 bits.
int32_t mulDiv(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return a * b >= 0 ? INT32_MAX : INT32_MIN;
  int64_t p = a * b;
  int64_t r = (p >= 0) == (c > 0) ? (p + (c > 0 ? c : -c) / 2) / c : (p - (c > 0 ? c : -c) / 2) / c;
  return int32_t(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

// Adds through unsigned values, so overflow wraps modulo 2^32 instead of being undefined
// behaviour.
int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t wrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// Unit vectors are 2.14 fixed point, 16384 standing for 1. (3, 4) becomes (9830, 13107); a zero
// vector becomes the x axis.
Vec normalise(int64_t dx, int64_t dy) {
  if (dx == 0 && dy == 0) return {16384, 0};
  double len = std::sqrt(double(dx) * double(dx) + double(dy) * double(dy));
  return {int32_t(std::lround(double(dx) * 16384.0 / len)), int32_t(std::lround(double(dy) * 16384.0 / len))};
}

}  // namespace

// NPUSHB takes 2 + n bytes, NPUSHW 2 + 2n, PUSHB[k] 1 + (k + 1) and PUSHW[k] 1 + 2(k + 1); 0xB2 is
// 4 bytes long and 0xBA is 7. The result is 0 when the code does not hold all the bytes.
uint32_t instructionLength(Bytes code, uint32_t i) {
  uint8_t op = code.u8(i);
  uint64_t len = 1;
  if (op == 0x40)
    len = 2 + uint64_t(code.u8(i + 1));
  else if (op == 0x41)
    len = 2 + 2 * uint64_t(code.u8(i + 1));
  else if (op >= 0xB0 && op <= 0xB7)
    len = 1 + (op - 0xB0 + 1);
  else if (op >= 0xB8 && op <= 0xBF)
    len = 1 + 2 * (op - 0xB8 + 1);
  // The count byte of NPUSHB and NPUSHW must itself be present before its value can be trusted.
  if ((op == 0x40 || op == 0x41) && !code.has(i, 2)) return 0;
  return code.has(i, len) ? uint32_t(len) : 0;
}

// Must run before run: it sizes the stack with kStackSlack spare slots beyond the font's limit,
// zeroes storage, forgets every function and instruction definition and resizes the twilight zone.
void Interpreter::setUp(uint32_t stackElements, uint32_t storageSlots, uint32_t functionDefs, uint32_t twilightPoints) {
  stack_.assign(size_t(stackElements) + kStackSlack, 0);
  sp_ = 0;
  storage.assign(storageSlots, 0);
  functions_.assign(functionDefs, Definition{});
  instructionDefs_.fill(Definition{});
  twilight.resize(twilightPoints);
}

// A dot product with the projection vector in 2.14, rounded by adding 0x2000 before the shift:
// (64, 0) on the x axis gives 64.
int32_t Interpreter::project(Vec v) const {
  return int32_t((int64_t(v.x) * gs_->proj.x + int64_t(v.y) * gs_->proj.y + 0x2000) >> 14);
}

// The same product on the dual vector, which the code uses with original positions.
int32_t Interpreter::dualProject(Vec v) const {
  return int32_t((int64_t(v.x) * gs_->dual.x + int64_t(v.y) * gs_->dual.y + 0x2000) >> 14);
}

int32_t Interpreter::project(const Vec& a, const Vec& b) const {
  const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
  return int32_t((dx * gs_->proj.x + dy * gs_->proj.y + 0x2000) >> 14);
}

int32_t Interpreter::dualProject(const Vec& a, const Vec& b) const {
  const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
  return int32_t((dx * gs_->dual.x + dy * gs_->dual.y + 0x2000) >> 14);
}

// fdotp is the cosine between the projection and freedom vectors; move divides by it, so a point
// moved along freedom travels the asked distance when measured along projection. With proj (16384,
// 0) and free (11585, 11585) it is 11585.
void Interpreter::updateDot() {
  int32_t d = int32_t((int64_t(gs_->proj.x) * gs_->free.x + int64_t(gs_->proj.y) * gs_->free.y + 0x2000) >> 14);
  // Nearly perpendicular vectors would blow every move up: take a unit dot instead.
  if (std::abs(d) < 1024) d = d < 0 ? -16384 : 16384;
  gs_->fdotp = d;
}

// d is measured along the projection vector and applied along the freedom vector scaled by 1 /
// fdotp. With free (11585, 11585) and fdotp 11585, d = 64 moves x and y by 64 each. Touch bit 1
// marks x and bit 2 marks y; IUP reads them.
void Interpreter::move(Zone& z, uint32_t p, int32_t d, bool touch) {
  const GraphicsState& g = *gs_;
  if (g.free.x == 16384 && g.free.y == 0 && g.fdotp == 16384) {
    z.cur[p].x = wrapAdd(z.cur[p].x, d);
    if (touch) z.touched[p] |= 1;
    return;
  }
  if (g.free.x == 0 && g.free.y == 16384 && g.fdotp == 16384) {
    z.cur[p].y = wrapAdd(z.cur[p].y, d);
    if (touch) z.touched[p] |= 2;
    return;
  }
  if (g.free.x) {
    z.cur[p].x = wrapAdd(z.cur[p].x, mulDiv(d, g.free.x, g.fdotp));
    if (touch) z.touched[p] |= 1;
  }
  if (g.free.y) {
    z.cur[p].y = wrapAdd(z.cur[p].y, mulDiv(d, g.free.y, g.fdotp));
    if (touch) z.touched[p] |= 2;
  }
}

// Moves the original position, with no touch and no axis shortcut; MSIRP uses it to place twilight
// points.
void Interpreter::moveOriginal(Zone& z, uint32_t p, int32_t d) {
  const GraphicsState& g = *gs_;
  if (g.free.x) z.org[p].x = wrapAdd(z.org[p].x, mulDiv(d, g.free.x, g.fdotp));
  if (g.free.y) z.org[p].y = wrapAdd(z.org[p].y, mulDiv(d, g.free.y, g.fdotp));
}

// Values are 26.6 pixels (64 = one pixel); the magnitude is rounded and the sign put back. For
// 100: grid gives 128, half grid 96, double grid 96, down 64 and up 128.
int32_t Interpreter::roundValue(int32_t n) const {
  const GraphicsState& g = *gs_;
  int64_t v = n, a = v < 0 ? -v : v, r;
  switch (g.round) {
    case kRoundToHalfGrid: r = (a & ~63) + 32; break;
    case kRoundToGrid: r = (a + 32) & ~int64_t(63); break;
    case kRoundToDoubleGrid: r = (a + 16) & ~int64_t(31); break;
    case kRoundDownToGrid: r = a & ~int64_t(63); break;
    case kRoundUpToGrid: r = (a + 63) & ~int64_t(63); break;
    case kRoundOff: return n;
    default: {  // super rounding on any period (the 45-degree one is not a power of 2)
      int64_t period = g.period > 0 ? g.period : 64;
      // Super rounding: ((a − phase + threshold) / period) × period + phase, with phase whenever
      // that goes negative. Period 64, phase 0 and threshold 32 act like rounding to the grid.
      r = (a - g.phase + g.threshold) >= 0 ? ((a - g.phase + g.threshold) / period) * period + g.phase : g.phase;
      if (r < 0) r = g.phase;
      break;
    }
  }
  if (g.round == kRoundToHalfGrid && r < 0) r = 32;
  // The magnitude of INT32_MIN is 2^31, so the result is capped to stay in 32 bits.
  r = std::min<int64_t>(r, INT32_MAX);
  return int32_t(v < 0 ? -r : r);
}

// size.scale is 16.16: at 0x8000, 100 font units become 50.
int32_t Interpreter::scaleFunits(int32_t v) const {
  return int32_t(std::clamp<int64_t>((int64_t(v) * size.scale + 0x8000) >> 16, INT32_MIN, INT32_MAX));
}

int32_t Interpreter::cvtValue(uint32_t i) const {
  int32_t v = cvt[i];
  if (!size.stretched) return v;
  // Non-square scaling: the control value along the projection direction.
  int64_t px = gs_->proj.x, py = gs_->proj.y;
  // stretchX is weighted by proj.x² and stretchY by proj.y², so along the x axis the factor is
  // stretchX alone.
  int64_t f = ((px * px >> 14) * size.stretchX + (py * py >> 14) * size.stretchY) >> 14;
  return int32_t((int64_t(v) * f + 0x2000) >> 14);
}

// Resolves point p in the zone picked by zone(which) and range-checks it; on false the outputs are
// left unset and the caller fails with kBadIndex.
bool Interpreter::point(int which, int32_t p, Vec*& cur, Vec*& org, uint8_t*& touch) {
  Zone* z = zone(which);
  if (p < 0 || uint32_t(p) >= z->size()) return false;
  cur = &z->cur[p], org = &z->org[p], touch = &z->touched[p];
  return true;
}

// The vector runs from b to a; perpendicular turns it a quarter turn counter-clockwise, so a − b =
// (10, 0) gives (0, 16384). Coincident points give the x axis.
void Interpreter::setVectorFromPoints(Vec& v, Vec a, Vec b, bool perpendicular) {
  int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
  if (dx == 0 && dy == 0) {
    v = {16384, 0};
    return;
  }
  if (perpendicular) {
    int64_t t = dy;
    dy = dx;
    dx = -t;
  }
  v = normalise(dx, dy);
}

// Stores code under its program slot, so functions defined in it can be called later by their
// start and length; the stack and the instruction count restart on each run.
int Interpreter::run(Program which, Bytes code, GraphicsState& gs) {
  gs_ = &gs;
  running_ = which;
  programs_[which] = code;
  sp_ = 0;
  executed = 0;
  updateDot();
  if (code.n > 0xFFFFFF) return kBadJump;
  return execute(which, code, 0, uint32_t(code.n), 0);
}

// The function runs from the program it was defined in, not the one calling it, one level deeper,
// so recursion stops at kMaxCallDepth.
int Interpreter::callFunction(uint32_t n, int depth) {
  if (n >= functions_.size() || !functions_[n].defined) return kBadIndex;
  const Definition& d = functions_[n];
  Bytes code = programs_[d.program];
  if (!code.has(d.start, d.length)) return kBadIndex;
  return execute(d.program, code, d.start, d.start + d.length, depth + 1);
}

// Skips forward from ip over a false IF branch (stopAtElse) or an ELSE
// branch to the matching ELSE/EIF; ip ends after it. False when the
// program ends first.
static bool skipBranch(Bytes code, uint32_t& ip, uint32_t end, bool stopAtElse) {
  int nest = 0;
  while (ip < end) {
    uint8_t op = code.p[ip];
    // Steps over whole instructions, so push data bytes that happen to equal IF, ELSE or EIF are
    // not mistaken for them.
    uint32_t len = instructionLength(code, ip);
    if (len == 0 || ip + len > end) return false;
    ip += len;
    if (op == 0x58)
      ++nest;
    else if (op == 0x59) {
      // An EIF at depth 0 always ends the skip; an ELSE at depth 0 ends it only for a false IF,
      // because an ELSE branch runs to its EIF.
      if (nest == 0) return true;
      --nest;
    } else if (op == 0x1B && nest == 0 && stopAtElse)
      return true;
  }
  return false;
}

// Finds the ENDF that closes a definition starting at ip; false when none.
static bool findEndf(Bytes code, uint32_t ip, uint32_t end, uint32_t& endf) {
  while (ip < end) {
    uint8_t op = code.p[ip];
    // ENDF is tested before the length, and ip is left on it, so the definition length excludes
    // the ENDF.
    if (op == 0x2D) {
      endf = ip;
      return true;
    }
    if (op == 0x2C || op == 0x89) return false;  // definitions do not nest
    uint32_t len = instructionLength(code, ip);
    if (len == 0 || ip + len > end) return false;
    ip += len;
  }
  return false;
}

// What one run of execute works on; handlers read their operands from args
// and move ip when they jump, skip or read inline data.
struct Interpreter::Frame {
  Program which;
  Bytes code;
  uint32_t start, end;  // the byte range being run
  uint32_t ip;          // the next instruction
  uint32_t at;          // the instruction being run
  uint8_t op;           // its opcode
  int depth;            // call depth
  int32_t* args;        // the operands the stack effect popped, args[0] the deepest
};

// The handler of each opcode; opUser for those without a built-in meaning.
constexpr std::array<Interpreter::Handler, 256> Interpreter::handlerTable() {
  // Opcodes not set below keep opUser, which runs an IDEF for the user opcodes and fails for all
  // others.
  std::array<Handler, 256> h{};
  for (Handler& each : h) each = &Interpreter::opUser;
  auto set = [&](int from, int to, Handler handler) {
    for (int i = from; i <= to; ++i) h[size_t(i)] = handler;
  };
  // clang-format off
  set(0x00, 0x05, &Interpreter::opSetVectorsToAxis);           // SVTCA, SPVTCA, SFVTCA
  set(0x06, 0x09, &Interpreter::opSetVectorsToLine);           // SPVTL, SFVTL
  set(0x0A, 0x0B, &Interpreter::opSetVectorsFromStack);        // SPVFS, SFVFS
  set(0x0C, 0x0C, &Interpreter::opGetProjectionVector);        // GPV
  set(0x0D, 0x0D, &Interpreter::opGetFreedomVector);           // GFV
  set(0x0E, 0x0E, &Interpreter::opFreedomToProjection);        // SFVTPV
  set(0x0F, 0x0F, &Interpreter::opIntersect);                  // ISECT
  set(0x10, 0x12, &Interpreter::opSetReferencePoint);          // SRP0-2
  set(0x13, 0x15, &Interpreter::opSetZonePointer);             // SZP0-2
  set(0x16, 0x16, &Interpreter::opSetZonePointers);            // SZPS
  set(0x17, 0x17, &Interpreter::opSetLoop);                    // SLOOP
  set(0x18, 0x18, &Interpreter::opRoundToGrid);                // RTG
  set(0x19, 0x19, &Interpreter::opRoundToHalfGrid);            // RTHG
  set(0x1A, 0x1A, &Interpreter::opSetMinDistance);             // SMD
  set(0x1B, 0x1B, &Interpreter::opElse);                       // ELSE
  set(0x1C, 0x1C, &Interpreter::opJumpRelative);               // JMPR
  set(0x1D, 0x1D, &Interpreter::opSetCvtCutIn);                // SCVTCI
  set(0x1E, 0x1E, &Interpreter::opSetSingleWidthCutIn);        // SSWCI
  set(0x1F, 0x1F, &Interpreter::opSetSingleWidth);             // SSW
  set(0x20, 0x20, &Interpreter::opDuplicate);                  // DUP
  set(0x21, 0x21, &Interpreter::opPop);                        // POP
  set(0x22, 0x22, &Interpreter::opClear);                      // CLEAR
  set(0x23, 0x23, &Interpreter::opSwap);                       // SWAP
  set(0x24, 0x24, &Interpreter::opDepth);                      // DEPTH
  set(0x25, 0x25, &Interpreter::opCopyIndexed);                // CINDEX
  set(0x26, 0x26, &Interpreter::opMoveIndexed);                // MINDEX
  set(0x27, 0x27, &Interpreter::opAlignPoints);                // ALIGNPTS
  set(0x28, 0x28, &Interpreter::opAdvanceWidth);               // advance width
  set(0x29, 0x29, &Interpreter::opUntouchPoint);               // UTP
  set(0x2A, 0x2A, &Interpreter::opLoopCall);                   // LOOPCALL
  set(0x2B, 0x2B, &Interpreter::opCall);                       // CALL
  set(0x2C, 0x2C, &Interpreter::opDefine);                     // FDEF, IDEF
  set(0x2D, 0x2D, &Interpreter::opIllegal);                    // ENDF
  set(0x2E, 0x2F, &Interpreter::opMoveDirectAbsolute);         // MDAP
  set(0x30, 0x31, &Interpreter::opInterpolateUntouched);       // IUP[y], IUP[x]
  set(0x32, 0x37, &Interpreter::opShift);                      // SHP, SHC, SHZ
  set(0x38, 0x38, &Interpreter::opShiftPixels);                // SHPIX
  set(0x39, 0x39, &Interpreter::opInterpolatePoints);          // IP
  set(0x3A, 0x3B, &Interpreter::opMoveStackIndirectRelative);  // MSIRP
  set(0x3C, 0x3C, &Interpreter::opAlignToReference);           // ALIGNRP
  set(0x3D, 0x3D, &Interpreter::opRoundToDoubleGrid);          // RTDG
  set(0x3E, 0x3F, &Interpreter::opMoveIndirectAbsolute);       // MIAP
  set(0x40, 0x41, &Interpreter::opPush);                       // NPUSHB, NPUSHW
  set(0x42, 0x42, &Interpreter::opWriteStore);                 // WS
  set(0x43, 0x43, &Interpreter::opReadStore);                  // RS
  set(0x44, 0x44, &Interpreter::opWriteCvtPixels);             // WCVTP
  set(0x45, 0x45, &Interpreter::opReadCvt);                    // RCVT
  set(0x46, 0x47, &Interpreter::opGetCoordinate);              // GC
  set(0x48, 0x48, &Interpreter::opSetCoordinate);              // SCFS
  set(0x49, 0x4A, &Interpreter::opMeasureDistance);            // MD
  set(0x4B, 0x4C, &Interpreter::opMeasurePixelsPerEm);         // MPPEM, MPS
  set(0x4D, 0x4D, &Interpreter::opFlipOn);                     // FLIPON
  set(0x4E, 0x4E, &Interpreter::opFlipOff);                    // FLIPOFF
  set(0x4F, 0x4F, &Interpreter::opDebug);                      // DEBUG
  set(0x50, 0x50, &Interpreter::opLess);                       // LT
  set(0x51, 0x51, &Interpreter::opLessOrEqual);                // LTEQ
  set(0x52, 0x52, &Interpreter::opGreater);                    // GT
  set(0x53, 0x53, &Interpreter::opGreaterOrEqual);             // GTEQ
  set(0x54, 0x54, &Interpreter::opEqual);                      // EQ
  set(0x55, 0x55, &Interpreter::opNotEqual);                   // NEQ
  set(0x56, 0x56, &Interpreter::opOdd);                        // ODD
  set(0x57, 0x57, &Interpreter::opEven);                       // EVEN
  set(0x58, 0x58, &Interpreter::opIf);                         // IF
  set(0x59, 0x59, &Interpreter::opEndIf);                      // EIF
  set(0x5A, 0x5A, &Interpreter::opAnd);                        // AND
  set(0x5B, 0x5B, &Interpreter::opOr);                         // OR
  set(0x5C, 0x5C, &Interpreter::opNot);                        // NOT
  set(0x5D, 0x5D, &Interpreter::opDelta);                      // DELTAP1-3, DELTAC1-3
  set(0x5E, 0x5E, &Interpreter::opSetDeltaBase);               // SDB
  set(0x5F, 0x5F, &Interpreter::opSetDeltaShift);              // SDS
  set(0x60, 0x60, &Interpreter::opAdd);                        // ADD
  set(0x61, 0x61, &Interpreter::opSubtract);                   // SUB
  set(0x62, 0x62, &Interpreter::opDivide);                     // DIV
  set(0x63, 0x63, &Interpreter::opMultiply);                   // MUL
  set(0x64, 0x64, &Interpreter::opAbsolute);                   // ABS
  set(0x65, 0x65, &Interpreter::opNegate);                     // NEG
  set(0x66, 0x66, &Interpreter::opFloor);                      // FLOOR
  set(0x67, 0x67, &Interpreter::opCeiling);                    // CEILING
  set(0x68, 0x6B, &Interpreter::opRound);                      // ROUND
  set(0x6C, 0x6F, &Interpreter::opNoRound);                    // NROUND
  set(0x70, 0x70, &Interpreter::opWriteCvtUnits);              // WCVTF
  set(0x71, 0x75, &Interpreter::opDelta);                      // DELTAP1-3, DELTAC1-3
  set(0x76, 0x77, &Interpreter::opSuperRound);                 // SROUND, S45ROUND
  set(0x78, 0x78, &Interpreter::opJumpIfTrue);                 // JROT
  set(0x79, 0x79, &Interpreter::opJumpIfFalse);                // JROF
  set(0x7A, 0x7A, &Interpreter::opRoundOff);                   // ROFF
  set(0x7B, 0x7B, &Interpreter::opIllegal);                    // no instruction
  set(0x7C, 0x7C, &Interpreter::opRoundUpToGrid);              // RUTG
  set(0x7D, 0x7D, &Interpreter::opRoundDownToGrid);            // RDTG
  set(0x7E, 0x7F, &Interpreter::opIgnored);                    // SANGW, AA
  set(0x80, 0x80, &Interpreter::opFlipPoint);                  // FLIPPT
  set(0x81, 0x82, &Interpreter::opFlipRange);                  // FLIPRGON, FLIPRGOFF
  set(0x85, 0x85, &Interpreter::opScanControl);                // SCANCTRL
  set(0x86, 0x87, &Interpreter::opSetDualVectorToLine);        // SDPVTL
  set(0x88, 0x88, &Interpreter::opGetInfo);                    // GETINFO
  set(0x89, 0x89, &Interpreter::opDefine);                     // FDEF, IDEF
  set(0x8A, 0x8A, &Interpreter::opRoll);                       // ROLL
  set(0x8B, 0x8B, &Interpreter::opMaximum);                    // MAX
  set(0x8C, 0x8C, &Interpreter::opMinimum);                    // MIN
  set(0x8D, 0x8D, &Interpreter::opScanType);                   // SCANTYPE
  set(0x8E, 0x8E, &Interpreter::opInstructionControl);         // INSTCTRL
  set(0xB0, 0xBF, &Interpreter::opPush);                       // PUSHB, PUSHW
  set(0xC0, 0xFF, &Interpreter::opMoveRelative);               // MDRP, MIRP
  // clang-format on
  return h;
}

// For each instruction: count it against the budget, take its stack effect, drop sp_ by the pops
// so args points at the popped values, let the handler write results into those same slots, then
// raise sp_ by the pushes. ADD with 5 values leaves sp_ at 3, writes stack_[3] and ends at 4.
// Handlers that push or pop on their own change sp_ directly.
int Interpreter::execute(Program which, Bytes code, uint32_t ip, uint32_t end, int depth) {
  static constexpr std::array<Handler, 256> kHandlers = handlerTable();
  if (depth > kMaxCallDepth) return kCallDepth;
  Frame f{which, code, ip, end, ip, ip, 0, depth, nullptr};
  while (f.ip < end) {
    // executed is shared by every nested call and loop of one run, so the budget bounds a whole
    // program, including backward jumps that never end.
    if (++executed > budget) return kBudget;
    f.op = code.p[f.ip];
    f.at = f.ip++;
    const Effect fx = kEffects[f.op];
    if (sp_ < uint32_t(fx.pops)) return kStackUnderflow;
    sp_ -= fx.pops;
    f.args = stack_.data() + sp_;
    // Overflow is tested before the handler, so handlers write their pushes without checking.
    if (sp_ + uint32_t(fx.pushes) > stack_.size()) return kStackOverflow;
    // Any nonzero code ends this frame and every frame above it unchanged.
    if (int e = (this->*kHandlers[f.op])(f)) return e;
    sp_ += fx.pushes;
  }
  return kOk;
}

// Looped point operations pop their points one by one.
bool Interpreter::popPoint(int32_t& p) {
  if (sp_ == 0) return false;
  p = stack_[--sp_];
  return true;
}

// Moves ip by offset from the instruction being run, within the range run.
bool Interpreter::jump(Frame& f, int32_t offset) {
  // Offsets count from the start of the jump instruction, not from ip: JMPR at 10 with −4 goes to
  // 6. A target equal to end is allowed and simply stops the frame.
  int64_t target = int64_t(f.at) + offset;
  if (target < int64_t(f.start) || target > int64_t(f.end)) return false;
  f.ip = uint32_t(target);
  return true;
}

// SVTCA, SPVTCA, SFVTCA
int Interpreter::opSetVectorsToAxis(Frame& f) {
  GraphicsState& g = *gs_;
  const uint8_t op = f.op;
  // An odd opcode picks the x axis. 0x00..0x01 set all three vectors, 0x02..0x03 projection and
  // dual, 0x04..0x05 freedom.
  Vec axis = (op & 1) ? Vec{16384, 0} : Vec{0, 16384};
  if (op < 0x04) g.proj = g.dual = axis;
  if (op < 0x02 || op >= 0x04) g.free = axis;
  updateDot();
  return kOk;
}

// SPVTL, SFVTL
int Interpreter::opSetVectorsToLine(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  const uint8_t op = f.op;
  Vec *c1, *o1, *c2, *o2;
  uint8_t *t1, *t2;
  // The first point comes from zone pointer 1 and the second from zone pointer 2; the vector
  // points from the second to the first, and an odd opcode makes it perpendicular.
  if (!point(1, args[0], c1, o1, t1) || !point(2, args[1], c2, o2, t2)) return kBadIndex;
  if (op <= 0x07) {
    setVectorFromPoints(g.proj, *c1, *c2, op & 1);
    g.dual = g.proj;
  } else {
    setVectorFromPoints(g.free, *c1, *c2, op & 1);
  }
  updateDot();
  return kOk;
}

// SPVFS, SFVFS
int Interpreter::opSetVectorsFromStack(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  const uint8_t op = f.op;
  // The operands are cut to 16 bits and normalised rather than taken as given: (1, 1) becomes
  // (11585, 11585).
  Vec v = normalise(int16_t(args[0]), int16_t(args[1]));
  if (op == 0x0A)
    g.proj = g.dual = v;
  else
    g.free = v;
  updateDot();
  return kOk;
}

// GPV
int Interpreter::opGetProjectionVector(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  // x goes to the deeper slot and y to the top, filling the two pushes of the stack effect.
  args[0] = g.proj.x, args[1] = g.proj.y;
  return kOk;
}

// GFV
int Interpreter::opGetFreedomVector(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  args[0] = g.free.x, args[1] = g.free.y;
  return kOk;
}

// SFVTPV
int Interpreter::opFreedomToProjection(Frame&) {
  GraphicsState& g = *gs_;
  g.free = g.proj;
  updateDot();
  return kOk;
}

// ISECT
int Interpreter::opIntersect(Frame& f) {
  int32_t* args = f.args;
  Vec *p, *po, *a0, *a0o, *a1, *a1o, *b0, *b0o, *b1, *b1o;
  uint8_t *pt, *t;
  if (!point(2, args[0], p, po, pt) || !point(1, args[1], a0, a0o, t) || !point(1, args[2], a1, a1o, t) ||
      !point(0, args[3], b0, b0o, t) || !point(0, args[4], b1, b1o, t))
    return kBadIndex;
  // The lines a0–a1 (zone 1) and b0–b1 (zone 0) are solved in doubles. Near-parallel lines put the
  // point at the mean of the four ends; otherwise the result is clamped to ±0x3FFFFFFF. Only the
  // current position changes, and both axes are marked touched.
  double dax = double(a1->x) - a0->x, day = double(a1->y) - a0->y, dbx = double(b1->x) - b0->x,
         dby = double(b1->y) - b0->y;
  double det = dax * dby - day * dbx;
  if (std::fabs(det) < 1e-9 * (std::fabs(dax * dby) + std::fabs(day * dbx) + 1)) {
    p->x = int32_t((int64_t(a0->x) + a1->x + b0->x + b1->x) / 4);
    p->y = int32_t((int64_t(a0->y) + a1->y + b0->y + b1->y) / 4);
  } else {
    double along = ((double(b0->x) - a0->x) * dby - (double(b0->y) - a0->y) * dbx) / det;
    p->x = int32_t(std::clamp(std::lround(a0->x + along * dax), -0x3FFFFFFFL, 0x3FFFFFFFL));
    p->y = int32_t(std::clamp(std::lround(a0->y + along * day), -0x3FFFFFFFL, 0x3FFFFFFFL));
  }
  *pt |= 3;
  return kOk;
}

// SRP0-2
int Interpreter::opSetReferencePoint(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  const uint8_t op = f.op;
  // Reference points are stored unchecked and range-checked by point() when an instruction uses
  // them.
  g.rp[op - 0x10] = uint32_t(args[0]);
  return kOk;
}

// SZP0-2
int Interpreter::opSetZonePointer(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  const uint8_t op = f.op;
  if (!checkZone(args[0])) return kBadIndex;
  g.zp[op - 0x13] = uint8_t(args[0]);
  return kOk;
}

// SZPS
int Interpreter::opSetZonePointers(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  if (!checkZone(args[0])) return kBadIndex;
  g.zp[0] = g.zp[1] = g.zp[2] = uint8_t(args[0]);
  return kOk;
}

// SLOOP
int Interpreter::opSetLoop(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  // Negative counts fail; 0 makes the next looped instruction do nothing. Every looped instruction
  // resets loop to 1.
  if (args[0] < 0) return kBadIndex;
  g.loop = args[0];
  return kOk;
}

// RTG
int Interpreter::opRoundToGrid(Frame&) {
  GraphicsState& g = *gs_;
  g.round = kRoundToGrid;
  return kOk;
}

// RTHG
int Interpreter::opRoundToHalfGrid(Frame&) {
  GraphicsState& g = *gs_;
  g.round = kRoundToHalfGrid;
  return kOk;
}

// RTDG
int Interpreter::opRoundToDoubleGrid(Frame&) {
  GraphicsState& g = *gs_;
  g.round = kRoundToDoubleGrid;
  return kOk;
}

// ROFF
int Interpreter::opRoundOff(Frame&) {
  GraphicsState& g = *gs_;
  g.round = kRoundOff;
  return kOk;
}

// RUTG
int Interpreter::opRoundUpToGrid(Frame&) {
  GraphicsState& g = *gs_;
  g.round = kRoundUpToGrid;
  return kOk;
}

// RDTG
int Interpreter::opRoundDownToGrid(Frame&) {
  GraphicsState& g = *gs_;
  g.round = kRoundDownToGrid;
  return kOk;
}

// SROUND, S45ROUND
int Interpreter::opSuperRound(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  const uint8_t op = f.op;
  int32_t base = op == 0x76 ? 64 : 45;  // the 45-degree grid: 64 * sqrt(2) / 2
  int32_t n = args[0];
  // Bits 6–7 pick the period (half, one or two of base), bits 4–5 the phase in quarters of it,
  // bits 0–3 the threshold. 0x48 gives period 64, phase 0 and threshold (8 − 4) × 64 / 8 = 32,
  // which rounds like the grid.
  switch ((n >> 6) & 3) {
    case 0: g.period = base / 2; break;
    case 1: g.period = base; break;
    case 2: g.period = base * 2; break;
    default: g.period = base; break;
  }
  g.phase = g.period * ((n >> 4) & 3) / 4;
  // A threshold field of 0 means period − 1, so everything above the phase rounds up.
  g.threshold = (n & 15) == 0 ? g.period - 1 : ((n & 15) - 4) * g.period / 8;
  g.round = op == 0x76 ? kRoundSuper : kRoundSuper45;
  return kOk;
}

// SMD
int Interpreter::opSetMinDistance(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  // The minimum distance is taken as 26.6 pixels, unscaled.
  g.minDistance = args[0];
  return kOk;
}

// SCVTCI
int Interpreter::opSetCvtCutIn(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  g.cvtCutIn = args[0];
  return kOk;
}

// SSWCI
int Interpreter::opSetSingleWidthCutIn(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  g.swCutIn = args[0];
  return kOk;
}

// SSW
int Interpreter::opSetSingleWidth(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  // The single width is given in font units and scaled here, while its cut-in from SSWCI stays in
  // pixels.
  g.singleWidth = scaleFunits(args[0]);
  return kOk;
}

// SDB
int Interpreter::opSetDeltaBase(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  g.deltaBase = args[0];
  return kOk;
}

// SDS
int Interpreter::opSetDeltaShift(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  // Keeping the shift in 0..6 keeps DELTA's step 1 << (6 − shift) between 1 and 64.
  if (args[0] < 0 || args[0] > 6) return kBadIndex;
  g.deltaShift = args[0];
  return kOk;
}

// DUP
int Interpreter::opDuplicate(Frame& f) {
  int32_t* args = f.args;
  // One pop and two pushes: the operand stays in args[0] and args[1] becomes its copy.
  args[1] = args[0];
  return kOk;
}

// POP
int Interpreter::opPop(Frame&) { return kOk; }

// CLEAR
int Interpreter::opClear(Frame&) {
  // sp_ goes to 0, and execute adds 0 pushes afterwards.
  sp_ = 0;
  return kOk;
}

// SWAP
int Interpreter::opSwap(Frame& f) {
  int32_t* args = f.args;
  std::swap(args[0], args[1]);
  return kOk;
}

// DEPTH
int Interpreter::opDepth(Frame& f) {
  int32_t* args = f.args;
  // DEPTH pops nothing, so sp_ is still the full depth before the result is pushed.
  args[0] = int32_t(sp_);
  return kOk;
}

// CINDEX
int Interpreter::opCopyIndexed(Frame& f) {
  int32_t* args = f.args;
  int32_t k = args[0];
  // k is counted from the top after k itself was popped: with a, b, c on the stack, k = 1 copies c
  // and k = 3 copies a.
  if (k <= 0 || uint32_t(k) > sp_) return kBadIndex;
  args[0] = stack_[sp_ - k];
  return kOk;
}

// MINDEX
int Interpreter::opMoveIndexed(Frame& f) {
  int32_t* args = f.args;
  int32_t k = args[0];
  if (k <= 0 || uint32_t(k) > sp_) return kBadIndex;
  int32_t v = stack_[sp_ - k];
  // The k-th element is lifted out and the ones above it slide down: a, b, c with k = 3 becomes b,
  // c, a.
  for (uint32_t i = sp_ - k; i + 1 < sp_; ++i) stack_[i] = stack_[i + 1];
  stack_[sp_ - 1] = v;
  return kOk;
}

// ROLL
int Interpreter::opRoll(Frame& f) {
  int32_t* args = f.args;
  int32_t a = args[0];
  // The third value from the top moves to the top: a, b, c becomes b, c, a.
  args[0] = args[1], args[1] = args[2], args[2] = a;
  return kOk;
}

// NPUSHB, NPUSHW, PUSHB, PUSHW
int Interpreter::opPush(Frame& f) {
  // The table gives pushes 0 pops and 0 pushes, so this handler checks overflow and writes the
  // stack itself. Words are sign-extended, bytes are not, and ip skips the inline data, which must
  // end within the frame.
  const uint8_t op = f.op;
  uint32_t len = instructionLength(f.code, f.at);
  if (len == 0 || f.at + len > f.end) return kBadJump;
  bool words = op == 0x41 || op >= 0xB8;
  uint32_t count = op == 0x40 || op == 0x41 ? f.code.p[f.at + 1] : (op & 7) + 1;
  uint32_t data = f.at + (op == 0x40 || op == 0x41 ? 2 : 1);
  if (sp_ + count > stack_.size()) return kStackOverflow;
  for (uint32_t i = 0; i < count; ++i)
    stack_[sp_++] = words ? int32_t(int16_t(f.code.u16(data + 2 * i))) : int32_t(f.code.p[data + i]);
  f.ip = f.at + len;
  return kOk;
}

// WS
int Interpreter::opWriteStore(Frame& f) {
  int32_t* args = f.args;
  // Storage indices are checked against the size setUp gave.
  if (args[0] < 0 || uint32_t(args[0]) >= storage.size()) return kBadIndex;
  storage[args[0]] = args[1];
  return kOk;
}

// RS
int Interpreter::opReadStore(Frame& f) {
  int32_t* args = f.args;
  if (args[0] < 0 || uint32_t(args[0]) >= storage.size()) return kBadIndex;
  args[0] = storage[args[0]];
  return kOk;
}

// WCVTP
int Interpreter::opWriteCvtPixels(Frame& f) {
  int32_t* args = f.args;
  if (args[0] < 0 || uint32_t(args[0]) >= cvt.size()) return kBadIndex;
  // WCVTP stores pixels as given; WCVTF below scales font units first.
  cvt[args[0]] = args[1];
  return kOk;
}

// WCVTF
int Interpreter::opWriteCvtUnits(Frame& f) {
  int32_t* args = f.args;
  if (args[0] < 0 || uint32_t(args[0]) >= cvt.size()) return kBadIndex;
  cvt[args[0]] = scaleFunits(args[1]);
  return kOk;
}

// RCVT
int Interpreter::opReadCvt(Frame& f) {
  int32_t* args = f.args;
  if (args[0] < 0 || uint32_t(args[0]) >= cvt.size()) return kBadIndex;
  // Through cvtValue, so under non-square scaling the value read depends on the projection vector.
  args[0] = cvtValue(uint32_t(args[0]));
  return kOk;
}

// GC
int Interpreter::opGetCoordinate(Frame& f) {
  int32_t* args = f.args;
  const uint8_t op = f.op;
  Vec *c, *o;
  uint8_t* t;
  if (!point(2, args[0], c, o, t)) return kBadIndex;
  // 0x46 projects the current position on the projection vector; 0x47 projects the original on the
  // dual vector.
  args[0] = op == 0x46 ? project(*c) : dualProject(*o);
  return kOk;
}

// SCFS
int Interpreter::opSetCoordinate(Frame& f) {
  int32_t* args = f.args;
  Vec *c, *o;
  uint8_t* t;
  if (!point(2, args[0], c, o, t)) return kBadIndex;
  Zone& z = *zone(2);
  // Moves the point so its projection equals the value: value 128 with the point at 100 moves it
  // by 28. A twilight point's original follows its current position.
  move(z, uint32_t(args[0]), wrapSub(args[1], project(*c)));
  if (&z == &twilight) *o = *c;
  return kOk;
}

// MD: 0x49 on original positions, 0x4A on current ones
int Interpreter::opMeasureDistance(Frame& f) {
  int32_t* args = f.args;
  const uint8_t op = f.op;
  Vec *c1, *o1, *c2, *o2;
  uint8_t* t;
  if (!point(0, args[0], c1, o1, t) || !point(1, args[1], c2, o2, t)) return kBadIndex;
  // The first point is from zone pointer 0 and the second from zone pointer 1; the result is the
  // first minus the second along the chosen vector.
  args[0] = op == 0x4A ? project(*c1, *c2) : dualProject(*o1, *o2);
  return kOk;
}

// MPPEM, MPS
int Interpreter::opMeasurePixelsPerEm(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  // MPPEM and MPS both answer in pixels per em. Under stretching an axis-aligned projection gives
  // that axis's ppem, and any other direction is weighted like cvtValue.
  int32_t v = size.ppem;
  if (size.stretched) {
    if (g.proj.x == 0)
      v = size.ppemY;
    else if (g.proj.y == 0)
      v = size.ppemX;
    else
      v = int32_t((int64_t(v) * (((int64_t(g.proj.x) * g.proj.x >> 14) * size.stretchX +
                                  (int64_t(g.proj.y) * g.proj.y >> 14) * size.stretchY) >>
                                 14)) >>
                  14);
  }
  args[0] = v;
  return kOk;
}

// FLIPON
int Interpreter::opFlipOn(Frame&) {
  GraphicsState& g = *gs_;
  g.autoFlip = true;
  return kOk;
}

// FLIPOFF
int Interpreter::opFlipOff(Frame&) {
  GraphicsState& g = *gs_;
  g.autoFlip = false;
  return kOk;
}

// DEBUG
int Interpreter::opDebug(Frame&) { return kOk; }

// LT
int Interpreter::opLess(Frame& f) {
  int32_t* args = f.args;
  args[0] = args[0] < args[1];
  return kOk;
}

// LTEQ
int Interpreter::opLessOrEqual(Frame& f) {
  int32_t* args = f.args;
  args[0] = args[0] <= args[1];
  return kOk;
}

// GT
int Interpreter::opGreater(Frame& f) {
  int32_t* args = f.args;
  args[0] = args[0] > args[1];
  return kOk;
}

// GTEQ
int Interpreter::opGreaterOrEqual(Frame& f) {
  int32_t* args = f.args;
  args[0] = args[0] >= args[1];
  return kOk;
}

// EQ
int Interpreter::opEqual(Frame& f) {
  int32_t* args = f.args;
  args[0] = args[0] == args[1];
  return kOk;
}

// NEQ
int Interpreter::opNotEqual(Frame& f) {
  int32_t* args = f.args;
  args[0] = args[0] != args[1];
  return kOk;
}

// ODD
int Interpreter::opOdd(Frame& f) {
  int32_t* args = f.args;
  // The value is rounded with the current mode and then bit 64 tested: 64 is odd, while 100 rounds
  // to 128 under the grid and is even.
  args[0] = (roundValue(args[0]) & 127) == 64;
  return kOk;
}

// EVEN
int Interpreter::opEven(Frame& f) {
  int32_t* args = f.args;
  args[0] = (roundValue(args[0]) & 127) == 0;
  return kOk;
}

// AND
int Interpreter::opAnd(Frame& f) {
  int32_t* args = f.args;
  // AND and OR below always leave 0 or 1.
  args[0] = args[0] && args[1];
  return kOk;
}

// OR
int Interpreter::opOr(Frame& f) {
  int32_t* args = f.args;
  args[0] = args[0] || args[1];
  return kOk;
}

// NOT
int Interpreter::opNot(Frame& f) {
  int32_t* args = f.args;
  args[0] = !args[0];
  return kOk;
}

// ADD
int Interpreter::opAdd(Frame& f) {
  int32_t* args = f.args;
  args[0] = wrapAdd(args[0], args[1]);
  return kOk;
}

// SUB
int Interpreter::opSubtract(Frame& f) {
  int32_t* args = f.args;
  args[0] = wrapSub(args[0], args[1]);
  return kOk;
}

// DIV
int Interpreter::opDivide(Frame& f) {
  int32_t* args = f.args;
  if (args[1] == 0) return kDivideByZero;
  // 26.6 division: a × 64 / b truncated toward zero, so 128 / 64 stays 128 (2 / 1 = 2).
  args[0] = int32_t(std::clamp<int64_t>(int64_t(args[0]) * 64 / args[1], INT32_MIN, INT32_MAX));
  return kOk;
}

// MUL
int Interpreter::opMultiply(Frame& f) {
  int32_t* args = f.args;
  // 26.6 product rounded: 128 × 192 / 64 = 384, so 2 × 3 = 6.
  args[0] = mulDiv(args[0], args[1], 64);
  return kOk;
}

// ABS
int Interpreter::opAbsolute(Frame& f) {
  int32_t* args = f.args;
  // INT32_MIN has no positive form, so it becomes INT32_MAX.
  args[0] = args[0] == INT32_MIN ? INT32_MAX : std::abs(args[0]);
  return kOk;
}

// NEG
int Interpreter::opNegate(Frame& f) {
  int32_t* args = f.args;
  args[0] = wrapSub(0, args[0]);
  return kOk;
}

// FLOOR
int Interpreter::opFloor(Frame& f) {
  int32_t* args = f.args;
  // Clearing the low 6 bits rounds toward minus infinity for negatives too: −10 becomes −64.
  args[0] = int32_t(uint32_t(args[0]) & ~63u);
  return kOk;
}

// CEILING
int Interpreter::opCeiling(Frame& f) {
  int32_t* args = f.args;
  // −10 + 63 = 53, whose low bits clear to 0.
  args[0] = int32_t(uint32_t(int64_t(args[0]) + 63) & ~63u);
  return kOk;
}

// MAX
int Interpreter::opMaximum(Frame& f) {
  int32_t* args = f.args;
  args[0] = std::max(args[0], args[1]);
  return kOk;
}

// MIN
int Interpreter::opMinimum(Frame& f) {
  int32_t* args = f.args;
  args[0] = std::min(args[0], args[1]);
  return kOk;
}

// ROUND
int Interpreter::opRound(Frame& f) {
  int32_t* args = f.args;
  args[0] = roundValue(args[0]);
  return kOk;
}

// NROUND: no engine compensation
int Interpreter::opNoRound(Frame&) { return kOk; }

// IF
int Interpreter::opIf(Frame& f) {
  int32_t* args = f.args;
  // A true condition runs on, and a later ELSE skips its branch; a false one skips to just after
  // the matching ELSE or EIF.
  if (!args[0] && !skipBranch(f.code, f.ip, f.end, true)) return kBadJump;
  return kOk;
}

// ELSE: the true branch ended here
int Interpreter::opElse(Frame& f) {
  if (!skipBranch(f.code, f.ip, f.end, false)) return kBadJump;
  return kOk;
}

// EIF
int Interpreter::opEndIf(Frame&) { return kOk; }

// JMPR
int Interpreter::opJumpRelative(Frame& f) {
  int32_t* args = f.args;
  if (!jump(f, args[0])) return kBadJump;
  return kOk;
}

// JROT
int Interpreter::opJumpIfTrue(Frame& f) {
  int32_t* args = f.args;
  // The offset is the deeper operand and the condition the top one.
  if (args[1] && !jump(f, args[0])) return kBadJump;
  return kOk;
}

// JROF
int Interpreter::opJumpIfFalse(Frame& f) {
  int32_t* args = f.args;
  if (!args[1] && !jump(f, args[0])) return kBadJump;
  return kOk;
}

// FDEF, IDEF
int Interpreter::opDefine(Frame& f) {
  int32_t* args = f.args;
  const uint8_t op = f.op;
  // Definitions may appear only outside glyph programs. The body runs from just after FDEF or IDEF
  // up to, not including, ENDF, and ip jumps past ENDF so the body does not run now. A later
  // definition with the same number replaces the earlier one.
  if (f.which == kGlyphProgram) return kBadDefinition;
  uint32_t endf;
  if (!findEndf(f.code, f.ip, f.end, endf)) return kBadDefinition;
  Definition d{true, f.which, f.ip, endf - f.ip};
  if (op == 0x2C) {
    if (args[0] < 0 || uint32_t(args[0]) >= functions_.size()) return kBadIndex;
    functions_[args[0]] = d;
  } else {
    // IDEF may be stored for any opcode, but only user opcodes ever look it up.
    if (args[0] < 0 || args[0] > 255) return kBadIndex;
    instructionDefs_[args[0]] = d;
  }
  f.ip = endf + 1;
  return kOk;
}

// ENDF outside a definition, and 0x7B
int Interpreter::opIllegal(Frame&) { return kIllegalInstruction; }

// CALL
int Interpreter::opCall(Frame& f) {
  int32_t* args = f.args;
  if (args[0] < 0) return kBadIndex;
  // Errors inside the called function come back unchanged.
  if (int e = callFunction(uint32_t(args[0]), f.depth)) return e;
  return kOk;
}

// LOOPCALL
int Interpreter::opLoopCall(Frame& f) {
  int32_t* args = f.args;
  // The called function reuses the stack slots of the operands: copy them first.
  const int32_t count = args[0], function = args[1];
  if (function < 0) return kBadIndex;
  // A count of 0 or less calls nothing; each call counts once more against the budget.
  for (int32_t i = 0; i < count; ++i) {
    if (++executed > budget) return kBudget;
    if (int e = callFunction(uint32_t(function), f.depth)) return e;
  }
  return kOk;
}

// MDAP
int Interpreter::opMoveDirectAbsolute(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  const uint8_t op = f.op;
  Vec *c, *o;
  uint8_t* t;
  if (!point(0, args[0], c, o, t)) return kBadIndex;
  int32_t d = 0;
  // The odd opcode moves the point by its rounded projection minus the current one; the even one
  // only touches it, since move still marks the point with d = 0.
  if (op & 1) {
    int32_t cur = project(*c);
    d = roundValue(cur) - cur;
  }
  move(*zone(0), uint32_t(args[0]), d);
  g.rp[0] = g.rp[1] = uint32_t(args[0]);
  return kOk;
}

// MIAP
int Interpreter::opMoveIndirectAbsolute(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  const uint8_t op = f.op;
  Vec *c, *o;
  uint8_t* t;
  if (!point(0, args[0], c, o, t)) return kBadIndex;
  if (args[1] < 0 || uint32_t(args[1]) >= cvt.size()) return kBadIndex;
  int32_t distance = cvtValue(uint32_t(args[1]));
  // A twilight point is first placed at the cvt distance along the freedom vector from the origin,
  // in both its original and current positions.
  if (g.zp[0] == 0) {
    o->x = mulDiv(distance, g.free.x, 16384), o->y = mulDiv(distance, g.free.y, 16384);
    *c = *o;
  }
  int32_t orgDist = project(*c);
  if (op & 1) {
    // Cut-in example: cvt 192 with the point at 150 and cut-in 17 differ by 42, so 150 is kept,
    // rounds to 128 on the grid, and the point moves by −22.
    if (std::abs(int64_t(distance) - orgDist) > g.cvtCutIn) distance = orgDist;
    distance = roundValue(distance);
  }
  move(*zone(0), uint32_t(args[0]), wrapSub(distance, orgDist));
  g.rp[0] = g.rp[1] = uint32_t(args[0]);
  return kOk;
}

// MSIRP
int Interpreter::opMoveStackIndirectRelative(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  const uint8_t op = f.op;
  Vec *c, *o, *rc, *ro;
  uint8_t *t, *rt;
  if (!point(1, args[0], c, o, t) || !point(0, int32_t(g.rp[0]), rc, ro, rt)) return kBadIndex;
  // In the twilight zone the point starts at rp0's original and is moved by the asked distance
  // along freedom, so both positions begin there.
  if (g.zp[1] == 0) {
    *o = *ro;
    moveOriginal(twilight, uint32_t(args[0]), args[1]);
    *c = *o;
  }
  int32_t distance = project(*c, *rc);
  move(*zone(1), uint32_t(args[0]), wrapSub(args[1], distance));
  // rp1 becomes the old rp0 and rp2 the moved point; the odd opcode also makes it rp0.
  g.rp[1] = g.rp[0];
  g.rp[2] = uint32_t(args[0]);
  if (op & 1) g.rp[0] = uint32_t(args[0]);
  return kOk;
}

// ALIGNPTS
int Interpreter::opAlignPoints(Frame& f) {
  int32_t* args = f.args;
  Vec *c1, *o1, *c2, *o2;
  uint8_t* t;
  if (!point(1, args[0], c1, o1, t) || !point(0, args[1], c2, o2, t)) return kBadIndex;
  // Each point moves half the gap toward the other; the division truncates, so a gap of 65 moves
  // each by 32 and leaves 1.
  int32_t d = project(*c2, *c1) / 2;
  move(*zone(1), uint32_t(args[0]), d);
  move(*zone(0), uint32_t(args[1]), -d);
  return kOk;
}

// 0x28: advance width: second phantom point minus the first
int Interpreter::opAdvanceWidth(Frame& f) {
  int32_t* args = f.args;
  uint32_t n = glyph.size();
  args[0] = n >= 2 ? wrapSub(glyph.cur[n - 1].x, glyph.cur[n - 2].x) : 0;
  return kOk;
}

// UTP
int Interpreter::opUntouchPoint(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  Vec *c, *o;
  uint8_t* t;
  if (!point(0, args[0], c, o, t)) return kBadIndex;
  // Clears the touch bit of each axis the freedom vector has a component on, so IUP will move the
  // point again.
  if (g.free.x) *t &= ~1;
  if (g.free.y) *t &= ~2;
  return kOk;
}

// IUP[y], IUP[x]
int Interpreter::opInterpolateUntouched(Frame& f) {
  const uint8_t op = f.op;
  Zone& z = glyph;
  const uint8_t flag = op == 0x31 ? 1 : 2;
  auto coord = [&](std::vector<Vec>& v, uint32_t i) -> int32_t& { return op == 0x31 ? v[i].x : v[i].y; };
  uint32_t first = 0;
  // Each contour runs from the point after the previous end to its own end; a contour with no
  // touched points is left alone.
  for (uint16_t last : z.ends) {
    // Ends past the zone or running backwards stop the pass instead of failing it.
    if (last >= z.size() || last < first) break;
    // Touched points of this contour, in order.
    uint32_t firstTouched = UINT32_MAX;
    for (uint32_t i = first; i <= last; ++i)
      if (z.touched[i] & flag) {
        firstTouched = i;
        break;
      }
    if (firstTouched != UINT32_MAX) {
      uint32_t prev = firstTouched;
      auto interpolate = [&](uint32_t from, uint32_t to, uint32_t a, uint32_t b) {
        // Points strictly between touched points a and b (cyclic from..to).
        int32_t oa = coord(z.org, a), ob = coord(z.org, b), ca = coord(z.cur, a), cb = coord(z.cur, b);
        int32_t lo = oa, hi = ob, clo = ca, chi = cb;
        if (lo > hi) std::swap(lo, hi), std::swap(clo, chi);
        for (uint32_t i = from; i != to; i = i == last ? first : i + 1) {
          int32_t o = coord(z.org, i);
          int32_t& c = coord(z.cur, i);
          // Points beyond the touched range shift with the nearer end; points inside scale between
          // them. Ends at 0 and 100 moved to 10 and 120 send a point at 50 to 10 + 50 × 110 / 100
          // = 65.
          if (o <= lo)
            c = wrapAdd(o, clo - lo);
          else if (o >= hi)
            c = wrapAdd(o, chi - hi);
          else
            c = wrapAdd(clo, mulDiv(int64_t(o) - lo, int64_t(chi) - clo, int64_t(hi) - lo));
        }
      };
      for (uint32_t i = firstTouched + 1; i <= last; ++i) {
        if (!(z.touched[i] & flag)) continue;
        if (i > prev + 1) interpolate(prev + 1, i, prev, i);
        prev = i;
      }
      // Around the end of the contour back to the first touched point.
      uint32_t after = prev == last ? first : prev + 1;
      // With a single touched point the range has one value, so every other point of the contour
      // shifts by that point's move.
      if (after != firstTouched) interpolate(after, firstTouched, prev, firstTouched);
    }
    first = uint32_t(last) + 1;
  }
  return kOk;
}

// SHP, SHC, SHZ
int Interpreter::opShift(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  const uint8_t op = f.op;
  int refZone = (op & 1) ? 0 : 1;
  uint32_t ref = (op & 1) ? g.rp[1] : g.rp[2];
  Vec *rc, *ro;
  uint8_t* rt;
  if (!point(refZone, int32_t(ref), rc, ro, rt)) return kBadIndex;
  int32_t d = project(*rc, *ro);
  int32_t dx = mulDiv(d, g.free.x, g.fdotp), dy = mulDiv(d, g.free.y, g.fdotp);
  Zone* refZ = zone(refZone);
  auto shift = [&](Zone& z, uint32_t p, bool touch) {
    z.cur[p].x = wrapAdd(z.cur[p].x, dx), z.cur[p].y = wrapAdd(z.cur[p].y, dy);
    if (touch) {
      if (g.free.x) z.touched[p] |= 1;
      if (g.free.y) z.touched[p] |= 2;
    }
  };
  // The shift is the reference point's current minus original position along projection, applied
  // along freedom. Even opcodes use rp2 in zone pointer 1, odd ones rp1 in zone pointer 0.
  if (op <= 0x33) {  // SHP, with the loop counter
    Zone& z = *zone(2);
    for (int32_t k = 0; k < g.loop; ++k) {
      if (++executed > budget) return kBudget;
      int32_t p;
      if (!popPoint(p)) return kStackUnderflow;
      if (p < 0 || uint32_t(p) >= z.size()) return kBadIndex;
      shift(z, uint32_t(p), true);
    }
    g.loop = 1;
  } else if (op <= 0x35) {  // SHC
    Zone& z = *zone(2);
    int32_t c = args[0];
    if (c < 0 || uint32_t(c) >= z.ends.size()) return kBadIndex;
    // Contour c spans from the end of contour c − 1 plus 1 to its own end; the reference point is
    // skipped when it lies in that contour.
    uint32_t from = c == 0 ? 0 : z.ends[c - 1] + 1u, to = z.ends[c];
    if (to >= z.size()) return kBadIndex;
    for (uint32_t p = from; p <= to; ++p)
      if (!(&z == refZ && p == ref)) shift(z, p, true);
  } else {  // SHZ
    if (!checkZone(args[0])) return kBadIndex;
    Zone& z = args[0] ? glyph : twilight;
    // In the glyph zone only contour points shift, so the points after the last contour end stay
    // put; the twilight zone shifts whole. SHZ leaves touch bits alone.
    uint32_t limit = &z == &glyph ? (z.ends.empty() ? 0u : z.ends.back() + 1u) : z.size();
    limit = std::min(limit, z.size());
    for (uint32_t p = 0; p < limit; ++p)
      if (!(&z == refZ && p == ref)) shift(z, p, false);
  }
  return kOk;
}

// SHPIX
int Interpreter::opShiftPixels(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  Zone& z = *zone(2);
  // The distance is applied along freedom as given, without dividing by fdotp.
  int32_t dx = mulDiv(args[0], g.free.x, 16384), dy = mulDiv(args[0], g.free.y, 16384);
  for (int32_t k = 0; k < g.loop; ++k) {
    if (++executed > budget) return kBudget;
    int32_t p;
    if (!popPoint(p)) return kStackUnderflow;
    if (p < 0 || uint32_t(p) >= z.size()) return kBadIndex;
    z.cur[p].x = wrapAdd(z.cur[p].x, dx), z.cur[p].y = wrapAdd(z.cur[p].y, dy);
    if (g.free.x) z.touched[p] |= 1;
    if (g.free.y) z.touched[p] |= 2;
  }
  g.loop = 1;
  return kOk;
}

// IP
int Interpreter::opInterpolatePoints(Frame&) {
  GraphicsState& g = *gs_;
  Vec *c1, *o1, *c2, *o2;
  uint8_t* t;
  if (!point(0, int32_t(g.rp[1]), c1, o1, t) || !point(1, int32_t(g.rp[2]), c2, o2, t)) return kBadIndex;
  // rp1 comes from zone pointer 0 and rp2 from zone pointer 1. If they moved from 0 and 100 to 0
  // and 120, a point at 50 goes to 60; a zero original range keeps the original distance.
  int32_t orgRange = dualProject(*o2, *o1);
  int32_t curRange = project(*c2, *c1);
  Zone& z = *zone(2);
  for (int32_t k = 0; k < g.loop; ++k) {
    if (++executed > budget) return kBudget;
    int32_t p;
    if (!popPoint(p)) return kStackUnderflow;
    if (p < 0 || uint32_t(p) >= z.size()) return kBadIndex;
    int32_t orgDist = dualProject(z.org[p], *o1);
    int32_t curDist = project(z.cur[p], *c1);
    int32_t newDist = orgRange ? mulDiv(orgDist, curRange, orgRange) : orgDist;
    move(z, uint32_t(p), wrapSub(newDist, curDist));
  }
  g.loop = 1;
  return kOk;
}

// ALIGNRP
int Interpreter::opAlignToReference(Frame&) {
  GraphicsState& g = *gs_;
  Vec *rc, *ro;
  uint8_t* rt;
  if (!point(0, int32_t(g.rp[0]), rc, ro, rt)) return kBadIndex;
  Zone& z = *zone(1);
  for (int32_t k = 0; k < g.loop; ++k) {
    if (++executed > budget) return kBudget;
    int32_t p;
    if (!popPoint(p)) return kStackUnderflow;
    if (p < 0 || uint32_t(p) >= z.size()) return kBadIndex;
    // Moves each point until its projected distance to rp0 is 0.
    move(z, uint32_t(p), -project(z.cur[p], *rc));
  }
  g.loop = 1;
  return kOk;
}

// FLIPPT
int Interpreter::opFlipPoint(Frame&) {
  GraphicsState& g = *gs_;
  for (int32_t k = 0; k < g.loop; ++k) {
    if (++executed > budget) return kBudget;
    int32_t p;
    if (!popPoint(p)) return kStackUnderflow;
    if (p < 0 || uint32_t(p) >= glyph.size()) return kBadIndex;
    glyph.onCurve[p] ^= 1;
  }
  g.loop = 1;
  return kOk;
}

// FLIPRGON, FLIPRGOFF
int Interpreter::opFlipRange(Frame& f) {
  int32_t* args = f.args;
  const uint8_t op = f.op;
  // The range is inclusive at both ends and must lie in the glyph zone.
  if (args[0] < 0 || args[1] < args[0] || uint32_t(args[1]) >= glyph.size()) return kBadIndex;
  for (int32_t p = args[0]; p <= args[1]; ++p) glyph.onCurve[p] = op == 0x81;
  return kOk;
}

// DELTAP1-3, DELTAC1-3
int Interpreter::opDelta(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  const uint8_t op = f.op;
  int32_t n = args[0];
  if (n < 0) return kBadIndex;
  // P1 and C1 start at the delta base, P2 and C2 at base + 16, P3 and C3 at base + 32.
  int32_t base = g.deltaBase + (op == 0x71 || op == 0x74 ? 16 : op == 0x72 || op == 0x75 ? 32 : 0);
  bool onCvt = op >= 0x73;
  for (int32_t k = 0; k < n; ++k) {
    if (++executed > budget) return kBudget;
    if (sp_ < 2) return kStackUnderflow;
    // Each pair has its target on top and the argument beneath: the high nibble adds to the base
    // ppem, the low nibble gives a step of −8..−1 or 1..8.
    int32_t target = stack_[--sp_], arg = stack_[--sp_];
    if (base + ((arg & 0xF0) >> 4) != size.ppem) continue;
    int32_t step = (arg & 15) - 8;
    if (step >= 0) ++step;
    // Step units are 1 / 2^shift pixel: with shift 3 and argument 0x2B at base 9, the entry fires
    // at 11 ppem and moves 4 × 8 = 32, half a pixel.
    int32_t delta = step * (1 << (6 - g.deltaShift));
    if (onCvt) {
      if (target < 0 || uint32_t(target) >= cvt.size()) return kBadIndex;
      cvt[target] = wrapAdd(cvt[target], delta);
    } else {
      Zone& z = *zone(0);
      if (target < 0 || uint32_t(target) >= z.size()) return kBadIndex;
      move(z, uint32_t(target), delta);
    }
  }
  return kOk;
}

// MDRP, MIRP
int Interpreter::opMoveRelative(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  const uint8_t op = f.op;
  // Bit 0x10 makes the point rp0, 0x08 enforces the minimum distance, 0x04 rounds. MIRP's cvt
  // entry may be −1, which means distance 0.
  const bool indirect = op >= 0xE0;
  const int32_t p = args[0];
  Vec *c, *o, *rc, *ro;
  uint8_t *t, *rt;
  if (!point(1, p, c, o, t) || !point(0, int32_t(g.rp[0]), rc, ro, rt)) return kBadIndex;
  int32_t distance;
  if (indirect) {
    int32_t entry = args[1];
    if (entry < -1 || entry >= int32_t(cvt.size())) return kBadIndex;
    int32_t cvtDist = entry < 0 ? 0 : cvtValue(uint32_t(entry));
    // A distance within the single-width cut-in of the single width becomes the single width,
    // keeping its sign.
    if (std::abs(int64_t(cvtDist) - g.singleWidth) < g.swCutIn) cvtDist = cvtDist >= 0 ? g.singleWidth : -g.singleWidth;
    // In the twilight zone the point is placed at the cvt distance from rp0's original along
    // freedom before anything is measured.
    if (g.zp[1] == 0) {
      o->x = wrapAdd(ro->x, mulDiv(cvtDist, g.free.x, 16384));
      o->y = wrapAdd(ro->y, mulDiv(cvtDist, g.free.y, 16384));
      *c = *o;
    }
    int32_t orgDist = dualProject(*o, *ro);
    // With auto flip the cvt distance takes the sign of the original distance.
    if (g.autoFlip && (int64_t(orgDist) ^ cvtDist) < 0) cvtDist = -cvtDist;
    if (op & 4) {
      // The cut-in applies only when both zone pointers name the same zone; a larger gap keeps the
      // original distance.
      if (g.zp[0] == g.zp[1] && std::abs(int64_t(cvtDist) - orgDist) > g.cvtCutIn) cvtDist = orgDist;
      distance = roundValue(cvtDist);
    } else {
      distance = cvtDist;
    }
    if (op & 8) {
      if (orgDist >= 0)
        distance = std::max(distance, g.minDistance);
      else
        distance = std::min(distance, -g.minDistance);
    }
  } else {
    int32_t orgDist = dualProject(*o, *ro);
    if (std::abs(int64_t(orgDist) - g.singleWidth) < g.swCutIn) orgDist = orgDist >= 0 ? g.singleWidth : -g.singleWidth;
    distance = (op & 4) ? roundValue(orgDist) : orgDist;
    if (op & 8) {
      if (orgDist >= 0)
        distance = std::max(distance, g.minDistance);
      else
        distance = std::min(distance, -g.minDistance);
    }
  }
  // The point is moved by the chosen distance minus its current distance from rp0.
  int32_t curDist = project(*c, *rc);
  move(*zone(1), uint32_t(p), wrapSub(distance, curDist));
  g.rp[1] = g.rp[0];
  g.rp[2] = uint32_t(p);
  if (op & 0x10) g.rp[0] = uint32_t(p);
  return kOk;
}

// SDPVTL
int Interpreter::opSetDualVectorToLine(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  const uint8_t op = f.op;
  Vec *c1, *o1, *c2, *o2;
  uint8_t *t1, *t2;
  if (!point(1, args[0], c1, o1, t1) || !point(2, args[1], c2, o2, t2)) return kBadIndex;
  // The dual vector comes from the original positions and the projection from the current ones;
  // both point from the second point toward the first.
  setVectorFromPoints(g.dual, *o1, *o2, op & 1);
  setVectorFromPoints(g.proj, *c1, *c2, op & 1);
  updateDot();
  return kOk;
}

// SCANCTRL
int Interpreter::opScanControl(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  // Only recorded here; nothing in this code reads it back.
  g.scanControl = uint16_t(args[0]);
  return kOk;
}

// SCANTYPE
int Interpreter::opScanType(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  // Values outside 0..2 leave the scan type as it was.
  if (args[0] >= 0 && args[0] <= 2) g.scanType = args[0];
  return kOk;
}

// INSTCTRL: only the control value program may change it
int Interpreter::opInstructionControl(Frame& f) {
  GraphicsState& g = *gs_;
  int32_t* args = f.args;
  // From any other program INSTCTRL does nothing and does not fail. Selector 1 or 2 sets or clears
  // that bit by the value.
  if (f.which != kControlProgram) return kOk;
  int32_t selector = args[1], value = args[0];
  if (selector == 1 || selector == 2) {
    uint8_t bit = uint8_t(selector);
    g.instructControl = value ? (g.instructControl | bit) : (g.instructControl & ~bit);
  }
  return kOk;
}

// GETINFO
int Interpreter::opGetInfo(Frame& f) {
  // Selector bit 0 answers 3; bit 1 adds 0x100 when rotated and bit 2 adds 0x200 when stretched.
  // Other bits add nothing.
  int32_t* args = f.args;
  int32_t sel = args[0], r = 0;
  if (sel & 1) r = 3;
  if ((sel & 2) && size.rotated) r |= 0x100;
  if ((sel & 4) && size.stretched) r |= 0x200;
  args[0] = r;
  return kOk;
}

// SANGW, AA
int Interpreter::opIgnored(Frame&) { return kOk; }

// Opcodes without a built-in meaning run their IDEF
int Interpreter::opUser(Frame& f) {
  // An IDEF runs like a called function, one level deeper, from the program it was defined in.
  const uint8_t op = f.op;
  if (!userOpcode(op)) return kIllegalInstruction;
  const Definition& d = instructionDefs_[op];
  if (!d.defined) return kIllegalInstruction;
  Bytes body = programs_[d.program];
  if (!body.has(d.start, d.length)) return kBadIndex;
  if (int e = execute(d.program, body, d.start, d.start + d.length, f.depth + 1)) return e;
  return kOk;
}

}  // namespace fonts::tt
