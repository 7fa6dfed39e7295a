// Names, dictionaries and the dictionary stack.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::caught;
using qvtest::ps;
using qvtest::PsCase;

// Each case runs the input through ps and compares the whole output. The input is added to the
// failure message so the failing case is named.
void expectCases(std::initializer_list<PsCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

TEST(Dict, DefinitionsAndLookup) {
  // An inner dictionary shadows the outer one only until end. store replaces the topmost existing
  // definition rather than adding one to the current dictionary. The last two cases show that the
  // keys 1 and 1.0 find the same entry.
  expectCases({
      {"/a 1 def (a) load =", "1\n"},
      {"5 dict dup /x 1 put begin x end =", "1\n"},
      {"/x 1 def 5 dict begin /x 2 def x = end x =", "2\n1\n"},
      {"/x 1 def 5 dict begin x = /x 2 def x = end x =", "1\n2\n1\n"},
      {"/x 1 def /x 2 store x =", "2\n"},
      {"5 dict begin /y 1 def /y 3 store y = end", "3\n"},
      {"/z 7 def /z where { /z get = } if /nosuch where =", "7\nfalse\n"},
      {"userdict /q known = /q 1 def userdict /q known = userdict (q) known =", "false\ntrue\ntrue\n"},
      {"3 dict maxlength = 3 dict length = countdictstack =", "3\n0\n2\n"},
      {"4 array dictstack length = 2 array dictstack 0 get systemdict eq =", "2\ntrue\n"},
      {"1 dict begin 2 dict begin countdictstack = cleardictstack countdictstack =", "4\n2\n"},
      {"currentdict userdict eq =", "true\n"},
      {"1 dict dup 1 (one) put 1 get =", "one\n"},
      {"1 dict dup 1.0 (x) put 1 get =", "x\n"},
  });
}

TEST(Dict, EnumerationKeepsFirstDefinitionOrder) {
  // b keeps the place of its first definition while showing its later value 4.
  EXPECT_EQ(ps("/d 5 dict def d begin /b 1 def /a 2 def /c 3 def /b 4 def end "
               "d { exch =print ( ) print = } forall"),
            "b 4\na 2\nc 3\n");
}

TEST(Dict, Errors) {
  // caught yields the error name with a newline, or "no error". A 0 dict takes no entry and a 1
  // dict refuses a second key rather than growing.
  EXPECT_EQ(caught("0 dict begin /x 1 def"), "dictfull\n");
  EXPECT_EQ(caught("1 dict dup /a 1 put /b 2 put"), "dictfull\n");
  EXPECT_EQ(caught("systemdict /x 3 put"), "invalidaccess\n");
  EXPECT_EQ(caught("systemdict begin /foo 1 def"), "invalidaccess\n");
  EXPECT_EQ(caught("/nosuchname load"), "undefined\n");
  EXPECT_EQ(caught("end"), "dictstackunderflow\n");
  EXPECT_EQ(caught("-1 dict"), "rangecheck\n");
  EXPECT_EQ(caught("65536 dict"), "rangecheck\n");
  // dictstack needs an array at least as long as the stack, which holds two dictionaries at the
  // start.
  EXPECT_EQ(caught("1 array dictstack"), "rangecheck\n");
  EXPECT_EQ(caught("null 1 def"), "typecheck\n");
}

TEST(Dict, StoreIntoReadOnlySystemdict) {
  // add lives in systemdict only, which is read-only.
  EXPECT_EQ(caught("/add 3 store"), "invalidaccess\n");
  EXPECT_EQ(caught("userdict /foo 1 put"), "no error\n");
}

TEST(Dict, DictionaryStackOverflow) {
  // Eighteen begins on top of systemdict and userdict fit; the nineteenth
  // fails and its operand is gone.
  std::string job = "/n 0 def { { 1 dict begin userdict /n n 1 add put } loop } stopped pop ";
  // n lives in userdict, so it counts only the begins that succeeded. The expected count of 2
  // shows the pushed dictionaries are gone once the error is caught.
  EXPECT_EQ(ps(job + "$error /errorname get = countdictstack = n ="), "dictstackoverflow\n2\n18\n");
}

TEST(Dict, CacheFollowsTheStack) {
  // The per-name cache must be dropped by begin and end.
  EXPECT_EQ(ps("/x 1 def /d 1 dict def d /x 2 put x = d begin x = end x = d begin x = end"), "1\n2\n1\n2\n");
  // A put into the current dictionary, not only def, must be seen by the very next lookup of x.
  EXPECT_EQ(ps("/x 1 def /d 2 dict def d begin x = currentdict /x 5 put x = end x ="), "1\n5\n1\n");
}

}  // namespace
