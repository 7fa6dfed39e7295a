// The execution engine: procedures, loops, stop and exit, invocations and
// the operand signature check.
#include <gtest/gtest.h>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::ps;
using qvtest::PsCase;

// Runs each case as a separate job through ps and compares the whole output. The input is attached
// to a failure so the message shows which case broke.
void expectCases(std::initializer_list<PsCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

// The line an uncaught error prints after its report, because the rest of the job is then skipped.
constexpr const char* kFlush = "!Flushing: rest of job (to end-of-file) will be ignored ]%%\n";

// The string case shows that forall over a string pushes byte values, so 97 and 98 for (ab). The
// dictionary case shows entries coming back in the order they were put. A negative repeat count is
// a rangecheck, while a count of zero simply runs the body no times.
TEST(Engine, ProceduresAndControl) {
  expectCases({
      {"{ 1 2 3 } exec pstack", "3\n2\n1\n"},
      {"{ {1} } exec ==", "{1}\n"},
      {"true { (yes) = } if false { (no) = } if", "yes\n"},
      {"false { 1 } { 2 } ifelse ==", "2\n"},
      {"3 { (a) print } repeat 0 { (b) print } repeat () =", "aaa\n"},
      {"-1 { } repeat", "[rangecheck]repeat]\n" + std::string(kFlush)},
      {"/x 0 def { /x x 1 add def x 5 eq { exit } if } loop x =", "5\n"},
      {"[ 1 2 3 ] { = } forall", "1\n2\n3\n"},
      {"(ab) { = } forall", "97\n98\n"},
      {"1 2 3 4 5 5 packedarray { = } forall", "1\n2\n3\n4\n5\n"},
      {"/d 3 dict def d /a 1 put d /b 2 put d { exch =print ( ) print = } forall", "a 1\nb 2\n"},
      {"[ ] { = } forall 0 dict { } forall (done) =", "done\n"},
      {"{ 1 2 } cvlit xcheck = { 1 } xcheck = /a cvx xcheck = (s) cvx xcheck =", "false\ntrue\ntrue\ntrue\n"},
  });
}

// With an integer start and increment, the control values stay integers even against a real limit:
// 0 to 5.5 gives six integers. A real increment gives reals, a zero increment runs nothing, and a
// limit the wrong way runs nothing.
TEST(Engine, ForLoops) {
  expectCases({
      {"0 1 5 { } for pstack", "5\n4\n3\n2\n1\n0\n"},
      {"0 1 5.5 { } for count =", "6\n"},
      {"0 1 5.5 { } for type =", "integertype\n"},
      {"0 0.5 1 { } for pstack", "1.0\n0.5\n0.0\n"},
      {"1 0 10 { } for count =", "0\n"},
      {"3 -1 1 { =print } for () =", "321\n"},
      {"1 1 0 { } for count =", "0\n"},
  });
}

// The for case checks that exit keeps the values pushed before it: 0 to 3 stay on the stack.
TEST(Engine, StopAndExit) {
  expectCases({
      {"{ stop } stopped =", "true\n"},
      {"{ } stopped =", "false\n"},
      {"{ exit } loop (after) =", "after\n"},
      {"exit", "[invalidexit]exit]\n" + std::string(kFlush)},
      // The error raised by exit is caught by the stopped it tried to leave.
      {"{ exit } stopped = $error /errorname get =", "true\ninvalidexit\n"},
      {"1 { { exit } loop (in) = } repeat (out) =", "in\nout\n"},
      {"0 1 10 { dup 3 eq { exit } if } for pstack", "3\n2\n1\n0\n"},
      {"{ 1 { stop } repeat } stopped = (next) =", "true\nnext\n"},
  });
}

// A refused operator leaves its operands in place, so (a) and 2 are still there after the
// typecheck.
TEST(Engine, SignatureCheck) {
  expectCases({
      {"(a) 2 add", "[typecheck]add]\n" + std::string(kFlush)},
      {"{ (a) 2 add } stopped pop pstack", "2\n(a)\n"},
      {"2 add", "[stackunderflow]add]\n" + std::string(kFlush)},
      {"{ (abc) 1 (x) put } stopped = $error /errorname get =", "true\ntypecheck\n"},
      {"/d 1 dict def d /k 5 put d /k get =", "5\n"},
  });
}

// The control bytes between tokens are skipped, so the job prints as if they were spaces.
TEST(Engine, ControlCharactersAreNoOps) {
  expectCases({
      {"1 \x04 2 add =", "3\n"},
      {"\x1b (esc) = \x1a", "esc\n"},
  });
}

// In the second case, r is followed by 1, so the call is not the last element and each call adds a
// frame until stopped catches the overflow.
TEST(Engine, TailCallsDoNotGrowTheStack) {
  // A procedure whose last element calls itself runs in constant space.
  expectCases({
      {"/n 0 def /r { /n n 1 add def n 10000 lt { r } if } def r n =", "10000\n"},
      {"/r { r 1 } def { r } stopped = $error /errorname get =", "true\nexecstackoverflow\n"},
  });
}

// p calls itself inside the moveto procedure of pathforall, so each level opens another nested
// invocation. (alive) shows the job carries on after the limitcheck.
TEST(Engine, NestedInvocationsAreLimited) {
  // pathforall runs its procedures in a nested engine invocation; the
  // eleventh nested invocation is refused.
  expectCases({
      {"/p { newpath 0 0 moveto { pop pop p } {} {} {} pathforall } def { p } stopped = "
       "$error /errorname get = (alive) =",
       "true\nlimitcheck\nalive\n"},
  });
}

}  // namespace

namespace {

// Markers copied out by execstack run only on top of their own frames.
TEST(Engine, StrayControlMarkersAreRefused) {
  // The for loop copies the execution stack and exits at once. The entry second from the top of
  // the copy is stored as m, and clear drops the control value and the copy.
  const char* grab = "0 1 3 { 10 array execstack exit } for dup length 2 sub get /m exch def clear ";
  // Running m outside its own loop is a typecheck.
  EXPECT_EQ(qvtest::ps(std::string(grab) + "{ m } stopped = $error /errorname get ="), "true\ntypecheck\n");
  const char* grabLoop = "{ 10 array execstack exit } loop dup length 2 sub get /m exch def clear ";
  // For a marker taken from loop, the test only checks that stopped reports an error and that the
  // job goes on.
  EXPECT_EQ(qvtest::ps(std::string(grabLoop) + "{ m } stopped = (alive) ="), "true\nalive\n");
  // Executing every copied entry in turn must still end the program with status 0.
  EXPECT_EQ(qvtest::runQvox("10 array execstack { exec } forall (end) =").status, 0);
}

}  // namespace
