// The scanner and token.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::ps;
using qvtest::PsCase;
using qvtest::caught;


TEST(Scanner, Numbers) {
  const PsCase cases[] = {
      {"123 == -0 == +5 == 2147483647 ==", "123\n0\n5\n2147483647\n"},
      {"2147483648 type = -2147483648 type =", "realtype\nrealtype\n"},
      {"16#FF = 2#101 = 36#Z = 16#FFFFFFFE =", "255\n5\n35\n-2\n"},
      {"/x { 16#FFFFFFFF } def /x load 0 get type =", "nametype\n"},
      {"{ 37#1 1#1 16#G +16#F } { type =print ( ) print } forall () =", "nametype nametype nametype nametype \n"},
      {"1.5 == .5 == 5. == 1e5 == -2.5e-1 ==", "1.5\n0.5\n5.0\n100000.0\n-0.25\n"},
      {"{ . 1E } { type = } forall", "nametype\nnametype\n"},
      {"1e-50 == 1e50 == -1e50 ==", "0.0\nInfinity.0\nInfinity.0\n"},
      {".123456789 ==", "0.123457\n"},
      {"{ abc%comment\n} dup length = 0 get type =", "1\nnametype\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

TEST(Scanner, Strings) {
  const PsCase cases[] = {
      {"(a(b)c) =", "a(b)c\n"},
      {"(\\101) =", "A\n"},                       // escapes apply in files
      {"((\\\\101)) cvx exec =", "\\101\n"},   // but not in string sources
      {"(a\r\nb) length =", "3\n"},
      {"(a\rb) 1 get =", "10\n"},
      {"(\\n\\t\\\\\\(\\)) length =", "5\n"},
      {"(a\\\nb) =", "ab\n"},
      {"(\\0\\777) length =", "2\n"},
      {"<48 65 6C 6C 6F> = <414> length = <> length =", "Hello\n2\n0\n"},
      {"<414> 1 get =", "64\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

TEST(Scanner, NamesAndProcedures) {
  const PsCase cases[] = {
      {"/ length =", "0\n"},
      {"{ //add } 0 get ==", "--add--\n"},
      {"{1 {2} 3} dup length = 1 get xcheck =", "3\ntrue\n"},
      {"{ [1 2] } 0 get ==", "[\n"},
      {"[1 2] length =", "2\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

TEST(Scanner, Errors) {
  EXPECT_EQ(caught("(//nosuchname) cvx exec"), "undefined\n");
  EXPECT_EQ(caught("(<4G>) cvx exec"), "syntaxerror\n");
  EXPECT_EQ(caught("(\\)) cvx exec"), "syntaxerror\n");
  EXPECT_EQ(caught("({ 1 2) cvx exec"), "syntaxerror\n");
  EXPECT_EQ(caught("(" + std::string(50, '{') + std::string(50, '}') + ") cvx exec"), "syntaxerror\n");
  EXPECT_EQ(caught("(" + std::string(49, '{') + std::string(49, '}') + ") cvx exec"), "no error\n");
  EXPECT_EQ(caught("(/" + std::string(200, 'a') + ") cvx exec"), "limitcheck\n");
  EXPECT_EQ(caught("(" + std::string(127, 'a') + ") cvx exec"), "undefined\n");
  EXPECT_EQ(caught("(" + std::string(128, 'a') + ") cvx exec"), "limitcheck\n");
}

TEST(Scanner, Token) {
  const PsCase cases[] = {
      {"(abc) token pstack", "true\nabc\n()\n"},
      {"() token =", "false\n"},
      {"( 12 rest) token pop == ==", "12\n(rest)\n"},
      {"(\\)) cvx token =", "false\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

}  // namespace
