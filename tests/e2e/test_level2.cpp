// The PostScript language at level 2 (qvox32 --language-level 2 or the
// root's languagelevel=2), and the level-1 machine staying exact beside it.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::PsCase;
using qvtest::runQvox;

const std::vector<std::string> kLevel2 = {"--language-level", "2"};

std::string ps2(const std::string& input) { return runQvox(input, kLevel2).out; }
std::string caught2(const std::string& body) {
  return ps2("{ " + body + " } stopped { $error /errorname get = } { (no error) = } ifelse");
}

// A root of its own, for the setting as qvctl and qvox32 see it.
class LevelRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qvlevel-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
    ASSERT_EQ(qvctl("provision >/dev/null 2>&1"), 0);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  int qvctl(const std::string& rest) {
    const std::string cmd = std::string(std::getenv("QV_BIN")) + "/qvctl --root " + root_ + " " + rest;
    return WEXITSTATUS(std::system(cmd.c_str()));
  }
  std::string run(const std::string& input, std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--root", root_});
    return runQvox(input, args).out;
  }
  std::string root_;
};

constexpr const char* kLevelProbe = "/languagelevel where { pop languagelevel = } { (level 1) = } ifelse";

TEST_F(LevelRoot, FreshRootIsLevel1AndQvctlSetsLevel2) {
  EXPECT_EQ(run(kLevelProbe), "level 1\n");
  EXPECT_EQ(run(kLevelProbe, kLevel2), "2\n");  // the option, for one run
  EXPECT_EQ(run(kLevelProbe), "level 1\n");
  ASSERT_EQ(qvctl("language-level 2"), 0);
  EXPECT_EQ(run(kLevelProbe), "2\n");
  EXPECT_EQ(run(kLevelProbe, {"--language-level", "1"}), "level 1\n");
  EXPECT_EQ(qvctl("language-level 3 2>/dev/null"), 2);
}

// A job that fills the memory limit of its root ends in VMerror; the next
// job of the same process prints.
TEST_F(LevelRoot, GrowingPastTheMemoryLimitIsVMerror) {
  {
    const std::string ini = root_ + "/drive_c/WINDOWS/QVDrv.ini";
    std::ofstream(ini, std::ios::app) << "\n[joblimits]\nmemory=16\n";
  }
  const std::vector<std::string> jobs = {
      "/d 1 dict def 0 1 100000 { d exch 1000 string put } for",
      "/e 1 dict def 0 1 100000 { e exch 100 array put } for",
      "(next job) = 0 1 20000 { 8 string cvs cvn pop } for (names) =",
  };
  auto r = qvtest::runQvoxJobsIn(root_, jobs, {}, {"--language-level", "2"});
  EXPECT_NE(r.out.find("[VMerror]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("next job\nnames\n"), std::string::npos) << r.out;
  size_t at = r.out.find("[VMerror]"), second = at == std::string::npos ? at : r.out.find("[VMerror]", at + 1);
  EXPECT_NE(second, std::string::npos) << r.out;
}

// Nested dictionary brackets are operand-stack work, not recursion.
TEST(Level2, DictionaryBracketsNestedTenThousandDeep) {
  std::string job = "{ ";
  for (int i = 0; i < 10000; ++i) job += "<< /a ";
  job += "1";
  for (int i = 0; i < 10000; ++i) job += " >>";
  job += " /a get /a get type = } stopped = (after) =\n";
  auto r = runQvox(job, kLevel2);
  EXPECT_EQ(r.out, "dicttype\nfalse\nafter\n");
}

// Bytes of binary tokens, written as numbers.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += char(b);
  return s;
}

// An object of a binary object sequence (high byte first).
std::string seqObject(int type, int length, uint32_t value) {
  return bytes({type, 0, length >> 8, length & 255, int(value >> 24), int(value >> 16 & 255), int(value >> 8 & 255),
                int(value & 255)});
}
std::string sequence(int topCount, const std::string& body, int lieAboutLength = 0) {
  const int total = 4 + int(body.size()) + lieAboutLength;
  return bytes({128, topCount, total >> 8, total & 255}) + body;
}

TEST(Level2, BinaryTokens) {
  struct Case {
    std::string token, printed;
  };
  const Case cases[] = {
      {bytes({132, 0, 1, 0, 2}), "65538"},
      {bytes({133, 2, 0, 1, 0}), "65538"},
      {bytes({134, 255, 254}), "-2"},
      {bytes({136, 200}), "-56"},
      {bytes({137, 33, 0, 3}), "1.5"},  // 16-bit fixed point, 1 fraction bit
      {bytes({138, 0x3F, 0xC0, 0, 0}), "1.5"},
      {bytes({141, 1}), "true"},
      {bytes({142, 3}) + "abc", "abc"},
      {bytes({149, 32, 0, 2, 0, 7, 255, 255}) + " ==", "[7-1]"},
      // A sequence is executed: 42 and the executable name =.
      {sequence(2, seqObject(1, 0, 42) + seqObject(3 | 128, 1, 16) + "="), ""},
      {sequence(1, seqObject(9, 2, 8) + seqObject(1, 0, 5) + seqObject(5, 2, 24) + "hi") + " ==", "[5(hi)]"},
  };
  for (const auto& c : cases) {
    const std::string want = c.printed.empty() ? "42\n" : c.printed + "\n";
    const std::string job = c.token + (c.printed.empty() || c.printed[0] == '[' ? "" : " =");
    EXPECT_EQ(ps2(job + "\n"), want) << c.printed;
  }
  // At level 1 those bytes are name characters.
  EXPECT_EQ(runQvox("/" + bytes({136, 5}) + " type =").out, "nametype\n");
}

// Sequences whose lengths and offsets lie end in syntaxerror without
// reading outside the sequence (an array holding itself is cut off by the
// count of objects the sequence can hold); the next job prints.
TEST(Level2, BinarySequencesThatLie) {
  const std::string lies[] = {
      sequence(1, seqObject(5, 10, 8) + "ab"),           // string past the end
      sequence(1, seqObject(5, 2, 0xFFFFFFF0u) + "ab"),  // offset past the end
      sequence(1, seqObject(9, 5000, 8)),                // array past the end
      sequence(3, seqObject(1, 0, 1)),                   // more top objects than bytes
      sequence(1, seqObject(1, 0, 1), 100),              // ends before its length
      sequence(1, seqObject(9, 1, 0)),                   // an array holding itself
      sequence(1, seqObject(3, 0, 7)),                   // a name by system index (not kept)
      sequence(1, seqObject(77, 0, 0)),                  // no such type
  };
  const char* errors[] = {"syntaxerror", "syntaxerror", "syntaxerror", "syntaxerror",
                          "syntaxerror", "syntaxerror", "syntaxerror", "syntaxerror"};
  for (size_t i = 0; i < std::size(lies); ++i) {
    auto r = qvtest::runQvoxJobs({"-", "(next) ="}, lies[i], kLevel2);
    EXPECT_EQ(r.out.substr(0, r.out.find(']') + 1), std::string("[") + errors[i] + "]") << i << ": " << r.out;
    EXPECT_NE(r.out.find("next\n"), std::string::npos) << i;
  }
}

// Image data in the job: a RunLength decoder that gave its last byte takes
// the end-of-data byte after it, which the level-2 scanner would otherwise
// read as the start of a binary object sequence.
TEST(Level2, RunLengthEndMarkerAfterTheLastRun) {
  const std::string job = "currentfile /RunLengthDecode filter 3 string readstring\n" + bytes({2, 'a', 'b', 'c', 128}) +
                          "\npop = (after) =\n";
  EXPECT_EQ(ps2(job), "abc\nafter\n");
}

TEST(Level2, OptionTakesOnlyLevelsOneAndTwo) {
  auto r = runQvox("", {"--language-level", "3"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--language-level takes 1 or 2"), std::string::npos) << r.err;
}

// The same job on the two levels: level 1 keeps its fixed limits and has
// no Level 2 operators.
struct TwoLevelCase {
  std::string body, level1, level2;
};

const TwoLevelCase kTwoLevelCases[] = {
    {"1 dict begin /a 1 def /b 2 def end", "dictfull", "no error"},
    {"0 1 500 {} for", "stackoverflow", "no error"},
    {"languagelevel pop", "undefined", "no error"},
    {"<< /a 1 >> pop", "undefined", "no error"},
    {"0 dict /a undef", "undefined", "no error"},
    {"<< /a 1 >> 1 dict copy pop", "undefined", "no error"},
    {"(a) 70000 string pop", "rangecheck", "rangecheck"},
    // 4,000 new names: more than the level-1 name table holds.
    {"0 1 3999 { 8 string cvs cvn pop } for", "limitcheck", "no error"},
};

TEST(Level2, SameJobOnBothLevels) {
  for (const auto& c : kTwoLevelCases) {
    const std::string job = "{ " + c.body + " } stopped { $error /errorname get = } { (no error) = } ifelse";
    EXPECT_EQ(runQvox(job).out, c.level1 + "\n") << c.body;
    EXPECT_EQ(ps2(job), c.level2 + "\n") << c.body;
  }
}

// Dictionaries at level 2: << >>, growth, undef (and restore bringing a
// definition back), copy, cleardictstack.
const PsCase kDictCases[] = {
    {"<< /a 1 /b (two) 3 4 >> dup length = dup /b get = 3 get =", "3\ntwo\n4\n"},
    {"<< >> length =", "0\n"},
    {"<< /a >>", "rangecheck"},
    {"<< null 1 >>", "typecheck"},
    {"1 2 >>", "unmatchedmark"},
    {"<< /a << /b 2 >> >> /a get /b get =", "2\n"},
    // One entry of room, 5,000 definitions: the dictionary grows, lookups
    // through the stack and by get see every entry.
    {"/d 1 dict def d begin 0 1 4999 { dup 8 string cvs cvn exch def } for "
     "/4999 load = end d length = d /123 get = d maxlength 5000 ge = d /x known =",
     "4999\n5000\n123\ntrue\nfalse\n"},
    // Entries of other key types grow along.
    {"/d 2 dict def 0 1 99 { d exch dup 1 add put } for d length = d 57 get =", "100\n58\n"},
    {"/d << /a 1 /b 2 >> def d /a undef d length = d /a known = d /b get = d /a 3 put d /a get = d length =",
     "1\nfalse\n2\n3\n2\n"},
    {"/a 1 def currentdict /a undef /a where { pop (found) } { (gone) } ifelse =", "gone\n"},
    {"/d 1 dict def d /z undef d length =", "0\n"},
    {"systemdict /add undef", "invalidaccess"},
    // A restore brings back what undef removed and what growth moved.
    {"/d 1 dict def d /a 1 put save d /a undef 0 1 20 { d exch 0 put } for d length = "
     "restore d length = d /a get =",
     "21\n1\n1\n"},
    {"<< /a 1 >> << /b 2 >> copy dup length = /a get =", "2\n1\n"},
    {"<< /a 1 >> readonly 1 dict copy dup /a 2 put /a get =", "2\n"},
    // systemdict, globaldict and userdict stay.
    {"5 dict begin 5 dict begin countdictstack = cleardictstack countdictstack =", "5\n3\n"},
    {"end", "dictstackunderflow"},
    {"<< /a 1 >> dup << /a 1 >> eq = dup eq =", "false\ntrue\n"},
    // A grown dictionary is still the same dictionary.
    {"/d 1 dict def /e d def 0 1 50 { d exch 0 put } for d e eq = e length =", "true\n51\n"},
};

// Each case runs under stopped at level 2: its output, then "no error" or
// the name of the error that ended it.
void expectCases(const std::vector<PsCase>& cases) {
  for (const auto& c : cases) {
    const std::string out = caught2(c.input);
    const std::string want = c.expected.find('\n') == std::string::npos ? c.expected + "\n" : c.expected + "no error\n";
    EXPECT_EQ(out, want) << c.input;
  }
}

TEST(Level2, Dictionaries) { expectCases(std::vector<PsCase>(std::begin(kDictCases), std::end(kDictCases))); }

TEST(Level2, Resources) {
  expectCases({
      {"/StandardEncoding /Encoding findresource StandardEncoding eq =", "true\n"},
      {"/ISOLatin1Encoding findencoding 65 get =", "A\n"},
      {"/Nothing /Encoding findresource", "undefinedresource"},
      {"/Nothing findencoding", "undefinedresource"},
      {"/x /NoSuchCategory findresource", "undefined"},
      {"/x 1 /NoSuchCategory defineresource", "undefined"},
      {"/x /NoSuchCategory resourcestatus", "undefined"},
      {"(*) {} 10 string /NoSuchCategory resourceforall", "undefined"},
      {"/x /NoSuchCategory { findresource } stopped pop count = pop pop", "2\n"},
      {"/my << /a 1 >> /Form defineresource /a get = /my /Form findresource /a get =", "1\n1\n"},
      {"(my) [1 2] /Generic defineresource pop /my /Generic resourcestatus = = =", "true\n-1\n0\n"},
      {"/my 5 /Pattern defineresource pop /my /Pattern undefineresource /my /Pattern resourcestatus =", "false\n"},
      {"/CIDInit /ProcSet findresource type =", "dicttype\n"},
      {"42 /FontType resourcestatus = = = 5 /FontType resourcestatus =", "true\n-1\n0\nfalse\n"},
      {"/Courier /Font findresource /FontName get =", "Courier\n"},
      {"/Pattern /Category findresource /Instances known =", "true\n"},
      {"/Mine << >> /Category defineresource pop /a 7 /Mine defineresource pop /a /Mine findresource =", "7\n"},
      // resourceforall: the template picks the names, the procedure may use the stack.
      {"/Ab 1 /Form defineresource pop /Ac 2 /Form defineresource pop /B 3 /Form defineresource pop "
       "[ (A*) { cvn } 10 string /Form resourceforall ] length =",
       "2\n"},
      {"[ (?c) { cvn } 10 string /Form resourceforall ] length =", "0\n"},
      {"[ (*) { } 30 string /Encoding resourceforall ] length =", "2\n"},
  });
}

TEST(Level2, VmParametersAndUserObjects) {
  expectCases({
      {"currentglobal = true setglobal currentglobal = false setglobal", "false\ntrue\n"},
      {"1 setglobal", "typecheck"},
      {"setglobal", "stackunderflow"},
      {"(x) setglobal", "typecheck"},
      {"realtime type = realtime realtime le =", "integertype\ntrue\n"},
      {"0 vmreclaim 100000 setvmthreshold 7 vmreclaim", "rangecheck"},
      {"currentuserparams /MaxOpStack get = << /MaxOpStack 5 /Nonsense 1 >> setuserparams "
       "currentuserparams dup /MaxOpStack get = /Nonsense known =",
       "100000\n5\nfalse\n"},
      {"currentsystemparams /RealFormat get = << /MaxFontCache 5 >> setsystemparams", "IEEE\n"},
      {"5 setuserparams", "typecheck"},
      {"3 { (obj) } defineuserobject 3 execuserobject = 3 undefineuserobject userdict /UserObjects get 3 get type =",
       "obj\nnulltype\n"},
      {"100 42 defineuserobject 100 execuserobject =", "42\n"},
      {"-1 1 defineuserobject", "rangecheck"},
      {"false 0 startjob =", "false\n"},
      {"(a) deletefile", "invalidfileaccess"},
      {"(a) (b) renamefile", "invalidfileaccess"},
      {"errordict /undefinedresource known errordict /configurationerror known = =", "true\ntrue\n"},
  });
}

// Local and global VM. A job's procedures are scanned before they run, so
// objects meant for global VM are made while the mode is true.
TEST(Level2, GlobalVm) {
  const std::string ga = "true setglobal /ga 2 array def false setglobal ";
  expectCases({
      {"5 gcheck = systemdict gcheck = globaldict gcheck = SharedFontDirectory gcheck = userdict gcheck = "
       "1 dict gcheck = (x) gcheck = true setglobal 1 dict gcheck = 3 array gcheck = 4 string gcheck =",
       "true\ntrue\ntrue\ntrue\nfalse\nfalse\nfalse\ntrue\ntrue\ntrue\n"},
      // A local composite stored into a global one.
      {ga + "ga 0 (local) put", "invalidaccess"},
      {ga + "ga 0 [ 1 ] putinterval", "no error"},
      {ga + "ga 0 [ [ 1 ] ] putinterval", "invalidaccess"},
      {"globaldict /x 1 dict put", "invalidaccess"},
      {"globaldict begin /x { 1 } def", "invalidaccess"},
      {"1 dict true setglobal [ exch ]", "invalidaccess"},
      {"save globaldict /s 3 -1 roll put", "invalidaccess"},
      {"true setglobal globaldict /x 1 dict put globaldict /y 3 string put (ok) =", "ok\n"},
      // Global VM is not undone by restore; local VM is.
      {ga + "save true setglobal ga 0 (kept) dup length string copy put globaldict /n 5 put "
            "false setglobal /l 1 def restore ga 0 get = globaldict /n get = /l where =",
       "kept\n5\nfalse\n"},
      {"save true setglobal globaldict /p [ 1 2 /add cvx ] cvx put false setglobal restore p =", "3\n"},
      {"true setglobal globaldict /k 1 put save globaldict /k 2 put save globaldict /k 3 put restore restore "
       "globaldict /k get =",
       "3\n"},
      // Names made inside a save stay when a global dictionary holds them.
      {"save true setglobal globaldict (brandnew) cvn 1 put false setglobal restore "
       "0 1 3000 { 8 string cvs cvn pop } for globaldict /brandnew get =",
       "1\n"},
      // A global dictionary that grows inside a save keeps its entries.
      {"save true setglobal 0 1 200 { globaldict exch dup put } for false setglobal restore "
       "globaldict length = globaldict 150 get =",
       "201\n150\n"},
      {"save true setglobal restore currentglobal =", "false\n"},
      {"1 setglobal", "typecheck"},
      {"setglobal", "stackunderflow"},
      {"(x) setglobal", "typecheck"},
      {"null setglobal", "typecheck"},
  });
}

// The job's own save covers global VM: what one job leaves there, the next
// job does not see, and memory a job fills in global VM comes back.
TEST_F(LevelRoot, GlobalVmEndsWithTheJob) {
  {
    const std::string ini = root_ + "/drive_c/WINDOWS/QVDrv.ini";
    std::ofstream(ini, std::ios::app) << "\n[joblimits]\nmemory=16\n";
  }
  const std::vector<std::string> jobs = {
      "true setglobal globaldict /x 5 put /y 1 def",
      "globaldict /x known = /y where = true setglobal 0 1 100000 { globaldict exch 1000 string put } for",
      "(next job) = globaldict length = currentglobal = "
      "true setglobal 0 1 5000 { globaldict exch 1000 string put } for globaldict length =",
  };
  auto r = qvtest::runQvoxJobsIn(root_, jobs, {}, {"--language-level", "2"});
  EXPECT_NE(r.out.find("false\nfalse\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[VMerror]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("next job\n0\nfalse\n5001\n"), std::string::npos) << r.out;
}

// fileposition, setfileposition and filenameforall on the files of a folder
// the root opens to jobs; folders it does not open list nothing.
TEST_F(LevelRoot, FilePositionsAndFileNames) {
  const std::string dir = root_ + "/jobfiles";
  std::filesystem::create_directory(dir);
  std::ofstream(dir + "/data.txt") << "abcdefghij";
  std::ofstream(dir + "/other.dat") << "x";
  std::ofstream(root_ + "/drive_c/WINDOWS/QVDrv.ini", std::ios::app) << "\n[fileaccess]\nfolder1=" << dir << "\n";
  const std::string f = "(" + dir + "/data.txt) (r) file ";
  const struct {
    std::string job, out;
  } cases[] = {
      {f + "dup 3 string readstring pop = dup fileposition = dup 7 setfileposition dup read pop = dup fileposition = "
           "dup 0 setfileposition 20 string readstring = =",
       "abc\n3\n104\n8\nfalse\nabcdefghij\n"},
      {"(" + dir + "/*.txt) { = } 100 string filenameforall", dir + "/data.txt\n"},
      {"(" + dir + "/*) { (,) print print } 100 string filenameforall", "," + dir + "/data.txt," + dir + "/other.dat"},
      {"(" + dir + "/*) { = } 5 string filenameforall", "rangecheck\n"},
      {"(/etc/*) { = } 100 string filenameforall (none) =", "none\n"},
      {"(" + dir + "/*) 5 100 string filenameforall", "typecheck\n"},
      {"currentfile fileposition", "ioerror\n"},
      {"currentfile -1 setfileposition", "rangecheck\n"},
  };
  for (const auto& c : cases) {
    const std::string job = "{ " + c.job + " } stopped { $error /errorname get = } if";
    EXPECT_EQ(run(job, kLevel2), c.out) << c.job;
  }
}

// A reusable stream stays open at the end of its data, and can be read
// again from any position; other filters cannot tell their position.
TEST(Level2, ReusableStreamsAndFilterResources) {
  const std::string rs = "(abcdef) /ReusableStreamDecode filter ";
  expectCases({
      {rs + "dup 10 string readstring = = dup status = dup fileposition = dup 1 setfileposition "
            "dup 10 string readstring = = dup resetfile dup read = = dup 10 string readline = =",
       "false\nabcdef\ntrue\n6\nfalse\nbcdef\ntrue\n97\nfalse\nbcdef\n"},
      {rs + "dup 6 setfileposition read =", "false\n"},
      {rs + "dup 99 setfileposition", "ioerror"},
      {"(abc) /ASCIIHexDecode filter fileposition", "ioerror"},
      {"(x) -1 setfileposition", "typecheck"},
      {"[ /FlateDecode /DCTDecode /ASCII85Encode /SubFileDecode /ReusableStreamDecode ] "
       "{ /Filter resourcestatus { pop pop (y) } { (n) } ifelse print } forall () =",
       "yyyyy\n"},
      {"[ (*Decode) { cvn } 50 string /Filter resourceforall ] length =", "9\n"},
  });
}

TEST(Level2, StacksHoldOneHundredThousandOperands) {
  EXPECT_EQ(ps2("0 1 99998 {} for count = clear count ="), "99999\n0\n");
  EXPECT_EQ(caught2("0 1 100000 {} for"), "stackoverflow\n");
  EXPECT_EQ(ps2("/f { dup 0 gt { dup 1 sub f pop } if } def 2000 f ="), "2000\n");
  EXPECT_EQ(ps2("0 1 499 { pop 0 dict begin } for countdictstack ="), "503\n");
}

}  // namespace
