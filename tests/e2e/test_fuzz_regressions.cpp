// Hostile jobs of the kind the fuzzer produces: each must end normally (the
// program exits with status 0) with the error report the job deserves, never
// a crash, a sanitizer report or a hang. Inputs the fuzzer itself found are
// added to the tables here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::runQvox;

const std::string kFlush = "!Flushing: rest of job (to end-of-file) will be ignored ]%%\n";

std::string report(const std::string& error, const std::string& command) {
  return "[" + error + "]" + command + "]\n" + kFlush;
}

struct HostileCase {
  std::string input;
  std::string expected;  // the whole standard output
};

void expectNormalEnd(const std::vector<HostileCase>& cases) {
  for (const auto& c : cases) {
    auto r = runQvox(c.input);
    // A job that ends in an error ends the program with status 1, like a
    // crash it is not.
    EXPECT_EQ(r.status, c.expected.find(kFlush) == std::string::npos ? 0 : 1) << c.input;
    EXPECT_EQ(r.out, c.expected) << c.input;
  }
}

TEST(FuzzRegressions, UnfinishedTokensAndControlBytes) {
  expectNormalEnd({
      {std::string(60, '{'), report("syntaxerror", "--nostringval--")},
      {std::string(60, '(') + " unterminated", report("syntaxerror", "--nostringval--")},
      {"<414243", report("syntaxerror", "--nostringval--")},
      {"(\\", report("syntaxerror", "--nostringval--")},
      {std::string("1 (a) add\0\xff\x80 junk", 16), report("typecheck", "add")},
      {std::string("\0 (after) =", 11), "after\n"},  // NUL is white space
      {"//nonexist", report("undefined", "nonexist")},
      {"{ //nonexist }", report("undefined", "nonexist")},
  });
}

TEST(FuzzRegressions, StacksAndMemoryRunOutCleanly) {
  expectNormalEnd({
      {"[ 0 1 1 1000 { } for ]", report("stackoverflow", "@ifor")},
      {"(x) 100000 { dup } repeat", report("stackoverflow", "dup")},
      {"/p { p 1 } def p", report("execstackoverflow", "p")},
      {"1 1 300 { pop 1 dict begin } for", report("dictstackoverflow", "begin")},
      {"end end end", report("dictstackunderflow", "end")},
      {"1 1 20 { pop save } for", report("limitcheck", "save")},
      {"save save restore restore restore", report("stackunderflow", "restore")},
      {"1 1 1000 { pop 65000 string pop } for", report("VMerror", "string")},
      {"2147483647 dict", report("rangecheck", "dict")},
      {"1 2 3 4 5 6 7 8 9 10 5 1000000 roll pstack", "10\n9\n8\n7\n6\n5\n4\n3\n2\n1\n"},
  });
}

// A structure that contains itself: printing it stops at a nesting limit.
TEST(FuzzRegressions, SelfContainingStructuresArePrintedBoundedly) {
  for (const char* input : {"/a 1 array def a 0 a put a ==", "/a 1 array def a 0 a put a pstack"}) {
    auto r = runQvox(input);
    EXPECT_EQ(r.status, 1) << input;  // the nesting limit is an error
    const std::string command = std::string(input).substr(std::string(input).rfind(' ') + 1);
    const std::string tail = report("limitcheck", command);
    ASSERT_GE(r.out.size(), tail.size()) << input;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << input;
  }
  expectNormalEnd({{"/d 1 dict def d /x d put d { pop pop } forall d ==", "-dictionary-\n"}});
}

// Jobs that change the error machinery itself still end, and the rest of
// the job is still ignored.
TEST(FuzzRegressions, SabotagedErrorHandlingStillEndsTheJob) {
  // The exit status tells whether an error was left pending: a stop or quit
  // that ends the job is not one, an error inside the error handling is.
  struct Case {
    std::string input, expected;
    int status;
  };
  const Case cases[] = {
      {"errordict /typecheck { stop } put 1 (a) add (after) =", kFlush, 0},
      {"errordict /handleerror { 1 (a) add } put 1 (a) add (after) =", kFlush, 1},
      {"messagedict /reporterror { 1 (a) add } put 1 (a) add (after) =", kFlush, 1},
      {"messagedict /flushingjob { flushingjob } put 1 (a) add (after) =", "[typecheck]add]\n", 1},
      {"userdict /messagedict { } put 1 (a) add (after) =", "[typecheck]add]\n", 1},
      {"{ stop } loop (after) =", kFlush, 0},
      {"quit (after) =", kFlush, 0},
  };
  for (const Case& c : cases) {
    auto r = runQvox(c.input);
    EXPECT_EQ(r.status, c.status) << c.input;
    EXPECT_EQ(r.out, c.expected) << c.input;
  }
}

}  // namespace
