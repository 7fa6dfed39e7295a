// Files and standard streams through the real program: opening, the limits
// of the stream table, stale file objects, the byte and string reads and
// writes, run, currentfile and the Ctrl-D rules of the job file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::caught;
using qvtest::ps;
using qvtest::PsCase;

// A system root with a folder for the files a job reads (jobs read only
// inside the root's drive folders), removed with the test. Jobs that read
// the files run in this root.
class TempFiles {
 public:
  TempFiles() {
    char dir[] = "/tmp/qvfiles-XXXXXX";
    base_ = mkdtemp(dir) ? dir : "";
    qvtest::runQvoxJobsIn(root(), {"-"});  // provisions the root
    std::filesystem::create_directories(root() + "/drive_c/files");
  }
  ~TempFiles() {
    std::error_code ec;
    if (!base_.empty()) std::filesystem::remove_all(base_, ec);
  }
  // Writes a file and returns its path.
  std::string write(const std::string& name, const std::string& bytes) const {
    std::string path = root() + "/drive_c/files/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string ps(const std::string& input) const { return qvtest::runQvoxJobsIn(root(), {"-"}, input).out; }
  std::string caught(const std::string& body) const {
    return ps("{ " + body + " } stopped { $error /errorname get = } { (no error) = } ifelse");
  }

 private:
  std::string root() const { return base_ + "/root"; }
  std::string base_;
};

// "(path) (r) file" in PostScript.
std::string openRead(const std::string& path) { return "(" + path + ") (r) file"; }

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

void expectCases(const std::vector<PsCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}
void expectCases(const TempFiles& files, const std::vector<PsCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(files.ps(c.input), c.expected) << c.input;
}

TEST(Files, OpenRefusals) {
  TempFiles files;
  const std::string text = files.write("t.txt", "x");
  const std::vector<PsCase> cases = {
      {"(%stdin) (w) file", "invalidaccess"},
      {"(%stdout) (r) file", "invalidaccess"},
      {"(%stderr) (r) file", "invalidaccess"},
      {"(x) (rw) file", "invalidaccess"},
      {"(x) () file", "invalidaccess"},
      {"(x) (a) file", "invalidaccess"},
      {"(x) (rwx) file", "invalidfileaccess"},
      {"(x) noaccess (r) file", "invalidaccess"},
      {"(x) (r) noaccess file", "invalidaccess"},
      // Outside the root's drive folders nothing is opened, missing or not.
      {"(/nonexistent/qv/file.ps) (r) file", "invalidfileaccess"},
      {"(" + text + "-none) (r) file", "undefinedfilename"},
      {"(FakeFile) (r) file", "undefinedfilename"},
      // A Windows name with no such file under the root.
      {"(C:\\\\QV\\\\NONE.PS) (r) file", "undefinedfilename"},
      // Only regular files: a folder, or a device that would never end.
      {"(" + text.substr(0, text.rfind('/')) + ") (r) file", "undefinedfilename"},
      {"(/dev/zero) (r) file", "invalidfileaccess"},
      {"(" + std::string(97, 'n') + ") (r) file", "limitcheck"},
      {openRead(text) + " type", "no error"},
  };
  for (const auto& c : cases) EXPECT_EQ(files.caught(c.input), c.expected + "\n") << c.input;
  // A refused open leaves its operands; the error report names file.
  EXPECT_EQ(files.ps("(%stdin) (w) file"), "[invalidaccess]file]\n" + std::string(qvtest::kFlushLine));
  EXPECT_EQ(files.ps("{ (x) (rw) file } stopped pop pstack"), "(rw)\n(x)\n");
}

TEST(Files, OpenedObjects) {
  TempFiles files;
  const std::string text = files.write("t.txt", "x");
  expectCases(files,
              {
                  {"(%stdin) (r) file dup type = dup rcheck = dup wcheck = xcheck =", "filetype\ntrue\nfalse\nfalse\n"},
                  {"(%stdout) (w) file dup rcheck = wcheck =", "true\ntrue\n"},
                  {"(%stderr) (w) file status =", "true\n"},
                  {openRead(text) + " dup rcheck = dup wcheck = status =", "true\nfalse\ntrue\n"},
                  // The standard files are the standard records: two opens are equal.
                  {"(%stdout) (w) file (%stdout) (w) file eq =", "true\n"},
                  {"(anything) status =", "false\n"},
                  // Closing a standard file binds it again at once: the old object is stale.
                  {"(%stdout) (w) file dup closefile status = (after) =", "false\nafter\n"},
              });
}

TEST(Files, StreamTableLimits) {
  TempFiles files;
  const std::string text = files.write("t.txt", "x");
  // Ten disk slots: an eleventh disk file is refused.
  EXPECT_EQ(files.ps("[ 0 1 9 { pop " + openRead(text) + " } for ] length = { " + openRead(text) +
                     " } stopped = $error /errorname get ="),
            "10\ntrue\nlimitcheck\n");
  // Twenty general records: ten disk files and ten edit files fill them.
  EXPECT_EQ(files.ps("false echo [ 0 1 9 { pop " + openRead(text) +
                     " } for 0 1 9 { pop (%lineedit) (r) file } for\n"
                     "l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\n"
                     "] /fs exch def fs length = { (%lineedit) (r) file } stopped = pop pop $error /errorname get =\n"
                     "fs 0 get closefile " +
                     openRead(text) + " status =\n"),
            "20\ntrue\nlimitcheck\ntrue\n");
  // restore closes what was opened after the save.
  EXPECT_EQ(files.ps("save 0 1 9 { pop " + openRead(text) + " pop } for restore " + openRead(text) + " status ="),
            "true\n");
}

TEST(Files, StaleObjects) {
  TempFiles files;
  const std::string text = files.write("t.txt", "abc");
  // Closed and free: invalidaccess; reused by another open: stale, reads give false.
  EXPECT_EQ(files.ps("/a " + openRead(text) +
                     " def a closefile { a read } stopped = $error /errorname get =\n"
                     "/b " +
                     openRead(text) +
                     " def a read = a status = b status = b read pop =\n"
                     "a closefile b status = a 4 string readstring exch length = =\n"
                     "a flushfile a resetfile b read pop =\n"),
            "true\ninvalidaccess\nfalse\nfalse\ntrue\n97\ntrue\n0\nfalse\n98\n");
  // A stale file opened for writing: write is ioerror, the string writes invalidaccess.
  EXPECT_EQ(
      files.ps(
          "/w (" + text + ") (w) file def w closefile " + openRead(text) +
          " pop\n"
          "{ w 65 write } stopped = $error /errorname get = { w (x) writestring } stopped = $error /errorname get ="),
      "true\nioerror\ntrue\ninvalidaccess\n");
}

TEST(Files, ReadFromStandardInput) {
  expectCases({
      // The next byte of the job; at the end false, and false again.
      {"{ (%stdin) (r) file read pop = } exec\nZ", "90\n"},
      {"{ (%stdin) (r) file dup read exch read pstack } exec", "false\nfalse\n"},
      {"{ (%stdin) (r) file 10 string readstring exch == = } exec\nab", "(ab)\nfalse\n"},
      {"(%stdin) (r) file bytesavailable 0 gt =\n% the rest of the job\n", "true\n"},
  });
}

TEST(Files, ReadLine) {
  TempFiles files;
  const std::string lines = files.write("lines.txt", "abcd\nab\r\ncd\rxy\fz");
  const std::string f = openRead(lines);
  // The byte that does not fit goes back; the operands stay.
  EXPECT_EQ(files.ps("/f " + f + " def { f 3 string readline } stopped = pstack clear f read pop =\n"),
            "true\n(abc)\n-filestream-\n100\n");
  EXPECT_EQ(files.ps("/f " + f + " def 5 { f 8 string readline exch == = } repeat f status ="),
            "(abcd)\ntrue\n(ab)\ntrue\n(cd)\ntrue\n(xy)\ntrue\n(z)\nfalse\nfalse\n");
  EXPECT_EQ(files.caught(f + " () readline"), "rangecheck\n");
  EXPECT_EQ(files.caught(f + " (abc) readonly readline"), "invalidaccess\n");
}

TEST(Files, ReadStrings) {
  TempFiles files;
  const std::string hex = files.write("hex.txt", "4 1x6A");
  const std::string odd = files.write("odd.txt", "41 6");
  const std::string hello = files.write("hello.txt", "hello");
  expectCases(
      files,
      {
          {openRead(hex) + " 2 string readhexstring exch == =", "(Aj)\ntrue\n"},
          // A lone digit at the end is dropped; the end closes the file.
          {"/f " + openRead(odd) + " def f 2 string readhexstring exch == = f status =", "(A)\nfalse\nfalse\n"},
          {"/f " + openRead(hello) + " def f 3 string readstring exch == = f 3 string readstring exch == = f status =",
           "(hel)\ntrue\n(lo)\nfalse\nfalse\n"},
          // A closed file gives an empty string and false.
          {"/f " + openRead(hello) + " def f closefile f 3 string readstring exch length = =", "0\nfalse\n"},
          {"/f " + openRead(hello) + " def f read pop pop f bytesavailable = f resetfile f bytesavailable = f read =",
           "4\n0\nfalse\n"},
          {"(%stdout) (w) file bytesavailable =", "-1\n"},
      });
}

TEST(Files, Writes) {
  TempFiles files;
  const std::string text = files.write("t.txt", "keep");
  expectCases(files, {
                         {"(%stdout) (w) file <AB01> writehexstring", "ab01"},
                         {"(%stdout) (w) file dup (ab) writestring dup 65 write 321 write", "abAA"},
                         {"(%stdout) (w) file dup (x) print flushfile (y) print", "xy"},
                         // Disk files are read only: what is written is dropped.
                         {"(" + text + ") (w) file dup (zz) writestring closefile " + openRead(text) +
                              " 9 string readstring pop =",
                          "keep\n"},
                     });
  EXPECT_EQ(files.caught("(%stdin) (r) file 65 write"), "invalidaccess\n");
  EXPECT_EQ(files.caught("(%stdin) (r) file (x) writestring"), "invalidaccess\n");
  EXPECT_EQ(files.caught("(%stdout) (w) file (x) noaccess writestring"), "invalidaccess\n");
  EXPECT_EQ(files.caught("(x) noaccess print"), "invalidaccess\n");
  EXPECT_EQ(files.ps("(x) db_flush count ="), "0\n");
}

TEST(Files, Run) {
  TempFiles files;
  const std::string sum = files.write("sum.ps", "1 2 add =\n(in) print\n");
  const std::string bad = files.write("bad.ps", "(before) = 1 (a) add (after) =\n");
  const std::string self = files.write("self.ps", "/s currentfile 5 string readstring\nHELLOpop def s print");
  const std::string nested = files.write("nested.ps", "(" + sum + ") run ( nested) print\n");
  const std::string leave = files.write("exit.ps", "(one) print exit (two) print\n");
  expectCases(files, {
                         {"(" + sum + ") run (\n) print", "3\nin\n"},
                         {"(" + nested + ") run", "3\nin nested"},
                         {"(" + self + ") run", "HELLO"},
                         // Each run closes its file: more runs than records.
                         {"25 { (" + sum + ") run } repeat (\n) print", repeated("3\nin", 25) + "\n"},
                         {"{ (" + bad + ") run } stopped = $error /errorname get =", "before\ntrue\ntypecheck\n"},
                         {"{ (" + leave + ") run } loop ( out) print", "one out"},
                         {"{ (" + sum + "-none) run } stopped = $error /errorname get =", "true\nundefinedfilename\n"},
                     });
}

TEST(Files, CurrentFile) {
  TempFiles files;
  const std::string cur =
      files.write("cur.ps", "currentfile dup status = xcheck = currentfile 3 string readstring\nabcpop =");
  expectCases(files, {
                         {"(" + cur + ") run", "true\nfalse\nabc\n"},
                         // The job itself runs from standard input.
                         {"currentfile (%stdin) (r) file eq =", "true\n"},
                     });
}

TEST(Files, CtrlDOnTheJobFile) {
  TempFiles files;
  const std::string job = files.write("job.ps", "(a\004b) print \004\004 (c) print\n");
  const std::string slot1 = files.write("slot1.ps", "(a\004b) print \004 (c) print\n");
  const std::string other = files.write("other.ps", "x");
  expectCases(files, {
                         // The first file opened is the job file: Ctrl-D is a boundary and dropped...
                         {"(" + job + ") run", "abc"},
                         // ...unless a binary read takes the bytes...
                         {openRead(job) + " 40 string readstring pop length =", "25\n"},
                         // ...and in any other file it is data.
                         {openRead(other) + " pop (" + slot1 + ") run", "a\004bc"},
                     });
}

}  // namespace
