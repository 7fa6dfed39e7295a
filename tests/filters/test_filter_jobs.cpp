// The filter operator through the real program: PostScript in, standard
// output (or page pixels) out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/page_pixels.h"
#include "tests/e2e/run_qvox.h"
#include "tests/filters/corpus.h"

namespace {

using qvtest::caught;
using qvtest::kFlushLine;
using qvtest::ps;
using qvtest::PsCase;

// Prints every byte a file gives as a number, then "eof".
const std::string kDump =
    "/dump { { dup read { 3 string cvs print ( ) print } { (eof) = exit } ifelse } loop pop } def\n";
// Runs the procedure text under stopped and prints the error's name; the
// data follows the line that calls it.
std::string tryData(const std::string& body, const std::string& data) {
  return "/t { { " + body + " } stopped { $error /errorname get == } if } def\nt\n" + data;
}

void runCases(const std::vector<PsCase>& cases) {
  for (const PsCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(ps(c.input), c.expected);
  }
}

TEST(FilterJobs, AsciiHex) {
  runCases({
      {kDump + "{ currentfile /ASCIIHexDecode filter dump } exec\n4a 6B>\n", "74 107 eof\n"},
      {kDump + "{ currentfile /ASCIIHexDecode filter dump } exec\n7>\n", "112 eof\n"},
      {kDump + "{ currentfile (ASCIIHexDecode) filter dump } exec\n\t4\r\n1\f0>\n", "65 0 eof\n"},
      {kDump + "{ currentfile /ASCIIHexDecode filter dump } exec\n", "eof\n"},
      {tryData("currentfile /ASCIIHexDecode filter dup read pop == read", "41x\n"), "65\n/ioerror\n"},
      // 40 bytes: 64 digits, a carriage return, 16 digits and the end mark.
      {"/o (%stdout) (w) file /ASCIIHexEncode filter def o 40 string writestring o closefile\n",
       std::string(64, '0') + "\r" + std::string(16, '0') + ">"},
      // The end mark after the data is taken along, not left to the program.
      {"{ currentfile /ASCIIHexDecode filter 2 string readstring pop == } exec\n4142\n>\n(next) =\n", "(AB)\nnext\n"},
  });
}

TEST(FilterJobs, LzwThroughFilters) {
  runCases({
      // What LZWEncode wrote, QVDecode reads back (through ASCIIHex both ways).
      {kDump + "/h (%stdout) (w) file /ASCIIHexEncode filter def /z h /LZWEncode filter def\n"
               "z (ABABABAB) writestring z closefile h closefile (|) =\n",
       "8010485028210A02>|\n"},
      {kDump + "{ currentfile /ASCIIHexDecode filter /QVDecode filter dump } exec\n8010485028210A02>\n",
       "65 66 65 66 65 66 65 66 eof\n"},
      {"/h (%stdout) (w) file /ASCIIHexEncode filter def /z h /QVEncode filter def z closefile h closefile\n",
       "804040>"},
      {tryData("currentfile /ASCIIHexDecode filter /LZWDecode filter dup read pop pop read", "80106580>\n"),
       "/ioerror\n"},
  });
}

TEST(FilterJobs, OperandErrors) {
  const std::string in = "(%stdin) (r) file ";
  runCases({
      {"{ filter } stopped { $error /errorname get == } if", "/stackunderflow\n"},
      {"{ " + in + "/NoSuchFilter filter } stopped { $error /errorname get == } if", "/undefined\n"},
      {"{ /ASCIIHexDecode filter } stopped { $error /errorname get == } if", "/stackunderflow\n"},
      {"{ (abc) /ASCIIHexDecode filter } stopped { $error /errorname get == } if", "/typecheck\n"},
      {"{ {} /ASCIIHexDecode filter } stopped { $error /errorname get == } if", "/typecheck\n"},
      {"{ " + in + "1 dict /CCITTFaxEncode filter } stopped { $error /errorname get == } if", "/typecheck\n"},
      {"{ " + in + "5 /CCITTFaxDecode filter } stopped { $error /errorname get == } if", "/typecheck\n"},
      {"{ " + in + "1 dict dup /K 1.5 put /CCITTFaxDecode filter } stopped { $error /errorname get == } if",
       "/typecheck\n"},
      {"{ " + in + "1 dict dup /Columns 0 put /CCITTFaxDecode filter } stopped { $error /errorname get == } if",
       "/rangecheck\n"},
      {"{ (%stdout) (w) file /ASCIIHexDecode filter } stopped { $error /errorname get == } if", "/invalidaccess\n"},
      {"{ " + in + "/ASCIIHexEncode filter } stopped { $error /errorname get == } if", "/invalidaccess\n"},
  });
}

TEST(FilterJobs, SlotsAndRecordsRunOut) {
  const std::string in = "/in (%stdin) (r) file def ";
  runCases({
      {in + "10 { in /ASCIIHexDecode filter } repeat { in /ASCIIHexDecode filter } stopped "
            "{ $error /errorname get == } if count =",
       "/limitcheck\n12\n"},  // the operands stay
      {in + "2 { in /LZWDecode filter } repeat { in /QVDecode filter } stopped { $error /errorname get == } if",
       "/limitcheck\n"},
      // A closed filter gives its slot back.
      {in + "20 { in /LZWDecode filter closefile } repeat (ok) =", "ok\n"},
      // restore closes what was made after the save.
      {in + "11 { save in /ASCIIHexDecode filter pop restore } repeat (ok) =", "ok\n"},
  });
}

TEST(FilterJobs, ClosedAndStaleFilters) {
  const std::string in = "/in (%stdin) (r) file def ";
  runCases({
      {in + "/f in /ASCIIHexDecode filter def f closefile { f read } stopped { $error /errorname get == } if "
            "f status =",
       "/invalidaccess\nfalse\n"},
      // Once the slot serves another filter the old object is stale: read
      // gives false, closefile leaves the new one open.
      {in + "/f in /ASCIIHexDecode filter def f closefile /g in /ASCIIHexDecode filter def "
            "f read = f closefile g status =",
       "false\ntrue\n"},
      {in + "/f in /ASCIIHexDecode filter def f closefile 16 string f exch readstring = length =", "false\n0\n"},
  });
}

TEST(FilterJobs, LeftOpenFiltersDoNotOutliveTheJob) {
  // Each job leaves 10 filters open, after exitserver too; the next still gets
  // its own.
  const std::string leave =
      "/in (%stdin) (r) file def 2 { in /LZWDecode filter pop } repeat "
      "8 { in /ASCIIHexDecode filter pop } repeat (left) =\n";
  const std::string unencapsulated = "serverdict begin 0 exitserver " + leave;
  const qvtest::RunResult r = qvtest::runQvoxJobs({leave, unencapsulated, leave, "(next) ="});
  EXPECT_NE(r.out.find("left\n"), std::string::npos);
  EXPECT_EQ(r.out.find("limitcheck"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("next\n"), std::string::npos);
}

TEST(FilterJobs, CcittThroughCurrentfile) {
  // K -1, 8 columns: one white row (V0) and EOFB, right in the program text;
  // the program goes on after the data.
  const std::string g4 = "/p 2 dict def p /K -1 put p /Columns 8 put\n";
  runCases({
      {kDump + g4 + "{ currentfile p /CCITTFaxDecode filter dump } exec\n" + std::string("\x80\x08\x00\x80", 4) +
           "(after) =\n",
       "255 eof\nafter\n"},
      {kDump + g4 + "{ currentfile /ASCIIHexDecode filter p /CCITTFaxDecode filter dump } exec\n80080080>\n",
       "255 eof\n"},
      // Data that stops inside a row is an ioerror; the next job prints.
      {g4 + tryData("currentfile /ASCIIHexDecode filter p /CCITTFaxDecode filter read", "30>\n"), "/ioerror\n"},
      // A width or row count that 16 bits cannot hold is refused, not cut.
      {"/p 1 dict def p /Columns 2147483647 put\n"
       "{ currentfile p /CCITTFaxDecode filter } stopped { $error /errorname get == } if\n",
       "/rangecheck\n"},
  });
}

TEST(FilterJobs, FrameDirectPaintsThePage) {
  // Two 8-column rows: black in columns 2-3 and 4-7 of the first; the frame
  // is fitted to 16 columns and the two rows stretched over 4 page rows.
  std::string out;
  const qvtest::Page page = qvtest::renderPage(
      "/p 6 dict def p /Columns 8 put p /Rows 2 put p /FrameDirect true put p /XScale 8192 put p /YScale 8192 put\n"
      "{ currentfile /ASCIIHexDecode filter p /CCITTFaxDecode filter count = } exec\n"
      "7EED80>\n",
      &out);
  EXPECT_EQ(out, "0\n");
  ASSERT_GT(page.width, 16);
  EXPECT_EQ(page.picture(0, 0, 16, 4),
            "....####........\n"
            "....####........\n"
            "........########\n"
            "........########");
}

TEST(FilterJobs, CcittSamplesDecodeThroughTheProgram) {
  const std::string dir = qvtest::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "no shared corpus";
  // Jobs read plain paths only inside the root and the folders its QVDrv.ini
  // lists: a root of the test's own lets them read the corpus.
  char rootDir[] = "/tmp/qvcorpusroot-XXXXXX";
  ASSERT_NE(mkdtemp(rootDir), nullptr);
  const std::string root = rootDir;
  qvtest::runQvoxJobsIn(root, {"-"});
  std::ofstream(root + "/drive_c/WINDOWS/QVDrv.ini", std::ios::app) << "\n[fileaccess]\nfolder1=" << dir << "\n";
  auto ps = [&root](const std::string& job) { return qvtest::runQvoxJobsIn(root, {"-"}, job).out; };
  // Each stream decoded by the filter and compared byte by byte with the PBM.
  for (const char* name : {"fax_page_kneg1_eofb_tiff", "fax_page_k4_eol_tiff", "fax_page_k0_eol_align8_rtc"}) {
    SCOPED_TRACE(name);
    const bool g4 = std::string(name).find("kneg1") != std::string::npos;
    const bool k4 = std::string(name).find("k4") != std::string::npos;
    const std::string job =
        "/p 8 dict def p /Columns 1728 put p /Rows 1100 put p /BlackIs1 true put p /K " +
        std::string(g4   ? "-1"
                    : k4 ? "4"
                         : "0") +
        " put p /EndOfLine " + (g4 ? "false" : "true") + " put " +
        (std::string(name).find("align8") != std::string::npos ? "p /EncodedByteAlign true put " : "") + "/f (" + dir +
        "/ccitt/" + name +
        ".bin) (r) file p /CCITTFaxDecode filter def\n"
        "/r (" +
        dir +
        "/ccitt/fax_page.pbm) (r) file def r 100 string readline pop pop r 100 string readline pop pop\n"
        "/a 4096 string def /b 4096 string def /n 0 def /bad 0 def\n"
        "{ f a readstring /more exch def dup length /len exch def r b 0 len getinterval readstring pop\n"
        "  ne { /bad bad 1 add def } if /n n len add def more not { exit } if } loop\n"
        "n = bad =\n";
    EXPECT_EQ(ps(job), "237600\n0\n");
  }
  std::filesystem::remove_all(root);
}

}  // namespace
