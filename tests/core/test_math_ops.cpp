// Number operators and real text on bit patterns a job cannot write: other
// infinities and NaNs are ordinary values, never errors or crashes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/interp.h"
#include "core/ops.h"
#include "core/textform.h"
#include "tests/core/core_table.h"

namespace {

using namespace core;

constexpr uint32_t kNegativeInfinity = 0xFF800000u;
constexpr uint32_t kQuietNaN = 0x7FC00000u;

Object realBits(uint32_t bits) { return {makeHeader(kRealType), 0, bits}; }

struct Fixture : ::testing::Test {
  Interp ip{coreOperatorTable()};
  void SetUp() override { ASSERT_TRUE(ip.init(1u << 20)); }
  // Runs a handler on the given operands (bottom first); returns the top.
  template <class... Operands>
  Object run(int (*op)(Interp&, int), Operands... operands) {
    ip.ostack.depth = 0;
    ip.error = Error::none;
    (ip.ostack.push(operands), ...);
    op(ip, int(sizeof...(operands)));
    return ip.ostack.top();
  }
};

using MathOps = Fixture;

TEST(RealText, NonFiniteValues) {
  EXPECT_EQ(realText(std::numeric_limits<float>::infinity()), "Infinity.0");
  EXPECT_EQ(realText(-std::numeric_limits<float>::infinity()), "-Infinity.0");
  EXPECT_EQ(realText(std::numeric_limits<float>::quiet_NaN()), "NaN.0");
  EXPECT_EQ(realText(std::numeric_limits<float>::max()), "3.40282e+38");
  EXPECT_EQ(realText(std::numeric_limits<float>::denorm_min()), "1.4013e-45");
}

TEST_F(MathOps, OtherInfinitiesAreOrdinaryPatterns) {
  // -Infinity is not the recognised Infinity: it is added like any real.
  EXPECT_EQ(run(op_add, realBits(kNegativeInfinity), makeInt(1)).value, kNegativeInfinity);
  EXPECT_EQ(run(op_neg, realBits(kNegativeInfinity)).value, kInfinityBits);
  EXPECT_EQ(run(op_abs, realBits(kNegativeInfinity)).value, kInfinityBits);
  // An invalid operation on it (0 times an infinity) gives Infinity.
  EXPECT_EQ(run(op_mul, makeInt(0), realBits(kNegativeInfinity)).value, kInfinityBits);
  EXPECT_EQ(run(op_add, realBits(kNegativeInfinity), realBits(kInfinityBits)).value, kInfinityBits);
  EXPECT_EQ(ip.error, Error::none);
}

TEST_F(MathOps, NaNOperands) {
  Object nan = realBits(kQuietNaN);
  EXPECT_TRUE(std::isnan(run(op_mul, nan, makeInt(2)).real()));
  EXPECT_EQ(ip.error, Error::none);
  run(op_cvi, nan);
  EXPECT_EQ(ip.error, Error::rangecheck);
  run(op_idiv, nan, makeInt(2));
  EXPECT_EQ(ip.error, Error::undefinedresult);
  EXPECT_EQ(ip.ostack.depth, 2);
  run(op_ln, nan);
  EXPECT_EQ(ip.error, Error::rangecheck);
  EXPECT_FALSE(run(op_lt, nan, makeInt(1)).value);
  EXPECT_FALSE(run(op_ge, nan, makeInt(1)).value);
  run(op_floor, nan);
  run(op_sin, nan);
  run(op_atan, nan, makeInt(1));
  run(op_exp, makeInt(-2), nan);
  EXPECT_EQ(ip.error, Error::undefinedresult);
}

TEST_F(MathOps, ResultsCarryTheCurrentLevel) {
  ip.saveLevel = 3;
  EXPECT_EQ(run(op_add, makeInt(1), makeInt(2)).level(), 3u);
  EXPECT_EQ(run(op_neg, makeReal(1.5f)).level(), 3u);
  EXPECT_EQ(run(op_floor, makeInt(7)).level(), 3u);
  EXPECT_EQ(run(op_mul, realBits(kInfinityBits), makeInt(2)).level(), 3u);
}

}  // namespace
