// Type conversions and type names, through the real program.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::ps;
using qvtest::PsCase;

// Runs the code under stopped and drops the boolean, then prints the error name with `==`, so it
// carries a slash as in "/rangecheck". Then pstack lists the operands still on the stack, top
// first. Each error table therefore expects the error name followed by the operands the failing
// operator left in place.
std::string underStopped(const std::string& code) {
  return std::string("{ ") + code + " } stopped pop $error /errorname get == pstack";
}

// cvi truncates toward zero, so 3.9 gives 3 and -3.9 gives -3. A string is read as a number token
// and the text after it is ignored, so "(7 junk)" gives 7. A radix form such as 16#ff gives 255.
TEST(Convert, Numbers) {
  const PsCase cases[] = {
      {"12 cvi == 3.9 cvi == -3.9 cvi == 0.0 cvi ==", "12\n3\n-3\n0\n"},
      {"2147483520.0 cvi == -2147483648.0 cvi ==", "2147483520\n-2147483648\n"},
      {"2147483648.0 cvi ==", "-2147483648\n"},  // 2^31 itself wraps
      {"(12) cvi == ( 3.7 ) cvi == (-2.5e1) cvi == (16#ff) cvi == (7 junk) cvi ==", "12\n3\n-25\n255\n7\n"},
      {"(12) readonly cvi ==", "12\n"},
      {"5 cvr == 2.5 cvr == (7) cvr == (-2.5e1) cvr == 1e39 cvr ==", "5.0\n2.5\n7.0\n-25.0\nInfinity.0\n"},
      {"-2147483647 1 sub cvr ==", "-2.14748e+09\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
  // Past the wrap at 2^31, 2147483904.0 is refused with rangecheck. The real operand stays on the
  // stack and pstack prints it as -2.14748e+09, with six significant digits. A string without read
  // access prints as -string-.
  const PsCase errors[] = {
      {"2147483904.0 cvi", "/rangecheck\n2.14748e+09\n"},
      {"-2147483904.0 cvi", "/rangecheck\n-2.14748e+09\n"},
      {"1e39 cvi", "/rangecheck\nInfinity.0\n"},
      {"(1e20) cvi", "/rangecheck\n(1e20)\n"},
      {"(abc) cvi", "/typecheck\n(abc)\n"},
      {"() cvi", "/typecheck\n()\n"},
      {"(/x) cvr", "/typecheck\n(/x)\n"},
      {"(12) executeonly cvi", "/invalidaccess\n-string-\n"},
      {"(12) noaccess cvr", "/invalidaccess\n-string-\n"},
      {"/x cvi", "/typecheck\n/x\n"},
      {"(\\)) cvr", "/syntaxerror\n())\n"},
  };
  for (const auto& c : errors) EXPECT_EQ(ps(underStopped(c.input)), c.expected) << c.input;
}

TEST(Convert, Names) {
  const PsCase cases[] = {
      {"(abc) cvn == (abc) cvx cvn == (abc) readonly cvn ==", "/abc\nabc\n/abc\n"},
      {"(abc) cvn /abc eq == () cvn length ==", "true\n0\n"},
      {"(a b) cvn dup length == 10 string cvs ==", "3\n(a b)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
  std::string name127(127, 'n');
  // A name of 127 characters is accepted. The next case shows that 128 characters fail with
  // rangecheck and leave the 128-byte string behind, so `length` reports 128.
  EXPECT_EQ(ps("(" + name127 + ") cvn length =="), "127\n");
  EXPECT_EQ(ps("{ (" + name127 + "x) cvn } stopped pop $error /errorname get == length =="), "/rangecheck\n128\n");
  EXPECT_EQ(ps(underStopped("(abc) executeonly cvn")), "/invalidaccess\n-string-\n");
}

// When the value has no text form, as with procedures, arrays and null, cvs writes
// --nostringval--.
TEST(Convert, Cvs) {
  const PsCase cases[] = {
      {"12 10 string cvs == -7 3 string cvs ==", "(12)\n(-7)\n"},
      {"2.5 10 string cvs == 1e39 10 string cvs == 1234567.0 20 string cvs ==", "(2.5)\n(Infinity.0)\n(1.23457e+06)\n"},
      {"true 5 string cvs == /foo 10 string cvs == (str) 10 string cvs ==", "(true)\n(foo)\n(str)\n"},
      {"/add load 10 string cvs == [1] 20 string cvs == null 20 string cvs ==",
       "(add)\n(--nostringval--)\n(--nostringval--)\n"},
      {"() 5 string cvs length ==", "0\n"},
      // The result shares the string: the rest keeps its old bytes.
      {"(xxxxx) dup 12 exch cvs pop ==", "(12xxx)\n"},
      // ...and so it is no newer than the string for restore.
      {"/s 10 string def save 5 s cvs exch restore == save 5 2 s cvrs exch restore ==", "(5)\n(101)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
  // The target string is still all zero bytes in every expected result, which shows nothing is
  // written before the check fails.
  const PsCase errors[] = {
      {"123 2 string cvs", "/rangecheck\n(\\0\\0)\n123\n"},
      {"1 1 string readonly cvs", "/invalidaccess\n(\\0)\n1\n"},
      {"(ab) executeonly 5 string cvs", "/invalidaccess\n(\\0\\0\\0\\0\\0)\n-string-\n"},
      {"1 /x cvs", "/typecheck\n/x\n1\n"},
  };
  for (const auto& c : errors) {
    std::string expected = c.expected;
    // Turns each two-character marker \0 in the expected text into a real NUL byte, because pstack
    // prints the untouched string's bytes raw. For example, "(\\0\\0)" becomes "(", NUL, NUL, ")".
    // Each replacement removes a marker, so searching again from the start always ends.
    for (size_t at; (at = expected.find("\\0")) != std::string::npos;) expected.replace(at, 2, 1, '\0');
    EXPECT_EQ(ps(underStopped(c.input)), expected) << c.input;
  }
}

// In any radix other than 10 the value is taken as 32 unsigned bits, so -1 gives FFFFFFFF. Reals
// are truncated first, so 255.9 gives FF, and out-of-range reals clamp, so 1e39 gives 7FFFFFFF and
// -1e20 gives 80000000. Radix 10 formats reals as cvs does, so 123456.7 gives 123457.0.
TEST(Convert, Cvrs) {
  const PsCase cases[] = {
      {"-1 16 10 string cvrs == 255 2 8 string cvrs == 255 16 2 string cvrs ==", "(FFFFFFFF)\n(11111111)\n(FF)\n"},
      {"-5 10 10 string cvrs == 0 36 5 string cvrs == 35 36 5 string cvrs ==", "(-5)\n(0)\n(Z)\n"},
      {"2.5 10 10 string cvrs == 1e39 10 20 string cvrs == 123456.7 10 20 string cvrs ==",
       "(2.5)\n(Infinity.0)\n(123457.0)\n"},
      {"255.9 16 10 string cvrs == -1.5 16 10 string cvrs ==", "(FF)\n(FFFFFFFF)\n"},
      {"1e39 16 10 string cvrs == 1e20 8 20 string cvrs == -1e20 16 10 string cvrs ==",
       "(7FFFFFFF)\n(17777777777)\n(80000000)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
  // 256 in base 2 needs nine digits but the string holds eight, so the result is rangecheck. A
  // radix of 1 or 37 is refused too.
  const PsCase errors[] = {
      {"256 2 8 string cvrs", "/rangecheck\n(\\0\\0\\0\\0\\0\\0\\0\\0)\n2\n256\n"},
      {"1 1 4 string cvrs", "/rangecheck\n(\\0\\0\\0\\0)\n1\n1\n"},
      {"1 37 4 string cvrs", "/rangecheck\n(\\0\\0\\0\\0)\n37\n1\n"},
      {"1 10 4 string readonly cvrs", "/invalidaccess\n(\\0\\0\\0\\0)\n10\n1\n"},
      {"(1) 10 4 string cvrs", "/typecheck\n(\\0\\0\\0\\0)\n10\n(1)\n"},
  };
  for (const auto& c : errors) {
    std::string expected = c.expected;
    for (size_t at; (at = expected.find("\\0")) != std::string::npos;) expected.replace(at, 2, 1, '\0');
    EXPECT_EQ(ps(underStopped(c.input)), expected) << c.input;
  }
}

TEST(Convert, TypeNames) {
  // `{}` reports arraytype, and only "[] 0 packedarray" gives packedarraytype.
  const PsCase cases[] = {
      {"[ 1 1.0 true (s) /n [] 0 packedarray {} null /add load 1 dict save ] { type == } forall",
       "integertype\nrealtype\nbooleantype\nstringtype\nnametype\narraytype\npackedarraytype\narraytype\n"
       "nulltype\noperatortype\ndicttype\nsavetype\n"},
      {"mark type == 1 type xcheck ==", "marktype\ntrue\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

}  // namespace
