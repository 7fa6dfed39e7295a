// Arrays, strings, packed arrays and dictionaries as composites: making,
// reading, changing, intervals, copy, search and access attributes.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::ps;
using qvtest::PsCase;

void runCases(std::initializer_list<PsCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

// Runs body inside stopped and prints the error name, then what is left on
// the stack, so that a case shows both the error and that the operands stayed.
std::string caught(const std::string& body) { return "{ " + body + " } stopped pop $error /errorname get = pstack"; }

// After a caught stackoverflow the error machinery has moved the whole
// operand stack into one array: print the error, the array's length and its
// last element (the old top).
const std::string kStackInArray = " $error /errorname get = dup length = dup length 1 sub get ==";

struct ErrCase {
  const char* body;
  const char* expected;  // error name line, then the stack left, top first
};

void runErrorCases(std::initializer_list<ErrCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(ps(caught(c.body)), c.expected) << c.body;
}

TEST(Composite, MakingArraysStringsAndPackedArrays) {
  runCases({
      {"3 array ==", "[-null--null--null-]\n"},
      {"0 array length =", "0\n"},
      {"65535 array length =", "65535\n"},
      {"3 string dup length = 0 get =", "3\n0\n"},
      {"0 string length =", "0\n"},
      {"1 2 3 3 packedarray ==", "[123]\n"},
      {"0 packedarray length =", "0\n"},
      // Every encoded form comes back: small and large integers, booleans,
      // names, reals, marks, nulls, operators and whole objects.
      {"-1 18 19 -2 true /lit /exe cvx 2.5 mark null /add load (s) [1] 13 packedarray aload pstack",
       "[-11819-2true/litexe2.5-mark--null---add--(s)[1]]\n[1]\n(s)\n--add--\n-null-\n-mark-\n2.5\nexe\n/lit\n"
       "true\n-2\n19\n18\n-1\n"},
      {"1 2 2 packedarray dup rcheck = dup wcheck = xcheck =", "true\nfalse\nfalse\n"},
      {"(below) 1 2 2 packedarray pop =", "below\n"},
  });
  runErrorCases({
      {"65536 array", "rangecheck\n65536\n"},
      {"-1 array", "rangecheck\n-1\n"},
      {"65536 string", "rangecheck\n65536\n"},
      {"-1 string", "rangecheck\n-1\n"},
      {"-1 packedarray", "rangecheck\n-1\n"},
      {"1 2 3 5 packedarray", "stackunderflow\n5\n3\n2\n1\n"},
      {"(a) array", "typecheck\n(a)\n"},
      // Nothing is ever freed without restore, so object memory runs out.
      {"{ 65535 array pop } loop", "VMerror\n65535\n"},
      {"{ 65535 string pop } loop", "VMerror\n65535\n"},
  });
}

TEST(Composite, Length) {
  runCases({
      {"(abc) length =", "3\n"},
      {"/abcd length =", "4\n"},
      {"[1 2] length =", "2\n"},
      {"1 2 300 3 packedarray length =", "3\n"},
      {"5 dict dup /a 1 put dup /b 2 put length =", "2\n"},
      {"[1 2] readonly length =", "2\n"},
  });
  runErrorCases({
      {"[1 2] executeonly length", "invalidaccess\n-array-\n"},
      {"(ab) noaccess length", "invalidaccess\n-string-\n"},
      {"1 dict noaccess length", "invalidaccess\n-dictionary-\n"},
      {"5 length", "typecheck\n5\n"},
  });
}

TEST(Composite, Get) {
  std::string longKey(128, 'k');
  runCases({
      {"(abc) 1 get =", "98\n"},
      {"(\\377) 0 get =", "255\n"},
      {"[1 (two) 3] 1 get =", "two\n"},
      {"1 2 300 -5 4 packedarray 2 get =", "300\n"},
      {"1 2 300 -5 4 packedarray 3 get =", "-5\n"},
      {"/d 1 dict def d /k 5 put d /k get =", "5\n"},
      {"/d 1 dict def d /k 5 put d (k) get =", "5\n"},
      {"/d 2 dict def d 7 (seven) put d 7.0 get =", "seven\n"},
      {"[1 2] readonly 0 get =", "1\n"},
      // Access lives in the object: another object for the same array still reads.
      {"[1 2] dup executeonly pop 0 get =", "1\n"},
  });
  runErrorCases({
      {"(abc) 3 get", "rangecheck\n3\n(abc)\n"},
      {"(abc) -1 get", "rangecheck\n-1\n(abc)\n"},
      {"[] 0 get", "rangecheck\n0\n[]\n"},
      {"0 packedarray 0 get", "rangecheck\n0\n[]\n"},
      {"[1 2] executeonly 0 get", "invalidaccess\n0\n-array-\n"},
      {"(ab) noaccess 0 get", "invalidaccess\n0\n-string-\n"},
      {"1 dict noaccess /a get", "invalidaccess\n/a\n-dictionary-\n"},
      {"(abc) (x) get", "typecheck\n(x)\n(abc)\n"},
      {"1 dict null get", "typecheck\n-null-\n-dictionary-\n"},
  });
  // A missing key is undefined (the error report takes the key as its
  // command, so only the name is checked); a key that cannot be a name says why.
  for (const char* body : {"0 dict /a get", "1 dict dup /a 1 put /b get", "0 dict (x) get"})
    EXPECT_EQ(ps(std::string("{ ") + body + " } stopped pop $error /errorname get ="), "undefined\n") << body;
  EXPECT_EQ(ps("{ 1 dict dup /a 1 put (" + longKey + ") get } stopped pop $error /errorname get = count ="),
            "limitcheck\n2\n");
}

TEST(Composite, Put) {
  runCases({
      {"(abc) dup 1 120 put =", "axc\n"},
      {"(abc) dup 2 0 put length =", "3\n"},
      {"[1 2 3] dup 1 (x) put ==", "[1(x)3]\n"},
      {"1 dict dup /a 1 put dup /a 2 put /a get =", "2\n"},
      {"/d 1 dict def d (k) 3 put d /k get =", "3\n"},
      {"5 dict dup /x 1 put begin x end =", "1\n"},
      // put does not make the entry visible itself, but lookup still finds it.
      {"/x 1 def /d 1 dict def d begin x pop d /x 2 put x = end x =", "2\n1\n"},
  });
  runErrorCases({
      {"(abc) 1 256 put", "rangecheck\n256\n1\n(abc)\n"},
      {"(abc) 1 -1 put", "rangecheck\n-1\n1\n(abc)\n"},
      {"(abc) 3 65 put", "rangecheck\n65\n3\n(abc)\n"},
      {"[1] -1 0 put", "rangecheck\n0\n-1\n[1]\n"},
      {"(abc) readonly 0 65 put", "invalidaccess\n65\n0\n(abc)\n"},
      {"[1] readonly 0 0 put", "invalidaccess\n0\n0\n[1]\n"},
      {"(abc) 1 (x) put", "typecheck\n(x)\n1\n(abc)\n"},
      {"1 1 packedarray 0 5 put", "invalidaccess\n5\n0\n[1]\n"},
      {"1 dict readonly /a 1 put", "invalidaccess\n1\n/a\n-dictionary-\n"},
      {"1 dict dup /a 1 put /b 2 put", "dictfull\n2\n/b\n-dictionary-\n"},
      {"0 dict /a 1 put", "dictfull\n1\n/a\n-dictionary-\n"},
  });
  // The dictionary's access is shared by every object for it; at job level
  // the error ends the job.
  EXPECT_EQ(ps("/d 2 dict def d readonly pop d /x 1 put (not reached) ="),
            "[invalidaccess]put]\n!Flushing: rest of job (to end-of-file) will be ignored ]%%\n");
}

TEST(Composite, Getinterval) {
  runCases({
      {"[1 2 3] dup 1 2 getinterval 0 9 put ==", "[193]\n"},
      {"(abcdef) 2 3 getinterval =", "cde\n"},
      {"(abc) 3 0 getinterval length =", "0\n"},
      {"(abc) 0 3 getinterval =", "abc\n"},
      {"1 2 300 4 4 packedarray 2 2 getinterval ==", "[3004]\n"},
      {"1 2 300 4 4 packedarray 1 3 getinterval 2 get =", "4\n"},
      // The result keeps the operand's attributes.
      {"(abc) readonly 0 1 getinterval dup wcheck = rcheck =", "false\ntrue\n"},
      {"{1 2 3} 1 1 getinterval dup xcheck = ==", "true\n{2}\n"},
  });
  runErrorCases({
      {"(abc) 1 3 getinterval", "rangecheck\n3\n1\n(abc)\n"},
      {"(abc) -1 1 getinterval", "rangecheck\n1\n-1\n(abc)\n"},
      {"(abc) 0 -1 getinterval", "rangecheck\n-1\n0\n(abc)\n"},
      {"(abc) 4 0 getinterval", "rangecheck\n0\n4\n(abc)\n"},
      {"[1] 65536 0 getinterval", "rangecheck\n0\n65536\n[1]\n"},
      {"(abc) executeonly 0 1 getinterval", "invalidaccess\n1\n0\n-string-\n"},
  });
}

TEST(Composite, Putinterval) {
  runCases({
      {"(abcdef) dup 1 (XY) putinterval =", "aXYdef\n"},
      {"(abc) dup 3 () putinterval =", "abc\n"},
      {"[1 2 3 4] dup 1 [8 9] putinterval ==", "[1894]\n"},
      {"[0 0 0] dup 0 1 2 300 3 packedarray putinterval ==", "[12300]\n"},
      {"(abc) dup 0 (xy) readonly putinterval =", "xyc\n"},
      // Through one body, overlapping ranges come out as the source was.
      {"(abcdef) dup 1 2 index 0 5 getinterval putinterval =", "aabcde\n"},
      {"(abcdef) dup 0 2 index 1 5 getinterval putinterval =", "bcdeff\n"},
      {"[1 2 3 4] dup 1 2 index 0 3 getinterval putinterval ==", "[1123]\n"},
      {"[1 2 3 4] dup 0 2 index 1 3 getinterval putinterval ==", "[2344]\n"},
  });
  runErrorCases({
      {"(abc) 2 (XY) putinterval", "rangecheck\n(XY)\n2\n(abc)\n"},
      {"(abc) -1 (X) putinterval", "rangecheck\n(X)\n-1\n(abc)\n"},
      {"(abc) 65536 () putinterval", "rangecheck\n()\n65536\n(abc)\n"},
      {"(abc) readonly 0 (x) putinterval", "invalidaccess\n(x)\n0\n(abc)\n"},
      {"(abc) 0 (x) noaccess putinterval", "invalidaccess\n-string-\n0\n(abc)\n"},
      {"[1 2] 0 [3] executeonly putinterval", "invalidaccess\n-array-\n0\n[12]\n"},
      {"[1 2] 0 (x) putinterval", "typecheck\n(x)\n0\n[12]\n"},
      {"1 1 packedarray 0 [5] putinterval", "typecheck\n[5]\n0\n[1]\n"},
  });
}

TEST(Composite, CopyOperands) {
  runCases({
      {"1 2 3 2 copy pstack", "3\n2\n3\n2\n1\n"},
      {"1 2 0 copy pstack", "2\n1\n"},
      {"[1] 1 copy 0 2 put ==", "[2]\n"},
      // Exactly filling the stack is allowed; one more is not.
      {"1 1 250 {} for 250 copy clear (fits) =", "fits\n"},
  });
  runErrorCases({
      {"1 2 3 copy", "stackunderflow\n3\n2\n1\n"},
      {"1 -1 copy", "rangecheck\n-1\n1\n"},
      {"1 65536 copy", "rangecheck\n65536\n1\n"},
  });
  EXPECT_EQ(ps("1 1 251 {} for { 250 copy } stopped pop" + kStackInArray), "stackoverflow\n252\n250\n");
}

TEST(Composite, CopyArraysAndStrings) {
  runCases({
      {"[1 2 3] [0 0 0 0] copy ==", "[123]\n"},
      {"/a [0 0 0 0] def [1 2] a copy pop a ==", "[1200]\n"},
      {"/a [0 0 0 0] def [1 2] a copy 0 9 put a ==", "[9200]\n"},
      {"(ab) (xyz) copy =", "ab\n"},
      {"/s (xyz) def (ab) s copy pop s =", "abz\n"},
      {"() (xyz) copy length =", "0\n"},
      {"1 2 2 packedarray [0 0 0] copy ==", "[12]\n"},
      {"(ab) readonly (xyz) copy =", "ab\n"},
  });
  runErrorCases({
      {"(abc) (xy) copy", "rangecheck\n(xy)\n(abc)\n"},
      {"[1 2] [0] copy", "rangecheck\n[0]\n[12]\n"},
      {"(abc) (xyz) readonly copy", "invalidaccess\n(xyz)\n(abc)\n"},
      {"(abc) noaccess (xyz) copy", "invalidaccess\n(xyz)\n-string-\n"},
      {"[1] 1 1 packedarray copy", "invalidaccess\n[1]\n[1]\n"},
      {"(abc) [0 0 0] copy", "typecheck\n[000]\n(abc)\n"},
  });
}

TEST(Composite, CopyDictionaries) {
  runCases({
      {"/s 3 dict def s /a 1 put s /b 2 put s /c 3 put s 3 dict copy dup length = {exch =print ( ) print =} forall",
       "3\na 1\nb 2\nc 3\n"},
      {"/s 1 dict def s /a 1 put s readonly 1 dict copy dup wcheck = rcheck =", "false\ntrue\n"},
      {"3 dict 1 dict copy length =", "0\n"},
      {"3 dict dup /a 1 put 1 dict copy /a get =", "1\n"},
      // The copy is a new dictionary, not the source.
      {"/s 1 dict def s /a 1 put s 1 dict copy dup /a 9 put pop s /a get =", "1\n"},
  });
  runErrorCases({
      {"3 dict dup /a 1 put dup /b 2 put 1 dict copy", "rangecheck\n-dictionary-\n-dictionary-\n"},
      {"1 dict 2 dict dup /z 0 put copy", "rangecheck\n-dictionary-\n-dictionary-\n"},
      {"1 dict noaccess 1 dict copy", "invalidaccess\n-dictionary-\n-dictionary-\n"},
      {"1 dict 1 dict readonly copy", "invalidaccess\n-dictionary-\n-dictionary-\n"},
      {"1 dict [1] copy", "typecheck\n[1]\n-dictionary-\n"},
  });
}

TEST(Composite, AloadAndAstore) {
  runCases({
      {"[1 2 3] aload pstack", "[123]\n3\n2\n1\n"},
      {"1 (x) /n 3 packedarray aload pop pstack", "/n\n(x)\n1\n"},
      {"[] aload length =", "0\n"},
      {"1 2 3 3 array astore ==", "[123]\n"},
      {"(below) 1 2 2 array astore pop =", "below\n"},
      {"0 array astore length =", "0\n"},
      // With two free slots a one-element array loads; a two-element one does not.
      {"1 1 497 {} for [7] aload clear (fits) =", "fits\n"},
  });
  runErrorCases({
      {"[1 2] executeonly aload", "invalidaccess\n-array-\n"},
      {"1 2 3 array astore", "stackunderflow\n[-null--null--null-]\n2\n1\n"},
      {"1 2 [0 0] readonly astore", "invalidaccess\n[00]\n2\n1\n"},
      {"1 1 1 packedarray astore", "typecheck\n[1]\n1\n"},
  });
  EXPECT_EQ(ps("1 1 497 {} for { [7 8] aload } stopped pop" + kStackInArray), "stackoverflow\n498\n[78]\n");
}

TEST(Composite, Search) {
  runCases({
      {"(hello world) (o) search pstack", "true\n(hell)\n(o)\n( world)\n"},
      {"(abc) (x) search pstack", "false\n(abc)\n"},
      {"(abc) () search pstack", "true\n()\n()\n(abc)\n"},
      {"() () search pstack", "false\n()\n"},
      {"(ab) (abc) search pstack", "false\n(ab)\n"},
      {"(abcabc) (bc) search pstack", "true\n(a)\n(bc)\n(abc)\n"},
      {"(abc) (abc) search pstack", "true\n()\n(abc)\n()\n"},
      // The results share the string's body and keep its attributes.
      {"/s (hello world) def s (o) search pop pop pop 0 88 put s =", "helloXworld\n"},
      {"(abc) readonly (b) search pop dup wcheck = rcheck =", "false\ntrue\n"},
      {"(abcd) (ab) anchorsearch pstack", "true\n(ab)\n(cd)\n"},
      {"(abcd) (bc) anchorsearch pstack", "false\n(abcd)\n"},
      {"(abc) () anchorsearch pstack", "true\n()\n(abc)\n"},
      {"() () anchorsearch pstack", "false\n()\n"},
  });
  runErrorCases({
      {"(abc) executeonly (b) search", "invalidaccess\n(b)\n-string-\n"},
      {"(abc) (b) noaccess search", "invalidaccess\n-string-\n(abc)\n"},
      {"(abc) (b) noaccess anchorsearch", "invalidaccess\n-string-\n(abc)\n"},
      {"(abc) 1 search", "typecheck\n1\n(abc)\n"},
  });
  // search needs two free slots and leaves its operands; anchorsearch with no
  // free slot drops both operands.
  EXPECT_EQ(ps("1 1 497 {} for { (abc) (b) search } stopped pop" + kStackInArray), "stackoverflow\n499\n(b)\n");
  EXPECT_EQ(ps("1 1 498 {} for { (ab) (a) anchorsearch } stopped pop" + kStackInArray), "stackoverflow\n498\n498\n");
}

TEST(Composite, AccessAttributes) {
  runCases({
      {"[1] dup rcheck = wcheck =", "true\ntrue\n"},
      {"[1] readonly dup rcheck = wcheck =", "true\nfalse\n"},
      {"[1] executeonly dup rcheck = wcheck =", "false\nfalse\n"},
      {"(a) noaccess dup rcheck = wcheck =", "false\nfalse\n"},
      {"(a) readonly executeonly rcheck =", "false\n"},
      {"(a) executeonly executeonly rcheck =", "false\n"},
      {"(a) executeonly noaccess ==", "-string-\n"},
      {"1 2 2 packedarray executeonly ==", "-packedarray-\n"},
      {"[1 2] executeonly ==", "-array-\n"},
      // A dictionary's access lives in its body, shared by every object for it.
      {"1 dict dup readonly pop dup wcheck = rcheck =", "false\ntrue\n"},
      {"1 dict dup noaccess pop rcheck =", "false\n"},
      {"systemdict wcheck =", "false\n"},
      {"userdict wcheck =", "true\n"},
  });
  runErrorCases({
      {"(a) executeonly readonly", "invalidaccess\n-string-\n"},
      {"(a) noaccess readonly", "invalidaccess\n-string-\n"},
      {"(a) noaccess executeonly", "invalidaccess\n-string-\n"},
      {"1 dict noaccess readonly", "invalidaccess\n-dictionary-\n"},
      {"1 dict executeonly", "typecheck\n-dictionary-\n"},
      {"5 rcheck", "typecheck\n5\n"},
  });
}

// Every store into an existing array or dictionary is undone by restore;
// string bytes are not logged.
TEST(Composite, StoresAreUndoneByRestore) {
  runCases({
      {"/a [1 2 3] def save a 0 9 put a == restore a ==", "[923]\n[123]\n"},
      {"/a [1 2 3] def save a 1 [8 9] putinterval restore a ==", "[123]\n"},
      {"/a [1 2 3] def save [7 8] a copy pop restore a ==", "[123]\n"},
      {"/a [1 2 3] def save 4 5 6 a astore pop restore a ==", "[123]\n"},
      {"/d 1 dict def save d readonly pop d wcheck = restore d wcheck =", "false\ntrue\n"},
      {"/d 1 dict def save d noaccess pop restore d rcheck =", "true\n"},
      {"/d 2 dict def d /a 1 put save d /a 2 put d /b 3 put restore d length = d /a get =", "1\n1\n"},
      {"/s 1 dict def s /k 5 put /d 1 dict def save s d copy pop restore d length =", "0\n"},
      // More stores than one log block holds.
      {"/a 40 array def save 0 1 39 { a exch dup put } for restore a 39 get ==", "-null-\n"},
      {"/s (abc) def save s 0 120 put restore s =", "xbc\n"},
  });
}

}  // namespace
