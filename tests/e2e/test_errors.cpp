// Error dispatch, errordict, $error and the report.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::ps;

// Printed after the report of an uncaught error; the rest of the job is skipped.
constexpr const char* kFlush = "!Flushing: rest of job (to end-of-file) will be ignored ]%%\n";

TEST(Errors, ReportAndFlush) {
  // (after) is never printed, because the flush skips everything that follows the error.
  EXPECT_EQ(ps("(before) = 1 (a) add (after) ="), "before\n[typecheck]add]\n" + std::string(kFlush));
  EXPECT_EQ(ps("nosuchname"), "[undefined]nosuchname]\n" + std::string(kFlush));
  EXPECT_EQ(ps("(x) cvx /a get"), "[typecheck]get]\n" + std::string(kFlush));
}

TEST(Errors, ErrorStateIsRecorded) {
  // errorname is stored as a literal name (/typecheck), and command is the operator itself
  // (--add--).
  EXPECT_EQ(ps("1 (a) { add } stopped = pstack $error /errorname get == $error /command get =="),
            "true\n(a)\n1\n/typecheck\n--add--\n");
  // The 1 and 0 stay on the stack, and newerror is set to true.
  EXPECT_EQ(ps("{ 1 0 div } stopped pstack $error /newerror get ="), "true\n0\n1\ntrue\n");
  // The name is pushed once, by the engine, and .error takes it as the command.
  EXPECT_EQ(ps("{ nosuchname } stopped pop count = $error /command get =="), "0\nnosuchname\n");
  // The ostack snapshot holds only the 5, and dstack holds two dictionaries.
  EXPECT_EQ(ps("5 { nosuch } stopped pop $error /ostack get length = $error /dstack get length ="), "1\n2\n");
}

TEST(Errors, HandleErrorReportsOnce) {
  // The output shows only one report across the two handleerror calls.
  EXPECT_EQ(ps("{ 1 (a) add } stopped pop handleerror handleerror (end) ="), "[typecheck]add]\nend\n");
}

TEST(Errors, ReplacedErrorProcedure) {
  // The replaced handler pops one value and prints. No flush follows, and 1 and (a) stay on the
  // stack.
  EXPECT_EQ(ps("errordict /typecheck { pop (caught) = } put 1 (a) add pstack"), "caught\n(a)\n1\n");
}

// The loop pushes 0 to 600. The packed array starts with 0, and $error ostack holds that one
// array.
TEST(Errors, OperandStackOverflowPacksTheStack) {
  // The 501st push moves all 500 operands into one array.
  EXPECT_EQ(ps("{ 0 1 600 { } for } stopped = count = dup length = 0 get = $error /ostack get length ="),
            "true\n1\n500\n0\n1\n");
}

TEST(Errors, DebugVmSnapshot) {
  // Without $debug the snapshot is three nulls; with $debug set, its first element is 2.
  EXPECT_EQ(ps("{ 1 0 div } stopped pop $error /$cur_vm get =="), "[-null--null--null-]\n");
  EXPECT_EQ(ps("$error /$debug true put { 1 0 div } stopped pop $error /$cur_vm get 0 get ="), "2\n");
}

TEST(Errors, ExecStackOverflowCutsBackToStopped) {
  // After the overflow is caught, fewer than ten entries remain on the exec stack.
  EXPECT_EQ(ps("/r { r 1 } def { r } stopped = countexecstack 10 lt ="), "true\ntrue\n");
}

}  // namespace
