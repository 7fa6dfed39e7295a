// Arithmetic, relational, bitwise and random-number operators, and the text
// form of reals, through the real program.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::ps;
using qvtest::PsCase;

// An operator that fails inside stopped: the error name, then the operand
// stack, which must still hold the operands.
struct ErrorCase {
  // The boolean from stopped is popped unchecked, so only the expected error name in the output
  // shows that the code really failed.
  const char* code;
  // pstack prints the top of the stack first, so operands appear in reverse order of pushing: "1 0
  // div" expects 0 before 1.
  const char* expected;  // "/errorname\n" followed by pstack output
};

// For "1 0 div" the program run is "{ 1 0 div } stopped pop $error /errorname get == pstack"; ==
// prints the error name with its leading slash.
std::string underStopped(const std::string& code) {
  return std::string("{ ") + code + " } stopped pop $error /errorname get == pstack";
}

// Each input runs as a separate program and its whole output must match exactly; the input is
// added to a failure message to name the case.
void runCases(const PsCase* begin, const PsCase* end) {
  for (const PsCase* c = begin; c != end; ++c) EXPECT_EQ(ps(c->input), c->expected) << c->input;
}

// Same as runCases, but each code is first wrapped by underStopped.
void runErrors(const ErrorCase* begin, const ErrorCase* end) {
  for (const ErrorCase* c = begin; c != end; ++c) EXPECT_EQ(ps(underStopped(c->code)), c->expected) << c->code;
}

// Integer add and sub stay integers while the exact result fits 32 bits signed, else give a real:
// 2147483647 1 add is 2147483648, out of range, so a real printed as 2.14748e+09. -2147483648
// itself stays an integer, and -1 minus it is 2147483647, back to an integer.
TEST(Math, AddSubOverflowToReal) {
  const PsCase cases[] = {
      {"1 2 add ==", "3\n"},
      {"2147483647 1 add dup type == ==", "realtype\n2.14748e+09\n"},
      {"2147483647 1 add 2147483648.0 eq ==", "true\n"},
      {"-2147483647 2 sub dup type == ==", "realtype\n-2.14748e+09\n"},
      {"-2147483647 1 sub dup type == ==", "integertype\n-2147483648\n"},
      {"-2147483647 1 sub -1 add type ==", "realtype\n"},
      {"0 -2147483647 1 sub sub type ==", "realtype\n"},
      {"-1 -2147483647 1 sub sub ==", "2147483647\n"},
      {"1.5 2 add ==", "3.5\n"},
      {"10 0.25 sub ==", "9.75\n"},
      {"3e37 10 mul dup add ==", "Infinity.0\n"},
      {"-3e37 10 mul 3e37 10 mul sub ==", "Infinity.0\n"},
      {"1e39 -1e39 add ==", "Infinity.0\n"},  // Infinity passes through
      {"5 1e39 sub ==", "Infinity.0\n"},
  };
  runCases(std::begin(cases), std::end(cases));
}

// The cases pin the boundaries: -2147483648 and 2147483647 both come out real, while -2147483647
// and 2147483646 stay integers.
TEST(Math, MulRule) {
  const PsCase cases[] = {
      {"46341 46341 mul dup type == ==", "realtype\n2.14749e+09\n"},
      {"65536 32767 mul dup type == ==", "integertype\n2147418112\n"},
      {"32767 -32768 mul ==", "-1073709056\n"},
      {"-65536 32768 mul dup type == ==", "realtype\n-2.14748e+09\n"},  // -2^31 itself becomes a real
      {"-65535 32768 mul dup type == ==", "integertype\n-2147450880\n"},
      {"2147483647 1 mul type ==", "realtype\n"},  // 2147483647 itself becomes a real
      {"2147483646 1 mul dup type == ==", "integertype\n2147483646\n"},
      {"-2147483647 1 mul type ==", "integertype\n"},
      {"2.5 4 mul ==", "10.0\n"},
      {"1e38 10 mul ==", "Infinity.0\n"},
      {"1e38 10 mul =", "Infinity.0\n"},
      {"3e37 20 mul == -3e37 20 mul == 3e37 9 mul ==", "Infinity.0\nInfinity.0\n2.7e+38\n"},
      {"0 1e39 mul ==", "Infinity.0\n"},
  };
  runCases(std::begin(cases), std::end(cases));
}

// div always gives a real, even for 4 2. idiv truncates toward zero, takes reals by truncating
// them, and clamps results outside the integer range to 2147483647 or -2147483648. mod takes the
// sign of the dividend: -7 2 mod is -1.
TEST(Math, Division) {
  const PsCase cases[] = {
      {"1 2 div ==", "0.5\n"},
      {"4 2 div dup type == ==", "realtype\n2.0\n"},
      {"1e39 0.5 div ==", "Infinity.0\n"},
      {"7 1e39 div ==", "0.0\n"},
      {"1 -0.0 div ==", "Infinity.0\n"},
      {"3e37 0.01 div ==", "Infinity.0\n"},
      {"-7 2 idiv ==", "-3\n"},
      {"7 -2 idiv ==", "-3\n"},
      {"7.9 2 idiv dup type == ==", "integertype\n3\n"},
      {"-7.9 2 idiv ==", "-3\n"},
      {"3e10 1 idiv ==", "2147483647\n"},
      {"-3e10 1.0 idiv ==", "-2147483648\n"},
      {"-2147483647 1 sub 1 idiv ==", "-2147483648\n"},
      {"-7 2 mod ==", "-1\n"},
      {"7 -2 mod ==", "1\n"},
      {"-2147483647 1 sub -1 mod ==", "0\n"},
  };
  runCases(std::begin(cases), std::end(cases));
  // A failing operator leaves its operands on the stack. -2147483648 -1 idiv fails though the same
  // operands give 0 under mod, and mod rejects a real divisor that idiv accepts.
  const ErrorCase errors[] = {
      {"1 0 div", "/undefinedresult\n0\n1\n"},
      {"1 0.0 div", "/undefinedresult\n0.0\n1\n"},
      {"1 0 idiv", "/undefinedresult\n0\n1\n"},
      {"1.5 0.0 idiv", "/undefinedresult\n0.0\n1.5\n"},
      {"-2147483647 1 sub -1 idiv", "/undefinedresult\n-1\n-2147483648\n"},
      {"5 0 mod", "/undefinedresult\n0\n5\n"},
      {"5 1.0 mod", "/typecheck\n1.0\n5\n"},
      {"(a) 2 div", "/typecheck\n2\n(a)\n"},
      {"2 div", "/stackunderflow\n2\n"},
  };
  runErrors(std::begin(errors), std::end(errors));
}

// round takes halves upward (2.5 to 3.0, -2.5 to -2.0), and the rounding operators keep the
// operand's type: a real gives a real, 7 gives the integer 7. neg and abs of -2147483648 turn
// real.
TEST(Math, SignAndRounding) {
  const PsCase cases[] = {
      {"5 neg == -2.5 neg == 0.0 neg == 1e39 neg ==", "-5\n2.5\n0.0\nInfinity.0\n"},
      {"-2147483647 1 sub neg dup type == ==", "realtype\n2.14748e+09\n"},
      {"-2147483647 1 sub abs dup type == ==", "realtype\n2.14748e+09\n"},
      {"-5 abs == 5 abs == -2.5 abs == 1e39 abs ==", "5\n5\n2.5\nInfinity.0\n"},
      {"3.2 ceiling == -3.2 ceiling == 3.7 floor == -3.2 floor ==", "4.0\n-3.0\n3.0\n-4.0\n"},
      {"2.5 round == -2.5 round == 3.49 round == -3.5 round ==", "3.0\n-2.0\n3.0\n-3.0\n"},
      {"3.9 truncate == -3.9 truncate ==", "3.0\n-3.0\n"},
      {"7 ceiling dup type == == 7 round == 1e39 floor ==", "integertype\n7\n7\nInfinity.0\n"},
  };
  runCases(std::begin(cases), std::end(cases));
}

// Angles are in degrees. atan takes numerator then denominator and answers from 0 up to under 360,
// so -1 1 atan is 315. sin and cos go round by 360: 420 cos equals 60 cos. A negative base works
// with an integer-valued exponent only, so -2 2.0 exp is 4.0.
TEST(Math, Functions) {
  const PsCase cases[] = {
      {"16 sqrt == 2.0 sqrt == 0 sqrt == 1e39 sqrt ==", "4.0\n1.41421\n0.0\nInfinity.0\n"},
      {"0 1 atan == -1 0 atan == 1 0 atan == 1 1 atan == 0 -1 atan ==", "0.0\n270.0\n90.0\n45.0\n180.0\n"},
      {"-1 1 atan == 1e39 -1 atan == -1 1e39 atan ==", "315.0\n90.0\n0.0\n"},
      {"-1e-10 1 atan ==", "0.0\n"},  // a hair below a full turn is the angle 0
      {"0 cos == 90 cos 1e-6 lt == 180 cos == 60 cos == 420 cos == -300 cos ==", "1.0\ntrue\n-1.0\n0.5\n0.5\n0.5\n"},
      {"0 sin == 90 sin == 30 sin == 390.0 sin == -330 sin == 1e39 sin ==", "0.0\n1.0\n0.5\n0.5\n0.5\nInfinity.0\n"},
      {"360 sin abs 1e-6 lt == 720.0 sin abs 1e-6 lt ==", "true\ntrue\n"},
      {"2 10 exp == 2 -1 exp == 9 0.5 exp == -2 3 exp == -2 2.0 exp ==", "1024.0\n0.5\n3.0\n-8.0\n4.0\n"},
      {"0 5 exp == 0 -1 exp == 5 0 exp == 5 0.0 exp ==", "0.0\n0.0\n1.0\n1.0\n"},
      {"1e39 2 exp == 2 1e39 exp == 10 39 exp ==", "Infinity.0\nInfinity.0\nInfinity.0\n"},
      {"100 log == 1 ln == 1 log == 2.718281828 ln == 1000.0 log ==", "2.0\n0.0\n0.0\n1.0\n3.0\n"},
      {"1e39 ln ==", "Infinity.0\n"},
  };
  runCases(std::begin(cases), std::end(cases));
  // sqrt, ln and log give rangecheck below their domain, while 0 0 atan, 0 0 exp and a negative
  // base with a fractional exponent give undefinedresult.
  const ErrorCase errors[] = {
      {"-4 sqrt", "/rangecheck\n-4\n"},
      {"-0.0 sqrt", "/rangecheck\n0.0\n"},
      {"0.0 neg sqrt", "/rangecheck\n0.0\n"},  // neg flips the sign bit of zero too
      {"0 0 atan", "/undefinedresult\n0\n0\n"},
      {"0.0 -0.0 atan", "/undefinedresult\n0.0\n0.0\n"},
      {"0 0 exp", "/undefinedresult\n0\n0\n"},
      {"0.0 0 exp", "/undefinedresult\n0\n0.0\n"},
      {"-8 0.5 exp", "/undefinedresult\n0.5\n-8\n"},
      {"0 ln", "/rangecheck\n0\n"},
      {"-1.5 log", "/rangecheck\n-1.5\n"},
      {"(x) sin", "/typecheck\n(x)\n"},
  };
  runErrors(std::begin(errors), std::end(errors));
}

// Shift counts go round by 32: 1 33 bitshift is 2 and 8 -33 bitshift is 4. A right shift brings in
// zeros, so -1 -1 bitshift is 2147483647. not is bitwise on integers (5 not is -6) and logical on
// booleans.
TEST(Math, BitsAndBooleans) {
  const PsCase cases[] = {
      {"12 10 and == 12 10 or == 12 10 xor ==", "8\n14\n6\n"},
      {"true false and == true false or == true true xor ==", "false\ntrue\nfalse\n"},
      {"0 not == -1 not == 5 not == true not == false not ==", "-1\n0\n-6\nfalse\ntrue\n"},
      {"1 32 bitshift == -1 -1 bitshift == 1 31 bitshift == 1 33 bitshift ==", "1\n2147483647\n-2147483648\n2\n"},
      {"8 -2 bitshift == 8 -32 bitshift == 8 -33 bitshift == -8 0 bitshift ==", "2\n8\n4\n-8\n"},
  };
  runCases(std::begin(cases), std::end(cases));
  // Booleans and integers do not mix, and not and bitshift reject reals.
  const ErrorCase errors[] = {
      {"true 1 and", "/typecheck\n1\ntrue\n"},
      {"1.0 not", "/typecheck\n1.0\n"},
      {"1 1.0 bitshift", "/typecheck\n1.0\n1\n"},
  };
  runErrors(std::begin(errors), std::end(errors));
}

// eq compares numbers across types, strings with names by their text and arrays by identity, so
// [1] dup eq is true but [1] [1] eq is false. Strings order by unsigned bytes, a prefix first;
// 16777217 is not above 16777216.0 once compared as a real.
TEST(Math, Relations) {
  const PsCase cases[] = {
      {"1 1.0 eq == 1 2 eq == 0.0 -0.0 eq == 1 1.0 ne ==", "true\nfalse\ntrue\nfalse\n"},
      {"(abc) /abc eq == /abc (abc) eq == (abc) /abd eq == (abc) (abc) eq ==", "true\ntrue\nfalse\ntrue\n"},
      {"[1] dup eq == [1] [1] eq == mark mark eq == null null eq == 1 (1) eq ==", "true\nfalse\ntrue\ntrue\nfalse\n"},
      {"/add load /add load eq == true true eq == true false ne ==", "true\ntrue\ntrue\n"},
      {"1 2 lt == 2 1 gt == 2 2 ge == 2 2 le == 1.5 1 gt == 1 1.5 ge ==", "true\ntrue\ntrue\ntrue\ntrue\nfalse\n"},
      {"-2147483647 2147483647 lt == 1e39 3e37 gt == 16777217 16777216.0 gt ==", "true\ntrue\nfalse\n"},
      {"(\\200) (a) lt == (abc) (abd) lt == (ab) (abc) lt == (abc) (ab) gt == (ab) (ab) ge == () () le ==",
       "true\ntrue\ntrue\ntrue\ntrue\ntrue\n"},
  };
  runCases(std::begin(cases), std::end(cases));
  // A string without read access fails with invalidaccess on either side, and pstack then shows it
  // as -string-.
  const ErrorCase errors[] = {
      {"(a) noaccess (a) eq", "/invalidaccess\n(a)\n-string-\n"},
      {"(a) (b) executeonly lt", "/invalidaccess\n-string-\n(a)\n"},
      {"(a) 1 lt", "/typecheck\n1\n(a)\n"},
      {"1 eq", "/stackunderflow\n1\n"},
  };
  runErrors(std::begin(errors), std::end(errors));
}

// The state starts at 1, and rrand returns it raw while rand clears its sign bit: after 1 srand
// one rand leaves -136335274, and rand returned 2147483648 - 136335274 = 2011148374. In the last
// case the loop pushes 500 integers, and the handler reads the advanced state.
TEST(Math, RandomNumbers) {
  const PsCase cases[] = {
      {"rrand == rand == rand ==", "1\n2011148374\n275496701\n"},
      {"1 srand rand == rand == rrand ==", "2011148374\n275496701\n275496701\n"},
      {"1 srand rand pop rrand ==", "-136335274\n"},
      {"12345 srand rrand ==", "12345\n"},
      {"12345 srand rand rand 12345 srand rand rand 3 -1 roll eq 3 1 roll eq ==", "true\n"},
      {"-5 srand rand 0 ge rand 0 ge and ==", "true\n"},
      // A full stack: stackoverflow, but the generator has advanced.
      {"errordict /stackoverflow { clear rrand == } put 1 srand 0 1 499 { } for rand", "-136335274\n"},
  };
  runCases(std::begin(cases), std::end(cases));
}

// usertime changes between runs, so only its type is checked.
TEST(Math, Usertime) { EXPECT_EQ(ps("usertime type =="), "integertype\n"); }

// Reals print like C's %g with six significant digits plus ".0" when no point or exponent shows:
// 123456.7 gives 123457.0, 1234567.0 gives 1.23457e+06.
TEST(Math, RealTextForms) {
  const PsCase cases[] = {
      {"1.0 == 0.5 == 123.456 == 123456.7 == 1234567.0 ==", "1.0\n0.5\n123.456\n123457.0\n1.23457e+06\n"},
      {"1.0e10 == 0.0001 == 0.00001 == -2.5 == 999999.5 == 3.14159265 ==",
       "1e+10\n0.0001\n1e-05\n-2.5\n1e+06\n3.14159\n"},
      {"0.0 == 100000.0 == 100000.5 == 123456.2 == 1e-4 == 1.5e-5 == 2e20 == -1.25e-7 ==",
       "0.0\n100000.0\n100001.0\n123456.2\n0.0001\n1.5e-05\n2e+20\n-1.25e-07\n"},
      {"0.1 = 1e6 = 1e5 = 12.0 = 99.99999 =", "0.1\n1e+06\n100000.0\n12.0\n100.0\n"},
  };
  runCases(std::begin(cases), std::end(cases));
}

}  // namespace
