// Operand-stack operators, marks and the execution-stack queries, through
// the real program.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::ps;
using qvtest::PsCase;

// The error name and the operand stack left behind by code run under stopped.
std::string underStopped(const std::string& code) {
  // == prints the error name as a literal name, then pstack lists the operands left behind, top
  // first. The boolean from stopped is popped.
  return std::string("{ ") + code + " } stopped pop $error /errorname get == pstack";
}

// Pushes n integers 1..n: a way to fill the operand stack.
std::string fill(int n) { return "1 1 " + std::to_string(n) + " { } for "; }

// pstack lists the top first. [ pushes a mark, so the second cleartomark removes [ and 2. Inside
// exec, countexecstack is one more than outside, so the difference is 1.
TEST(Stack, Operators) {
  const PsCase cases[] = {
      {"1 2 pop pstack", "1\n"},
      {"1 2 exch pstack", "1\n2\n"},
      {"(a) dup pstack", "(a)\n(a)\n"},
      {"1 2 3 0 index pstack", "3\n3\n2\n1\n"},
      {"1 2 3 2 index pstack", "1\n3\n2\n1\n"},
      {"1 2 3 clear count ==", "0\n"},
      {"1 2 3 count ==", "3\n"},
      {"mark 1 2 counttomark == cleartomark count ==", "2\n0\n"},
      {"1 mark 2 mark counttomark == cleartomark pstack", "0\n2\n-mark-\n1\n"},
      {"1 [ 2 mark 3 cleartomark cleartomark pstack", "1\n"},
      {"[1 (a) /b {c}] ==", "[1(a)/b{c}]\n"},
      {"[ ] dup length == ==", "0\n[]\n"},
      {"1 [ 2 [ 3 ] ] pstack", "[2[3]]\n1\n"},
      {"[ 1 2 ] dup 0 9 put ==", "[92]\n"},
      {"mark 1 ] ==", "[1]\n"},
      {"countexecstack type ==", "integertype\n"},
      {"{ countexecstack 1 pop } exec countexecstack sub ==", "1\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

// n j roll turns the top n objects by j, with j taken modulo n. 3 -7 roll acts as 3 2 roll: 1 2 3
// becomes 2 3 1, and pstack prints 1 3 2. An n of 0 or 1 or a j that is a multiple of n changes
// nothing. The 6 2 case turns two cycles of three.
TEST(Stack, Roll) {
  const PsCase cases[] = {
      {"1 2 3 4 5 5 2 roll pstack", "3\n2\n1\n5\n4\n"},
      {"(a) (b) (c) 3 -1 roll pstack", "(a)\n(c)\n(b)\n"},
      {"(a) (b) (c) 3 1 roll pstack", "(b)\n(a)\n(c)\n"},
      {"1 2 3 3 -7 roll pstack", "1\n3\n2\n"},
      {"1 2 3 3 3 roll pstack", "3\n2\n1\n"},
      {"1 2 3 3 0 roll pstack", "3\n2\n1\n"},
      {"1 2 3 1 5 roll pstack", "3\n2\n1\n"},
      {"1 2 3 0 -2147483647 roll pstack", "3\n2\n1\n"},
      {"1 2 3 3 -2147483647 1 sub roll pstack", "2\n1\n3\n"},  // -2^31 mod 3 = 1
      {"1 2 3 4 5 6 6 2 roll pstack", "4\n3\n2\n1\n6\n5\n"},   // two cycles
      {"1 2 3 4 5 6 6 -3 roll pstack", "3\n2\n1\n6\n5\n4\n"},
      {"[ 1 2 3 4 5 6 7 8 9 10 10 4 roll ] ==", "[78910123456]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

// On error the operands stay as they were, including the faulty ones: 1 2 2 index leaves 1 2 2.
// roll checks n against the depth of the stack, so 5 1 roll over four objects underflows.
TEST(Stack, Errors) {
  const PsCase cases[] = {
      {"1 2 2 index", "/rangecheck\n2\n2\n1\n"},
      {"1 2 -1 index", "/rangecheck\n-1\n2\n1\n"},
      {"0 index", "/rangecheck\n0\n"},
      {"1 2 -1 1 roll", "/rangecheck\n1\n-1\n2\n1\n"},
      {"1 2 3 4 5 1 roll", "/stackunderflow\n1\n5\n4\n3\n2\n1\n"},
      {"1 3 1 roll", "/stackunderflow\n1\n3\n1\n"},
      {"1 (a) roll", "/typecheck\n(a)\n1\n"},
      {"1 2 cleartomark", "/unmatchedmark\n2\n1\n"},
      {"1 counttomark", "/unmatchedmark\n1\n"},
      {"1 2 ]", "/unmatchedmark\n2\n1\n"},
      {"exch", "/stackunderflow\n"},
      {"1 exch", "/stackunderflow\n1\n"},
      {"dup", "/stackunderflow\n"},
      {"1.0 index", "/typecheck\n1.0\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps(underStopped(c.input)), c.expected) << c.input;
}

// A full operand stack (500 objects) refuses one more.
TEST(Stack, Overflow) {
  // An uncaught overflow prints the operator's name in the report, then this line. Any operator
  // that pushes fails once 500 objects are on the stack. With 499, the first dup reaches 500, pop
  // returns to 499, the second dup refills and count overflows.
  const std::string flushing = "!Flushing: rest of job (to end-of-file) will be ignored ]%%\n";
  const struct {
    std::string input, expected;
  } cases[] = {
      {fill(499) + "dup pop dup count", "[stackoverflow]count]\n" + flushing},
      {fill(500) + "dup", "[stackoverflow]dup]\n" + flushing},
      {fill(500) + "count", "[stackoverflow]count]\n" + flushing},
      {fill(500) + "mark", "[stackoverflow]mark]\n" + flushing},
      {fill(500) + "[", "[stackoverflow][]\n" + flushing},
      {fill(500) + "countexecstack", "[stackoverflow]countexecstack]\n" + flushing},
      {fill(499) + "mark counttomark", "[stackoverflow]counttomark]\n" + flushing},
      {fill(500) + "rrand", "[stackoverflow]rrand]\n" + flushing},
      {fill(500) + "usertime", "[stackoverflow]usertime]\n" + flushing},
      {fill(498) + "498 1 roll count == ==", "498\n497\n"},
      {fill(500) + "clear count ==", "0\n"},
      {fill(499) + "498 index ==", "1\n"},
      {"mark " + fill(499) + "] length ==", "499\n"},
  };
  // 498 1 roll lifts the stack to 500 and pops back to 498, so count pushes 498, the top is then
  // 497, and both are printed. mark plus 499 integers reach 500, and ] collects 499.
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

// execstack fills the array's first part with the execution stack, bottom first, so the last
// element is the running procedure. Its length equals countexecstack. Within a for, the copy holds
// the two operators shown.
TEST(Stack, ExecStack) {
  const PsCase cases[] = {
      // The copy ends with the procedure being run.
      {"{ 20 array execstack dup length 1 sub get == } exec", "{duplength1subget==}\n"},
      {"{ countexecstack 20 array execstack length eq == } exec", "true\n"},
      {"{ 0 1 0 { pop 20 array execstack } for } exec { dup type /operatortype eq { = } { pop } ifelse } forall",
       "@exec\n@ifor\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
  // On error the array stays as it was: one slot is too few, and a read-only or packed array is
  // refused.
  const PsCase errors[] = {
      {"1 array execstack", "/rangecheck\n[-null-]\n"},
      {"1 array readonly execstack", "/invalidaccess\n[-null-]\n"},
      {"0 packedarray execstack", "/invalidaccess\n[]\n"},
      {"(a) execstack", "/typecheck\n(a)\n"},
  };
  for (const auto& c : errors) EXPECT_EQ(ps(underStopped(c.input)), c.expected) << c.input;
}

}  // namespace
