// The printer settings of statusdict through the real program: values,
// locking inside an encapsulated job and after exitserver, the printer
// condition report, the debug access string and the idle font lists.
#include <gtest/gtest.h>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::ps;
using qvtest::PsCase;

// The line that exitserver prints; every case of SettersAfterExitserver expects it before its own
// output.
constexpr const char* kExit = "\x1b!exitserver: permanent state may be changed ]%%\n";

// Runs body in statusdict after exitserver (server state 0).
std::string unlocked(const std::string& body) { return ps("serverdict begin 0 exitserver statusdict begin " + body); }
// Without exitserver, the setters guarded by the lock fail with invalidaccess.
std::string inStatus(const std::string& body) { return ps("statusdict begin " + body); }

// printername copies into the string it is given: a fresh root gives length 0, an empty name
// brings back the default, a NUL ends the name, 32 bytes is the limit, and a too-short or
// read-only string fails. eescratch takes an index from 0 to 63. setcapenable 65535 reads back as
// -1, as a 16-bit signed value would.
TEST(Settings, GettersAndUnlockedSetters) {
  const PsCase cases[] = {
      {"30 string printername length =", "0\n"},
      {"() setprintername 30 string printername =", "Veltrane\n"},
      {"(Office) setprintername 30 string printername =", "Office\n"},
      {"(Ab\\000cd) setprintername 30 string printername =", "Ab\n"},
      {"(" + std::string(32, 'n') + ") setprintername 40 string printername length =", "32\n"},
      {"{ (" + std::string(33, 'n') + ") setprintername } stopped { $error /errorname get = } if", "rangecheck\n"},
      {"(Office) setprintername { 3 string printername } stopped { $error /errorname get = } if", "rangecheck\n"},
      {"{ 30 string readonly printername } stopped { $error /errorname get = } if", "invalidaccess\n"},
      {"margins exch = =", "0\n0\n"},
      {"pagetype = 5 setpagetype pagetype = 133 { setpagetype } stopped { $error /errorname get = } if",
       "0\n5\nrangecheck\n"},
      {"0 eescratch = 2 eescratch = 5 eescratch = 6 eescratch = 7 eescratch =", "1\n100\n208\n7\n0\n"},
      {"{ 64 eescratch } stopped { $error /errorname get = } if", "rangecheck\n"},
      {"{ (x) eescratch } stopped { $error /errorname get = } if", "typecheck\n"},
      {"65537 setblink blink 1 eq = 3 setcapenable capenable = 65535 setcapenable capenable =", "false\n3\n-1\n"},
      {"ramsize = pagecount = defaultpapertray = printerstatus =", "2\n0\n0\n8\n"},
      {"currentresolution exch = = maxresolution exch = =", "300\n300\n300\n300\n"},
      {"currentport =", "%25pin\n"},
      {"4 11.0 0 qvmovemargins 4 3.0 5.0 qvmovemargins qvmargins 23 index = 22 index =", "3.0\n4.0\n"},
      {"{ 32 0 0 qvmovemargins } stopped { $error /errorname get = } if", "rangecheck\n"},
      {"defaultfrequency = defaultangle = gammaadjust =", "0.0\n0.0\n0\n"},
      {"[1 2] loadgammatables length =", "2\n"},
      {"(%25pin) channelconfig dup length = dup /Baud get = /AppleTalkType get length =", "9\n0\n0\n"},
      {"(%9pin) 3 dict dup /Protocol 0 put dup /Baud 9600 put dup /Parity 7 put setchannelconfig "
       "(%9pinx) channelconfig dup /Baud get = /Parity get =",
       "9600\n0\n"},
      {"{ (%10pin) channelconfig } stopped { $error /errorname get = } if", "undefinedfilename\n"},
      {"0 (%coaxial) 9 dict defaultchannelconfig /StopBits get =", "0\n"},
      {"{ 8 (%coaxial) 9 dict defaultchannelconfig } stopped { $error /errorname get = } if", "rangecheck\n"},
  };
  // Each case runs inside statusdict begin, so its operators need no prefix.
  for (const auto& c : cases) EXPECT_EQ(inStatus(c.input), c.expected) << c.input;
}

// Each setter fails with invalidaccess while the job has not called exitserver.
TEST(Settings, LockedSettersInsideAJob) {
  // setmargins with an empty stack and setdostartpage with a string still give invalidaccess, not
  // stackunderflow or typecheck.
  const char* locked[] = {"1 2 setmargins", "true setpagestackorder", "true setdostartpage", "0 1 seteescratch",
                          "25 0 3 setsccbatch", "0 setserialtimeout", "1 setpdl", "(a) (b) (c) setnetwareparams",
                          "600 setdefaultfrequency", "10 setdefaultangle", "1 setgammaadjust", "true setfinexgray",
                          "true setfasthalftone", "0 (%9pin) 1 dict setdefaultchannelconfig", "mark 1 2 3 setidlefonts",
                          // The lock is checked before the operands.
                          "setmargins", "(x) setdostartpage"};
  for (const char* op : locked)
    EXPECT_EQ(inStatus(std::string("{ ") + op + " } stopped { $error /errorname get = } if"), "invalidaccess\n") << op;
}

// After exitserver the setters work but still check ranges: a baud rate of 110 or 9600 with an
// unknown option is a rangecheck. tcpiptimeout 70000 reads back as 4464, that is 70000 - 65536.
// setdefaultangle 360 falls back to 45.0, and 359 is kept. setpdl rejects 2 with limitcheck but
// accepts -5. setgammaadjust accepts 4 and not 5.
TEST(Settings, SettersAfterExitserver) {
  // netwareparams pushes its three results in order, so the three = print them in reverse.
  const PsCase cases[] = {
      {"1 2 setmargins margins exch = =", "1\n2\n"},
      {"25 0 3 setsccbatch 25 sccbatch exch = = 9 sccinteractive pop =", "1200\n67\n1200\n"},
      {"{ 25 110 3 setsccbatch } stopped { $error /errorname get = } if", "rangecheck\n"},
      {"{ 25 9600 0 setsccbatch } stopped { $error /errorname get = } if", "rangecheck\n"},
      {"{ 10 9600 1 setsccbatch } stopped { $error /errorname get = } if", "rangecheck\n"},
      {"0 setserialtimeout serialtimeout = 70000 settcpiptimeout tcpiptimeout =", "2\n4464\n"},
      {"600 setdefaultfrequency defaultfrequency = 360 setdefaultangle defaultangle = 359 setdefaultangle defaultangle "
       "=",
       "60.0\n45.0\n359.0\n"},  // the default of a fresh root's printer: engine 6 at 300 dpi
      {"{ 2 setpdl } stopped { $error /errorname get = } if -5 setpdl (ok) =", "limitcheck\nok\n"},
      {"{ 5 setgammaadjust } stopped { $error /errorname get = } if 4 setgammaadjust gammaadjust =", "limitcheck\n4\n"},
      {"true setdostartpage dostartpage = 63 255 seteescratch 63 eescratch =", "true\n255\n"},
      {"(srv) (q) (ctx) setnetwareparams 10 string 10 string 10 string netwareparams = = =", "ctx\nq\nsrv\n"},
      {"{ (a/b) (q) (c) setnetwareparams } stopped { $error /errorname get = } if", "rangecheck\n"},
      {"mark 1 2 3 setidlefonts count = idlefonts counttomark = = = = pop "
       "$idleTimeDict /cachearray get $idleTimeDict /defaultarray get eq =",
       "0\n3\n3\n2\n1\ntrue\n"},
      {"mark 14 100 120 2 5 99 setidlefonts $idleTimeDict /cachearray get { == } forall "
       "$idleTimeDict /carrayindex get =",
       "0\n10.0\n12.0\n10\n(abcde)\n5\n"},
      {"{ mark 1 256 setidlefonts } stopped { $error /errorname get = } if", "rangecheck\n"},
      {"{ 1 setidlefonts } stopped { $error /errorname get = } if", "unmatchedmark\n"},
  };
  // The expected text is the exitserver line followed by the case's output.
  for (const auto& c : cases) EXPECT_EQ(unlocked(c.input), kExit + c.expected) << c.input;
}

TEST(Settings, PrinterErrorOncePerProcess) {
  // Only the first printererror in a process prints a report: the second call prints nothing
  // before done.
  EXPECT_EQ(inStatus("printererror printererror (done) ="), "%%[ PrinterError: engine print test ]%%\ndone\n");
}

// setstatus takes its operand off the stack only when the string starts with the access string and
// runs past it. A wrong, shorter or non-string operand stays, so count is 1. An empty stack gives
// no error and leaves count 0.
TEST(Settings, DebugAccessString) {
  const PsCase cases[] = {
      {"(wrong) setstatus count =", "1\n"},
      {"(bLuEmOoN~sTaRfI) setstatus count =", "1\n"},  // shorter than the access string
      {"(bLuEmOoN~sTaRfIsH and more) setstatus count =", "0\n"},
      {"5 setstatus count =", "1\n"},
      {"setstatus count =", "0\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(inStatus(c.input), c.expected) << c.input;
}

}  // namespace
