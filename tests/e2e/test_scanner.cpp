// The scanner and token.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::caught;
using qvtest::ps;
using qvtest::PsCase;

// Integers outside 32 bits become reals, but a radix number wraps: 16#FFFFFFFE reads as -2.
// 16#FFFFFFFF, a base outside 2..36, a digit outside the base or a leading sign turn the token
// into a name. 1e-50 underflows to 0.0, and a lone dot or an exponent with no digits is a name.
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
  // Each case prints its input when it fails.
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

// Backslash escapes are undone when the job's own text is scanned, but not when a string is run
// with cvx exec. CR LF inside a string counts as one byte (length 3), and a lone CR reads as 10.
TEST(Scanner, Strings) {
  const PsCase cases[] = {
      {"(a(b)c) =", "a(b)c\n"},
      {"(\\101) =", "A\n"},                   // escapes apply in files
      {"((\\\\101)) cvx exec =", "\\101\n"},  // but not in string sources
      {"(a\r\nb) length =", "3\n"},
      {"(a\rb) 1 get =", "10\n"},
      {"(\\n\\t\\\\\\(\\)) length =", "5\n"},
      {"(a\\\nb) =", "ab\n"},
      // After a line continuation an escape or the closing parenthesis
      // keeps its meaning, after LF as after CR or CR LF.
      {"(lzh \\\n\\(SCO\\) and) =", "lzh (SCO) and\n"},
      {"(a\\\r\n\\(b\\)) =", "a(b)\n"},
      {"(end\\\n) =", "end\n"},
      {"(\\0\\777) length =", "2\n"},
      {"<48 65 6C 6C 6F> = <414> length = <> length =", "Hello\n2\n0\n"},
      {"<414> 1 get =", "64\n"},
  };
  // In the hex case <414> the odd last digit is padded with zero, giving bytes 41 and 40, so
  // element 1 is 64.
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

// A lone slash makes a name of length 0. //add is replaced by the operator while scanning. Inside
// a procedure, [ is kept as a name and not as an array.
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

// Each source is run with cvx exec so the error comes from scanning the string. Nesting of 49
// braces is accepted and 50 is a syntaxerror. An unknown name of 127 bytes runs and is undefined,
// while 128 bytes, or a literal name of 200, is a limitcheck.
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

// token leaves the rest of the string, then the object, then true, so pstack prints true first. A
// source holding only a closing parenthesis gives false, where running it gives syntaxerror.
TEST(Scanner, Token) {
  const PsCase cases[] = {
      {"(abc) token pstack", "true\nabc\n()\n"},
      {"() token =", "false\n"},
      {"( 12 rest) token pop == ==", "12\n(rest)\n"},
      {"(\\)) cvx token =", "false\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

// A root whose QVDrv.ini turns the scanning of "<<" and ">>" off.
class DictBracketsOff : public ::testing::Test {
 protected:
  // Provisions a fresh root with qvctl from the folder that QV_BIN names, then adds dictbrackets=0
  // as the first line of the section whose header it finds.
  void SetUp() override {
    char dir[] = "/tmp/qvbrackets-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
    const std::string qvctl = std::string(std::getenv("QV_BIN")) + "/qvctl";
    ASSERT_EQ(std::system((qvctl + " --root " + root_ + " provision >/dev/null 2>&1").c_str()), 0);
    const std::string ini = root_ + "/drive_c/WINDOWS/QVDrv.ini";
    std::stringstream text;
    text << std::ifstream(ini).rdbuf();
    std::string s = text.str();
    const size_t at = s.find("[DravikPort]\n");
    ASSERT_NE(at, std::string::npos);
    // 13 is the header's length: twelve characters plus its newline, so the setting goes right
    // below the header.
    s.insert(at + 13, "dictbrackets=0\n");
    std::ofstream(ini, std::ios::trunc) << s;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // --root makes the job use the edited root and not the default one.
  std::string run(const std::string& input) { return qvtest::runQvox(input, {"--root", root_}).out; }
  std::string root_;
};

// Each body runs under stopped; an error prints its name.
struct BracketCase {
  // on is the output with the default scanning, off is the output with dictbrackets=0.
  std::string body, on, off;
};

// With the default, << and >> scan as executable names inside procedures, so running << /a 1 >>
// fails with undefined on the name. A lone < or > is a syntaxerror in both modes.
const BracketCase kBracketCases[] = {
    {"({<<}) cvx exec 0 get dup type =print ( ) print xcheck =", "nametype true\n", "syntaxerror\n"},
    {"({>>}) cvx exec 0 get dup type =print ( ) print xcheck =", "nametype true\n", "syntaxerror\n"},
    {"({<<>>}) cvx exec dup length = 0 get ==", "2\n<<\n", "syntaxerror\n"},
    {"({<< <41> >>}) cvx exec dup length = 1 get =", "3\nA\n", "syntaxerror\n"},
    {"(<< /a 1 >>) cvx exec", "undefined\n", "syntaxerror\n"},
    {"(<) cvx exec", "syntaxerror\n", "syntaxerror\n"},
    {"(> >) cvx exec", "syntaxerror\n", "syntaxerror\n"},
};

// A case that runs without error prints only its own output.
std::string underStopped(const std::string& body) { return "{ " + body + " } stopped { $error /errorname get = } if"; }

// Level 2 code behind a languagelevel test, as document generators write it.
constexpr const char* kGuardedLevel2 =
    "/languagelevel where { pop languagelevel } { 1 } ifelse 2 ge {\n"
    "  << /PageSize [612 792] >> setpagedevice\n"
    "} if (past the set-up) =\n";

TEST(Scanner, DictBracketsAreNamesByDefault) {
  // The guarded code runs to its end, so the scanner accepted the << and >> inside the procedure
  // with no syntaxerror.
  for (const auto& c : kBracketCases) EXPECT_EQ(ps(underStopped(c.body)), c.on) << c.body;
  EXPECT_EQ(ps(kGuardedLevel2), "past the set-up\n");
}

TEST_F(DictBracketsOff, ScannerFollowsTheLanguageExactly) {
  for (const auto& c : kBracketCases) EXPECT_EQ(run(underStopped(c.body)), c.off) << c.body;
  // With the setting off, scanning the procedure meets << and the whole guard fails with
  // syntaxerror.
  EXPECT_NE(run(kGuardedLevel2).find("syntaxerror"), std::string::npos);
}

}  // namespace
