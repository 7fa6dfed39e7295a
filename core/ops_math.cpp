// Arithmetic, relational, bitwise and random-number operators.
//
// Real arithmetic never raises an error for overflow: a result that
// overflows, divides by zero or is invalid becomes Infinity, the one bit
// pattern 0x7F800000, and most operators pass an Infinity operand through.
// The floating-point status flags decide, so other infinities and NaNs that
// arrive as operands stay ordinary bit patterns.
#include <bit>
#include <cfenv>
#include <chrono>
#include <cmath>
#if defined(__x86_64__) && defined(__SSE2__)
#include <xmmintrin.h>
#endif
#include <cstdint>

#include "core/compare.h"
#include "core/ops.h"

namespace core {

namespace {

constexpr int kBadStatus = FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID;

Object infinity(const Interp& ip) { return {makeHeader(kRealType, false, ip.saveLevel), 0, kInfinityBits}; }

// The floating-point status: on x86-64 straight from the SSE control word,
// which is much cheaper than the library's feclearexcept/fetestexcept.
#if defined(__x86_64__) && defined(__SSE2__)
inline void clearFloatStatus() { _mm_setcsr(_mm_getcsr() & ~0x3Fu); }
inline bool floatStatusBad() { return _mm_getcsr() & (_MM_EXCEPT_OVERFLOW | _MM_EXCEPT_DIV_ZERO | _MM_EXCEPT_INVALID); }
#else
inline void clearFloatStatus() { std::feclearexcept(FE_ALL_EXCEPT); }
inline bool floatStatusBad() { return std::fetestexcept(kBadStatus); }
#endif

// Runs a real computation (double precision, rounded to single) with cleared
// status flags; a bad status turns the result into Infinity.
template <class Compute>
Object realResult(const Interp& ip, Compute compute) {
  clearFloatStatus();
  volatile float r = float(compute());  // volatile keeps the rounding before the flag test
  if (floatStatusBad()) return infinity(ip);
  return ip.realObj(r);
}

// The value of a number operand as a single-precision real.
float realOf(const Object& o) { return o.type() == kIntType ? float(o.integer()) : o.real(); }

// Replaces the top two operands by one result.
int replaceTwo(Interp& ip, const Object& result) {
  ip.ostack.pop();
  ip.ostack.top() = result;
  return 0;
}

int replaceOne(Interp& ip, const Object& result) {
  ip.ostack.top() = result;
  return 0;
}

// The operand itself as the result, with the current level.
Object unchanged(const Interp& ip, Object o) {
  o.setLevel(ip.saveLevel);
  return o;
}

// add and sub: integers stay integers until the 32-bit result overflows.
template <bool Subtract>
int addOrSubtract(Interp& ip) {
  const Object a = ip.ostack.top(1), b = ip.ostack.top(0);
  if (a.type() == kIntType && b.type() == kIntType) {
    uint32_t x = a.value, y = b.value;
    uint32_t r = Subtract ? x - y : x + y;
    // Overflow: the operands (b negated for sub) share a sign that the result lacks.
    bool overflow = (Subtract ? ((x ^ y) & (x ^ r)) : ((x ^ r) & (y ^ r))) >> 31;
    if (!overflow) return replaceTwo(ip, ip.intObj(int32_t(r)));
  } else if (a.isInfinity() || b.isInfinity()) {
    return replaceTwo(ip, infinity(ip));
  }
  double x = realOf(a), y = realOf(b);
  return replaceTwo(ip, realResult(ip, [&] { return Subtract ? x - y : x + y; }));
}

// Rounding of reals to integral reals; integers and Infinity stay.
template <class Round>
int roundReal(Interp& ip, Round round) {
  const Object o = ip.ostack.top();
  if (o.type() == kIntType || o.isInfinity()) return replaceOne(ip, unchanged(ip, o));
  double x = o.real();
  return replaceOne(ip, realResult(ip, [&] { return round(x); }));
}

// ln and log: a single-precision constant times the base-2 logarithm.
int logarithm(Interp& ip, float factor) {
  const Object o = ip.ostack.top();
  if (!(realOf(o) > 0.0f)) return ip.raise(Error::rangecheck), 0;
  if (o.isInfinity()) return replaceOne(ip, unchanged(ip, o));
  double x = o.number();
  return replaceOne(ip, realResult(ip, [&] { return double(factor) * std::log2(x); }));
}

// The angle of cos and sin in radians, reduced to one turn first.
double reducedRadians(const Object& o, bool forSine) {
  double reduced;
  if (o.type() == kIntType) {
    reduced = double(o.integer() % 360);
  } else {
    double a = o.real();
    reduced = a - 360.0 * std::floor(a * 0.0027777778);
  }
  bool zeroAngle = o.type() == kIntType ? o.value == 0 : o.real() == 0.0f;
  if (forSine && !zeroAngle && reduced == 0.0) reduced = 360.0;
  return reduced * 0.017453292519944444;
}

int trigonometric(Interp& ip, bool sine) {
  const Object o = ip.ostack.top();
  if (o.isInfinity()) return replaceOne(ip, unchanged(ip, o));
  double r = reducedRadians(o, sine);
  return replaceOne(ip, realResult(ip, [&] { return sine ? std::sin(r) : std::cos(r); }));
}

// Bitwise combination of two booleans or two integers.
template <class Combine>
int bitwise(Interp& ip, Combine combine) {
  Object r = ip.ostack.top(1);
  r.value = combine(r.value, ip.ostack.top(0).value);
  return replaceTwo(ip, unchanged(ip, r));
}

// ge, gt, le, lt. holds gets the three-way comparison (<0, 0, >0); for
// reals an unordered pair (NaN) makes every relation false.
template <class Relation>
int relational(Interp& ip, Relation holds) {
  const Object a = ip.ostack.top(1), b = ip.ostack.top(0);
  bool result;
  if (a.type() == kStringType) {
    if (!a.readable() || !b.readable()) return ip.raise(Error::invalidaccess), 0;
    const uint8_t* x = ip.mem.bytes(a.value, a.length);
    const uint8_t* y = ip.mem.bytes(b.value, b.length);
    int c = 0;
    for (uint32_t i = 0; i < a.length && i < b.length && c == 0; ++i) c = int(int8_t(x[i])) - int(int8_t(y[i]));
    if (c == 0) c = int(a.length) - int(b.length);
    result = holds(c);
  } else if (a.type() == kIntType && b.type() == kIntType) {
    result = holds(a.integer() < b.integer() ? -1 : a.integer() > b.integer() ? 1 : 0);
  } else {
    float x = realOf(a), y = realOf(b);
    result = x < y ? holds(-1) : x > y ? holds(1) : x == y ? holds(0) : false;
  }
  return replaceTwo(ip, ip.boolObj(result));
}

}  // namespace

int op_add(Interp& ip, int) { return addOrSubtract<false>(ip); }
int op_sub(Interp& ip, int) { return addOrSubtract<true>(ip); }

int op_mul(Interp& ip, int) {
  const Object a = ip.ostack.top(1), b = ip.ostack.top(0);
  if (a.type() == kIntType && b.type() == kIntType) {
    int32_t x = a.integer(), y = b.integer();
    auto small = [](int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; };
    if (small(x) && small(y)) return replaceTwo(ip, ip.intObj(x * y));
    double p = double(x) * double(y);
    if (p > -2147483648.0 && p < 2147483647.0) return replaceTwo(ip, ip.intObj(int32_t(p)));
    return replaceTwo(ip, ip.realObj(float(p)));
  }
  if (a.isInfinity() || b.isInfinity()) return replaceTwo(ip, infinity(ip));
  double x = realOf(a), y = realOf(b);
  return replaceTwo(ip, realResult(ip, [&] { return x * y; }));
}

int op_div(Interp& ip, int) {
  const Object a = ip.ostack.top(1), b = ip.ostack.top(0);
  if (b.value == 0) return ip.raise(Error::undefinedresult), 0;
  if (a.isInfinity()) return replaceTwo(ip, infinity(ip));
  if (b.isInfinity()) return replaceTwo(ip, ip.realObj(0.0f));
  volatile float x = realOf(a), y = realOf(b);
  return replaceTwo(ip, realResult(ip, [&] { return x / y; }));
}

int op_idiv(Interp& ip, int) {
  const Object a = ip.ostack.top(1), b = ip.ostack.top(0);
  if (b.value == 0) return ip.raise(Error::undefinedresult), 0;
  if (a.type() == kIntType && b.type() == kIntType) {
    if (a.integer() == INT32_MIN && b.integer() == -1) return ip.raise(Error::undefinedresult), 0;
    return replaceTwo(ip, ip.intObj(a.integer() / b.integer()));
  }
  // Quotient of the two reals in single precision, as div forms it.
  volatile float x = realOf(a), y = realOf(b);
  float q = x / y;
  if (std::isnan(q)) return ip.raise(Error::undefinedresult), 0;
  int32_t r = q >= 2147483648.0f ? INT32_MAX : q <= -2147483648.0f ? INT32_MIN : int32_t(q);
  return replaceTwo(ip, ip.intObj(r));
}

int op_mod(Interp& ip, int) {
  int32_t x = ip.ostack.top(1).integer(), y = ip.ostack.top(0).integer();
  if (y == 0) return ip.raise(Error::undefinedresult), 0;
  return replaceTwo(ip, ip.intObj(y == -1 ? 0 : x % y));
}

int op_neg(Interp& ip, int) {
  Object o = ip.ostack.top();
  if (o.isInfinity()) return replaceOne(ip, unchanged(ip, o));
  if (o.type() == kIntType) {
    if (o.integer() == INT32_MIN) return replaceOne(ip, ip.realObj(2147483648.0f));
    return replaceOne(ip, ip.intObj(-o.integer()));
  }
  o.value ^= 0x80000000u;
  return replaceOne(ip, unchanged(ip, o));
}

int op_abs(Interp& ip, int) {
  Object o = ip.ostack.top();
  if (o.isInfinity()) return replaceOne(ip, unchanged(ip, o));
  if (o.type() == kIntType) {
    if (o.integer() == INT32_MIN) return replaceOne(ip, ip.realObj(2147483648.0f));
    return replaceOne(ip, ip.intObj(o.integer() < 0 ? -o.integer() : o.integer()));
  }
  o.value &= 0x7FFFFFFFu;
  return replaceOne(ip, unchanged(ip, o));
}

// clang-format off
int op_ceiling(Interp& ip, int) { return roundReal(ip, [](double x) { return std::ceil(x); }); }
int op_floor(Interp& ip, int) { return roundReal(ip, [](double x) { return std::floor(x); }); }
int op_round(Interp& ip, int) { return roundReal(ip, [](double x) { return std::floor(x + 0.5); }); }
int op_truncate(Interp& ip, int) { return roundReal(ip, [](double x) { return std::trunc(x); }); }
// clang-format on

int op_sqrt(Interp& ip, int) {
  const Object o = ip.ostack.top();
  if (o.value & 0x80000000u) return ip.raise(Error::rangecheck), 0;
  if (o.isInfinity()) return replaceOne(ip, unchanged(ip, o));
  double x = o.number();
  return replaceOne(ip, realResult(ip, [&] { return std::sqrt(x); }));
}

int op_atan(Interp& ip, int) {
  const Object num = ip.ostack.top(1), den = ip.ostack.top(0);
  if (realOf(num) == 0.0f && realOf(den) == 0.0f) return ip.raise(Error::undefinedresult), 0;
  if (num.isInfinity()) return replaceTwo(ip, ip.realObj(90.0f));
  if (den.isInfinity()) return replaceTwo(ip, ip.realObj(0.0f));
  double y = num.number(), x = den.number();
  Object r = realResult(ip, [&] {
    double deg = std::atan2(y, x) * 57.29577951307855;
    return deg < 0.0 ? deg + 360.0 : deg;
  });
  // A tiny negative angle rounds up to a full turn, which is the angle 0.
  if (r.type() == kRealType && r.real() >= 360.0f && !r.isInfinity()) r = ip.realObj(0.0f);
  return replaceTwo(ip, r);
}

int op_cos(Interp& ip, int) { return trigonometric(ip, false); }
int op_sin(Interp& ip, int) { return trigonometric(ip, true); }

int op_exp(Interp& ip, int) {
  const Object base = ip.ostack.top(1), exponent = ip.ostack.top(0);
  if (base.value == 0 && exponent.value == 0) return ip.raise(Error::undefinedresult), 0;
  if (base.value == 0) return replaceTwo(ip, ip.realObj(0.0f));
  if (exponent.value == 0) return replaceTwo(ip, ip.realObj(1.0f));
  if (base.isInfinity() || exponent.isInfinity()) return replaceTwo(ip, infinity(ip));
  double b = base.number(), e = exponent.number();
  if (b < 0.0 && exponent.type() == kRealType && std::trunc(e) != e) return ip.raise(Error::undefinedresult), 0;
  return replaceTwo(ip, realResult(ip, [&] { return std::pow(b, e); }));
}

int op_ln(Interp& ip, int) { return logarithm(ip, 0.6931472f); }
int op_log(Interp& ip, int) { return logarithm(ip, 0.30103f); }

// clang-format off
int op_and(Interp& ip, int) { return bitwise(ip, [](uint32_t x, uint32_t y) { return x & y; }); }
int op_or(Interp& ip, int) { return bitwise(ip, [](uint32_t x, uint32_t y) { return x | y; }); }
int op_xor(Interp& ip, int) { return bitwise(ip, [](uint32_t x, uint32_t y) { return x ^ y; }); }
// clang-format on

int op_not(Interp& ip, int) {
  Object o = ip.ostack.top();
  o.value = o.type() == kBoolType ? (o.value == 1 ? 0u : 1u) : ~o.value;
  return replaceOne(ip, unchanged(ip, o));
}

int op_bitshift(Interp& ip, int) {
  uint32_t v = ip.ostack.top(1).value;
  int32_t shift = ip.ostack.top(0).integer();
  unsigned m = unsigned(shift) & 31u;  // shift mod 32, in 0-31
  if (shift > 0)
    v <<= m;
  else if (shift < 0)
    v >>= (32u - m) & 31u;
  return replaceTwo(ip, ip.intObj(int32_t(v)));
}

int op_eq(Interp& ip, int) {
  bool equal = objectsEqual(ip, ip.ostack.top(1), ip.ostack.top(0));
  if (ip.failed()) return 0;
  return replaceTwo(ip, ip.boolObj(equal));
}

int op_ne(Interp& ip, int) {
  bool equal = objectsEqual(ip, ip.ostack.top(1), ip.ostack.top(0));
  if (ip.failed()) return 0;
  return replaceTwo(ip, ip.boolObj(!equal));
}

// clang-format off
int op_ge(Interp& ip, int) { return relational(ip, [](int c) { return c >= 0; }); }
int op_gt(Interp& ip, int) { return relational(ip, [](int c) { return c > 0; }); }
int op_le(Interp& ip, int) { return relational(ip, [](int c) { return c <= 0; }); }
int op_lt(Interp& ip, int) { return relational(ip, [](int c) { return c < 0; }); }
// clang-format on

int op_srand(Interp& ip, int) {
  ip.rng.seed = ip.ostack.top().value;
  ip.ostack.pop();
  return 0;
}

int op_rrand(Interp& ip, int) {
  ip.push(ip.intObj(int32_t(ip.rng.seed)));
  return 0;
}

// A shift-register generator: a seed with its top bit clear has taken only
// 7 of the 13 steps, so the next call finishes the mixing.
int op_rand(Interp& ip, int) {
  uint32_t seed = ip.rng.seed, state;
  int steps;
  if (seed == 1) {
    state = 0x77DFB056u;
    steps = 0;
  } else {
    state = seed & 0x7FFFFFFFu;
    steps = (seed & 0x80000000u) ? 13 : 7;
  }
  for (int i = 0; i < steps; ++i) {
    uint32_t x0 = state ^ (state << 16);
    uint32_t x1 = (x0 << 4) ^ x0;
    uint32_t x2 = (x1 << 4) ^ x0;
    uint32_t x3 = (x2 << 4) ^ x0;
    state = ((x3 & 0x10000000u) << 2) | (state >> 1);
    if (state == 0) state = 0x0F0F0F0Fu;
  }
  ip.rng.seed = steps == 13 ? state : state | 0x80000000u;
  ip.push(ip.intObj(int32_t(state)));
  return 0;
}

int op_usertime(Interp& ip, int) {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  uint32_t seconds = uint32_t(ms / 1000) & 0x3FFFFFu;
  uint32_t clock = seconds * 1000u + uint32_t(ms % 1000);
  ip.push(ip.intObj(int32_t(clock)));
  return 0;
}

}  // namespace core
