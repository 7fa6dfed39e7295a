// The instruction interpreter on small programs: results on the stack and
// in the points, and the errors that bound what a hostile font can do.
#include <gtest/gtest.h>

#include <initializer_list>

#include "truetype/interp.h"

using namespace fonts::tt;

namespace {

struct Rig {
  Interpreter in;
  GraphicsState gs;
  std::vector<uint8_t> code;
  int error = 0;

  Rig() {
    in.setUp(64, 8, 8, 4);
    in.glyph.resize(6);  // four outline points and the two phantom points
    in.glyph.ends = {3};
    const Vec pts[6] = {{0, 0}, {0, 640}, {320, 640}, {320, 0}, {0, 0}, {640, 0}};
    for (int i = 0; i < 6; ++i) in.glyph.org[i] = in.glyph.cur[i] = pts[i];
    in.cvt = {64, 100, 130};
    in.size.ppem = in.size.ppemX = in.size.ppemY = 12;
  }
  // Runs the bytes; returns the stack bottom to top after the run.
  // Runs the bytes followed by code that stores the top n stack values into storage 0..n-1.
  std::vector<int32_t> results(std::initializer_list<uint8_t> bytes, int n) {
    code.assign(bytes);
    for (int i = 0; i < n; ++i) {
      // PUSHB i, SWAP, WS
      code.push_back(0xB0), code.push_back(uint8_t(i)), code.push_back(0x23), code.push_back(0x42);
    }
    error = in.run(kGlyphProgram, {code.data(), code.size()}, gs);
    return std::vector<int32_t>(in.storage.begin(), in.storage.begin() + n);
  }
};

}  // namespace

TEST(TrueTypeInterp, ArithmeticAndStack) {
  struct Case {
    std::initializer_list<uint8_t> code;
    int32_t expected;
  };
  const Case cases[] = {
      {{0xB1, 2, 3, 0x60}, 5},              // ADD
      {{0xB1, 2, 3, 0x61}, -1},             // SUB
      {{0xB1, 128, 64, 0x62}, 128},         // DIV 2.0 / 1.0 in 26.6
      {{0xB1, 128, 96, 0x63}, 192},         // MUL 2.0 * 1.5
      {{0xB0, 100, 0x66}, 64},              // FLOOR
      {{0xB0, 100, 0x67}, 128},             // CEILING
      {{0xB2, 1, 2, 3, 0x8A}, 1},           // ROLL: 1 2 3 -> 2 3 1
      {{0xB2, 7, 8, 9, 0xB0, 3, 0x25}, 7},  // CINDEX 3
      {{0xB0, 5, 0x65, 0x64}, 5},           // NEG ABS
      {{0xB1, 3, 3, 0x54}, 1},              // EQ
      {{0xB0, 1, 0x88}, 3},                 // GETINFO version
  };
  for (const Case& c : cases) {
    Rig r;
    EXPECT_EQ(r.results(c.code, 1)[0], c.expected);
    EXPECT_EQ(r.error, 0);
  }
}

TEST(TrueTypeInterp, GetInfoReportsRotationAndStretch) {
  Rig r;
  EXPECT_EQ(r.results({0xB0, 7, 0x88}, 1)[0], 3);  // upright, unstretched
  Rig t;
  t.in.size.rotated = true, t.in.size.stretched = true;
  EXPECT_EQ(t.results({0xB0, 7, 0x88}, 1)[0], 3 | 0x100 | 0x200);
  EXPECT_EQ(t.results({0xB0, 1, 0x88}, 1)[0], 3);
}

TEST(TrueTypeInterp, SpvtlWithCoincidentPointsKeepsTheXAxis) {
  Rig r;
  r.in.glyph.cur[1] = r.in.glyph.cur[0];
  auto v = r.results({0x00, 0xB1, 0, 1, 0x06, 0x0C}, 2);  // SVTCA[y], SPVTL p0 p1, GPV
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(v[1], 16384);  // x (deeper)
  EXPECT_EQ(v[0], 0);      // y (top)
}

TEST(TrueTypeInterp, NearlyPerpendicularVectorsMoveByTheUnitDot) {
  // Projection on x, freedom nearly on y: the dot product is below 1024.
  // SCFS moves point 3 (x 320) to x 384 along the freedom vector.
  Rig s;
  s.gs.proj = s.gs.dual = {16384, 0};
  s.gs.free = {500, 16376};
  s.code = {0xB8 + 1, 0, 3, 1, 128, 0x48};  // PUSHW 3, 384; SCFS
  s.error = s.in.run(kGlyphProgram, {s.code.data(), s.code.size()}, s.gs);
  EXPECT_EQ(s.error, 0);
  EXPECT_EQ(s.gs.fdotp, 16384);
  // The move of 64 along the freedom vector with the unit dot: x grows by
  // 64 * 500 / 16384 (2), y by 64 * 16376 / 16384 (64), not by 64 / 0.03.
  EXPECT_EQ(s.in.glyph.cur[3].x, 322);
  EXPECT_EQ(s.in.glyph.cur[3].y, 64);
}

TEST(TrueTypeInterp, PhantomPointDistanceFollowsMovedPoints) {
  Rig r;
  EXPECT_EQ(r.results({0x28}, 1)[0], 640);
  Rig m;
  // SHPIX the second phantom point (5) by 64 along x first, then ask.
  EXPECT_EQ(m.results({0x01, 0xB1, 5, 64, 0x38, 0x28}, 1)[0], 704);
  EXPECT_EQ(m.error, 0);
}

TEST(TrueTypeInterp, FalseIfSkipsPushDataThatLooksLikeElseAndEif) {
  Rig r;
  // PUSHB 0; IF; NPUSHB 2 [0x1B 0x59]; PUSHB 9; ELSE; PUSHB 7; EIF
  auto v = r.results({0xB0, 0, 0x58, 0x40, 2, 0x1B, 0x59, 0xB0, 9, 0x1B, 0xB0, 7, 0x59}, 1);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(v[0], 7);
  Rig t;
  // The true branch skips the ELSE branch holding PUSHW data equal to EIF.
  auto w = t.results({0xB0, 1, 0x58, 0xB0, 5, 0x1B, 0xB8, 0x59, 0x59, 0x59}, 1);
  EXPECT_EQ(t.error, 0);
  EXPECT_EQ(w[0], 5);
}

TEST(TrueTypeInterp, FunctionsAndLoopCall) {
  Rig r;
  // FDEF 0: PUSHB 1 ADD ENDF; then 10 PUSHB 3 0 LOOPCALL -> 13
  std::vector<uint8_t> fpgm = {0xB0, 0, 0x2C, 0xB0, 1, 0x60, 0x2D};
  r.in.setPrograms({fpgm.data(), fpgm.size()}, {});
  ASSERT_EQ(r.in.run(kFontProgram, {fpgm.data(), fpgm.size()}, r.gs), 0);
  EXPECT_EQ(r.results({0xB0, 10, 0xB1, 3, 0, 0x2A}, 1)[0], 13);
  EXPECT_EQ(r.error, 0);
}

TEST(TrueTypeInterp, HostileProgramsEndWithAnError) {
  struct Case {
    const char* what;
    std::vector<uint8_t> fpgm;
    std::vector<uint8_t> code;
    int error;
  };
  const Case cases[] = {
      {"endless backward jump", {}, {0xB8, 0xFF, 0xFD, 0x1C}, kBudget},  // PUSHW -3; JMPR (back to the push)
      {"jump outside the program", {}, {0xB0, 100, 0x1C}, kBadJump},
      {"jump before the program", {}, {0xB8, 0xFF, 0x00, 0x1C}, kBadJump},
      {"stack underflow", {}, {0x60}, kStackUnderflow},
      {"stack overflow", {}, {0xB0, 1, 0xB8, 0xFF, 0xFB, 0x1C}, kStackOverflow},
      {"storage out of range", {}, {0xB1, 200, 1, 0x42}, kBadIndex},
      {"control value out of range", {}, {0xB0, 3, 0x45}, kBadIndex},
      {"point out of range", {}, {0xB0, 6, 0x2E}, kBadIndex},
      {"zone out of range", {}, {0xB0, 2, 0x13}, kBadIndex},
      {"undefined function", {}, {0xB0, 5, 0x2B}, kBadIndex},
      {"illegal opcode", {}, {0x7B}, kIllegalInstruction},
      {"ENDF outside a definition", {}, {0x2D}, kIllegalInstruction},
      {"undefined user opcode", {}, {0x91}, kIllegalInstruction},
      {"definition in a glyph program", {}, {0xB0, 0, 0x2C, 0x2D}, kBadDefinition},
      {"division by zero", {}, {0xB1, 1, 0, 0x62}, kDivideByZero},
      {"truncated push", {}, {0x40, 5, 1}, kBadJump},
      {"IF without EIF", {}, {0xB0, 0, 0x58, 0xB0, 1}, kBadJump},
      // A function that calls itself: the call depth bound ends it.
      {"recursion", {0xB0, 0, 0x2C, 0xB0, 0, 0x2B, 0x2D}, {0xB0, 0, 0x2B}, kCallDepth},
      // LOOPCALL with a huge count of an empty function: the budget ends it.
      {"huge loop call", {0xB0, 1, 0x2C, 0x2D}, {0xB8, 0x7F, 0xFF, 0x20, 0x63, 0xB0, 1, 0x2A}, kBudget},
      // SLOOP with a count larger than the stack: underflow, not a long walk.
      {"loop larger than the stack", {}, {0xB8, 0x7F, 0xFF, 0x17, 0x39}, kStackUnderflow},
  };
  for (const Case& c : cases) {
    Rig r;
    r.in.budget = 100000;
    r.in.setPrograms({c.fpgm.data(), c.fpgm.size()}, {});
    if (!c.fpgm.empty()) { ASSERT_EQ(r.in.run(kFontProgram, {c.fpgm.data(), c.fpgm.size()}, r.gs), 0) << c.what; }
    r.code = c.code;
    EXPECT_EQ(r.in.run(kGlyphProgram, {r.code.data(), r.code.size()}, r.gs), c.error) << c.what;
    EXPECT_LE(r.in.executed, 100001u) << c.what;
  }
}

TEST(TrueTypeInterp, RoundingStates) {
  struct Case {
    uint8_t setRound;
    int32_t in, out;
  };
  const Case cases[] = {
      {0x18, 95, 64},  {0x18, 96, 128}, {0x18, -96, -128},  // to grid
      {0x19, 70, 96},  {0x19, 10, 32},                      // to half grid
      {0x3D, 40, 32},  {0x3D, 50, 64},                      // to double grid
      {0x7D, 127, 64}, {0x7C, 65, 128},                     // down, up
      {0x7A, 77, 77},                                       // off
  };
  for (const Case& c : cases) {
    Rig r;
    std::vector<uint8_t> code = {c.setRound, 0xB8, uint8_t(uint16_t(c.in) >> 8), uint8_t(c.in), 0x68};
    code.insert(code.end(), {0xB0, 0, 0x23, 0x42});
    r.code = code;
    ASSERT_EQ(r.in.run(kGlyphProgram, {r.code.data(), r.code.size()}, r.gs), 0);
    EXPECT_EQ(r.in.storage[0], c.out) << int(c.setRound) << " " << c.in;
  }
}

TEST(TrueTypeInterp, InterpolateUntouchedPoints) {
  Rig r;
  // Move point 2 (x 320) to x 384 with SCFS, then IUP[x]: point 3 (also x 320) follows, 0 and 1 stay.
  r.code = {0x01, 0xB9, 0, 2, 1, 128, 0x48, 0x31};
  ASSERT_EQ(r.in.run(kGlyphProgram, {r.code.data(), r.code.size()}, r.gs), 0);
  EXPECT_EQ(r.in.glyph.cur[2].x, 384);
  EXPECT_EQ(r.in.glyph.cur[3].x, 384);
  EXPECT_EQ(r.in.glyph.cur[0].x, 64);  // the only touched point shifts the whole contour
}

// Points pushed to the ends of the 32-bit range: MIRP measures the distance
// to the reference point in 64 bits and places the point cvt[0] from it
// (a fuzzer input, kept in fuzz/corpus-ttinterp as mirp-int32-overflow.bin).
TEST(TrueTypeInterp, DistancesBetweenPointsAtTheEndsOfTheRange) {
  Rig r;
  const std::initializer_list<uint8_t> code = {
      0xB8, 0x00, 0x02,                    // PUSHW 2
      0xB9, 0x7F, 0xFF, 0x7F, 0xFF, 0x63,  // 32767 32767 MUL
      0xB8, 0x20, 0x00, 0x63,              // 8192 MUL: near 2^31
      0x48,                                // SCFS: point 2
      0xB0, 0x02, 0x10,                    // SRP0 2
      0xB0, 0x01,                          // PUSHB 1
      0xB9, 0x80, 0x00, 0x7F, 0xFF, 0x63,  // -32768 32767 MUL
      0xB8, 0x20, 0x00, 0x63,              // 8192 MUL: near -2^31
      0x48,                                // SCFS: point 1
      0xB1, 0x01, 0x00, 0xE0,              // MIRP point 1, cvt 0
  };
  r.code.assign(code);
  EXPECT_EQ(r.in.run(kGlyphProgram, {r.code.data(), r.code.size()}, r.gs), 0);
  EXPECT_GT(r.in.glyph.cur[2].x, 2'000'000'000);
  // On the side its original lies (left of point 2's): auto flip.
  EXPECT_EQ(int64_t(r.in.glyph.cur[1].x) - r.in.glyph.cur[2].x, -64);
}
