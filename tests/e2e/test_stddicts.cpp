// The standard dictionaries after start-up and the prologue's definitions:
// capacities and access, version information, the messagedict procedures
// and the miscellaneous operators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::caught;
using qvtest::ps;
using qvtest::PsCase;

// A vector lets each test pass its cases as a brace list.
void expectCases(const std::vector<PsCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

// The first case prints each dictionary's maxlength. In the second, vmstatus gives level, used and
// maximum: the maximum is divided by 30720, raised to 250 if lower, and compared with
// FontDirectory's maxlength. FontDirectory and systemdict are read-only, userdict and statusdict
// writable. serverdict has 20 free slots.
TEST(StandardDicts, CapacitiesAndAccess) {
  expectCases({
      {"systemdict maxlength = statusdict maxlength = userdict maxlength = errordict maxlength = "
       "serverdict maxlength = execdict maxlength = $error maxlength = internal_dict maxlength = "
       "messagedict maxlength = statusdict /versiondict get maxlength =",
       "300\n180\n200\n29\n27\n7\n18\n200\n40\n7\n"},
      // FontDirectory holds VM size / 30720 entries, at least 250.
      {"vmstatus 30720 idiv 3 1 roll pop pop dup 250 lt { pop 250 } if FontDirectory maxlength eq = "
       "FontDirectory wcheck = systemdict wcheck = userdict wcheck = statusdict wcheck =",
       "true\nfalse\nfalse\ntrue\ntrue\n"},
      {"serverdict maxlength serverdict length sub =", "20\n"},
      {"userdict /foo 1 put userdict /foo get =", "1\n"},
  });
  // systemdict and versiondict are read-only, so put fails.
  EXPECT_EQ(caught("systemdict /foo 1 put"), "invalidaccess\n");
  EXPECT_EQ(caught("statusdict /versiondict get /Core (1.0) put"), "invalidaccess\n");
}

// dsarray squares and adds its two operands and subtracts the sum from 1.0: 3 4 gives 9 + 16 = 25,
// then 1.0 - 25 = -24.0. prompt prints its text with no newline.
TEST(StandardDicts, StartUpValues) {
  expectCases({
      {"initialized = #copies = type42known = statusdict /debugmode get = statusdict /?_Zerar get = "
       "execdict /doquit? get = execdict /stmtfile get == buildtime = =string length =",
       "0\n1\ntrue\n0\ntrue\nfalse\n-null-\n0\n120\n"},
      {"statusdict begin manualfeed = eerom = appletalktype length = jobsource length = /dsarray load == end",
       "false\nfalse\n0\n60\n{dupmulexchdupmuladd1.0exchsub}\n"},
      {"statusdict begin 3 4 dsarray = end", "-24.0\n"},
      {"userdict /prompt get == prompt", "{(PS>)--print----flush--}\nPS>"},
  });
}

// versiondict holds 7 entries and is read-only, as is its Hardware dictionary. FPU is null.
TEST(StandardDicts, Version) {
  expectCases({
      {"version = product = statusdict /revision get ==", "47.0\nQV Orivex 3.0.0\n1.0\n"},
      {"statusdict /versiondict get dup length = dup wcheck = dup /r_Core get = dup /FileSys get = "
       "/Hardware get dup wcheck = dup /Processor get = dup /FPU get == /Engine get =",
       "7\nfalse\n0\n0.0\nfalse\nDODovo3\n-null-\nZR-2\n"},
  });
}

// Only FontType 42 is known: it leaves true, -1 and 0, top first in pstack. Any other key,
// category or a string key leaves only false.
TEST(StandardDicts, ResourceStatus) {
  expectCases({
      {"42 /FontType resourcestatus pstack", "true\n-1\n0\n"},
      {"41 /FontType resourcestatus = count =", "false\n0\n"},
      {"42 /Font resourcestatus = count =", "false\n0\n"},
      {"(42) /FontType resourcestatus = count =", "false\n0\n"},
  });
}

TEST(StandardDicts, Messages) {
  // Pushes the operands, then fetches the messagedict procedure named by key and runs it.
  auto msg = [](const std::string& operands, const std::string& key) {
    return operands + " messagedict /" + key + " get exec";
  };
  // statusrequest prints only the fields that are not null, joined by "; ", and a second request
  // shows none of the first one's fields.
  expectCases({
      {msg("(a) (b) null", "statusrequest"), "%%[ job: a; status: b ]%%\n"},
      {msg("(x) null null", "statusrequest"), "%%[ job: x ]%%\n"},
      {msg("null (s) (src)", "statusrequest"), "%%[ status: s; source: src ]%%\n"},
      {msg("(j) null (src)", "statusrequest"), "%%[ job: j; source: src ]%%\n"},
      {msg("null null null", "statusrequest"), "%%[ ]%%\n"},
      // The state of statusrequest is kept apart from one request to the next.
      {msg("(a) null null", "statusrequest") + " " + msg("null (b) null", "statusrequest"),
       "%%[ job: a ]%%\n%%[ status: b ]%%\n"},
      {msg("(cmd) /typecheck", "reporterror"), "[typecheck]cmd]\n"},
      {msg("/Foo /Courier", "fontnotfound"), "!Foo not found, using Courier\n"},
      {msg("(paper jam)", "reportprintererror"), "%%[ PrinterError: paper jam ]%%\n"},
      {msg("", "flushingjob"), qvtest::kFlushLine},
      {msg("", "exitingserver"), "\x1b!exitserver: permanent state may be changed ]%%\n"},
      {msg("(9.9)", "banner"), "\nOrivex(r) Version 9.9\n"},
      {msg("", "prompterror"), "Error during prompt execution\n"},
      {"messagedict begin JobBusy = JobIdle = JobWaiting = JobStartPage = NoPaper = NoResponse = "
       "SourceSerial25 = end",
       "busy\nidle\nwaiting\nprinting test page\nout of paper\ncontroller not responding\nserial 25\n"},
  });
}

TEST(StandardDicts, MiscellaneousOperators) {
  // The first line ends with an empty stack, so these operators take their operands and push
  // nothing. Run prints its file name before it fails, and outside the root's drive folders it
  // fails with invalidfileaccess.
  expectCases({
      {"1 2 3 filenameforall true daytime makevm setram setrom psdevice count =", "0\n"},
      // A path outside the root's drive folders is closed to jobs.
      {"{ (/nonexistent/x.ps) Run } stopped = $error /errorname get =",
       "(/nonexistent/x.ps)\ntrue\ninvalidfileaccess\n"},
  });
  // smooth4 checks its operand count before their types, so six operands underflow whatever they
  // are. stretch checks types before ranges.
  const std::vector<PsCase> errors = {
      {"daytime", "stackunderflow"},
      {"(x) daytime", "typecheck"},
      {"1 2 filenameforall", "stackunderflow"},
      {"Run", "stackunderflow"},
      {"(a) 1 2 3 4 true smooth4", "stackunderflow"},
      {"1 2 3 4 5 6 7 smooth4", "typecheck"},
      // Too few operands is an underflow whatever their types.
      {"1 2 3 4 5 6 smooth4", "stackunderflow"},
      {"1 2 3 4 5 6 7 8 9 stretch", "stackunderflow"},
      {"(a) 1 2 3 (w) (d) 1 2 3 4 stretch", "typecheck"},
      {"(a) 1 1 1 (w) (d) 1 1 9 (t) stretch", "rangecheck"},
  };
  // caught gives only the error name, with a newline.
  for (const auto& c : errors) EXPECT_EQ(caught(c.input), c.expected + "\n") << c.input;
}

}  // namespace
