// What keeps jobs in their place, through the real program: the file
// policy (the root's drive folders, the folders QVDrv.ini opens, nothing
// else, links resolved), the job timer and the root's limits of time and
// pages, and the warnings about a damaged registry.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "tests/e2e/run_qvox.h"

namespace {

namespace fs = std::filesystem;
using qvtest::runQvoxJobsIn;

// A scratch folder with a provisioned root in it, a folder outside the root
// and an output folder for pages.
class Scratch {
 public:
  Scratch() {
    char dir[] = "/tmp/qvcontain-XXXXXX";
    base_ = mkdtemp(dir) ? dir : "";
    fs::create_directories(outside());
    fs::create_directories(pages());
    runQvoxJobsIn(root(), {"-"});  // provisions the root
    fs::create_directories(root() + "/drive_c/jobs");
  }
  ~Scratch() {
    std::error_code ec;
    if (!base_.empty()) fs::remove_all(base_, ec);
  }
  std::string root() const { return base_ + "/root"; }
  std::string outside() const { return base_ + "/outside"; }
  std::string pages() const { return base_ + "/pages"; }
  std::string ini() const { return root() + "/drive_c/WINDOWS/QVDrv.ini"; }

  static std::string write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Adds lines to QVDrv.ini.
  void configure(const std::string& lines) const { std::ofstream(ini(), std::ios::app) << "\n" << lines; }

  qvtest::RunResult run(const std::vector<std::string>& jobs, std::string_view input = {}) const {
    return runQvoxJobsIn(root(), jobs, input, {"--out", pages(), "--format", "pbm"});
  }
  std::string out(const std::string& job) const { return run({"-"}, job).out; }
  void clearPages() const {
    for (const auto& e : fs::directory_iterator(pages())) fs::remove(e.path());
  }
  size_t pageCount() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(pages())) n += e.path().extension() == ".pbm";
    return n;
  }

 private:
  std::string base_;
};

// Reads the first bytes of a file, or names the error that stopped it.
std::string readFirst(const std::string& name) {
  return "{ (" + name + ") (r) file 8 string readstring pop print } stopped { $error /errorname get = } if";
}

TEST(Containment, FilePolicy) {
  Scratch s;
  const std::string inRoot = Scratch::write(s.root() + "/drive_c/jobs/in.txt", "inside");
  const std::string outside = Scratch::write(s.outside() + "/out.txt", "outside");
  fs::create_symlink(outside, s.root() + "/drive_c/jobs/escape");
  fs::create_symlink(inRoot, s.root() + "/drive_c/jobs/alias");
  fs::create_symlink("/etc", s.root() + "/drive_c/etc");
  struct Case {
    std::string name, expected;
  } cases[] = {
      // Windows names and plain paths inside the drive folders.
      {"C:\\\\jobs\\\\in.txt", "inside"},
      {"c:/JOBS/IN.TXT", "inside"},
      {inRoot, "inside"},
      {s.root() + "/drive_c/jobs/../jobs/in.txt", "inside"},
      {"C:\\\\jobs\\\\alias", "inside"},
      // A missing file inside is still missing.
      {"C:\\\\jobs\\\\none.txt", "undefinedfilename\n"},
      {s.root() + "/drive_c/jobs/none.txt", "undefinedfilename\n"},
      // Windows names never climb out of their drive.
      {"C:\\\\..\\\\..\\\\system.reg", "undefinedfilename\n"},
      // Everything else is refused, links resolved first.
      {"/etc/passwd", "invalidfileaccess\n"},
      {"/proc/self/environ", "invalidfileaccess\n"},
      {"../../../../../../etc/passwd", "invalidfileaccess\n"},
      {"/nonexistent/qv/file.ps", "invalidfileaccess\n"},
      {outside, "invalidfileaccess\n"},
      {s.root() + "/system.reg", "invalidfileaccess\n"},
      {s.root() + "/drive_c/../system.reg", "invalidfileaccess\n"},
      {"C:\\\\jobs\\\\escape", "invalidfileaccess\n"},
      {s.root() + "/drive_c/jobs/escape", "invalidfileaccess\n"},
      {"C:\\\\etc\\\\passwd", "invalidfileaccess\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(s.out(readFirst(c.name)), c.expected) << c.name;
  // run and an errordict handler meet the same policy.
  EXPECT_EQ(s.out("{ (/etc/passwd) run } stopped pop $error /errorname get ="), "invalidfileaccess\n");
  const std::string fromHandler =
      s.out("errordict /undefined { pop (/etc/passwd) (r) file 20 string readstring pop print } put nosuchname");
  EXPECT_NE(fromHandler.find("invalidfileaccess"), std::string::npos) << fromHandler;
  EXPECT_EQ(fromHandler.find("root:"), std::string::npos) << fromHandler;
}

// The root's font folder holds links into the machine's font folders, made
// at provisioning: a job reads the fonts through them, and through no link
// that leads anywhere else.
TEST(Containment, TheRootsFontFilesThroughTheirLinks) {
  Scratch s;
  ASSERT_EQ(s.out("(ready) ="), "ready\n");  // provisioned
  const std::string fonts = s.root() + "/drive_c/WINDOWS/FONTS";
  if (!fs::is_symlink(fonts + "/ARIAL.TTF")) GTEST_SKIP() << "no free fonts installed (fonts-liberation)";
  const std::string outside = Scratch::write(s.outside() + "/out.txt", "outside");
  fs::create_symlink(outside, fonts + "/EVIL.TTF");
  fs::create_symlink("/etc/passwd", fonts + "/PASSWD.TTF");
  struct Case {
    std::string name, expected;
  } cases[] = {
      // A TrueType file starts with the version 1.0 tag.
      {"C:\\\\WINDOWS\\\\FONTS\\\\ARIAL.TTF", "0 1 0 0 "},
      {fonts + "/ARIAL.TTF", "0 1 0 0 "},
      {"C:\\\\WINDOWS\\\\FONTS\\\\EVIL.TTF", "invalidfileaccess\n"},
      {"C:\\\\WINDOWS\\\\FONTS\\\\PASSWD.TTF", "invalidfileaccess\n"},
      {fonts + "/PASSWD.TTF", "invalidfileaccess\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s.out("{ (" + c.name +
                    ") (r) file 4 string readstring pop { =print ( ) print } forall } stopped "
                    "{ $error /errorname get = } if"),
              c.expected)
        << c.name;
}

TEST(Containment, FolderOpenedByTheConfiguration) {
  Scratch s;
  const std::string open = Scratch::write(s.outside() + "/forms.ps", "formdata");
  fs::create_directories(s.outside() + "-other");
  const std::string closed = Scratch::write(s.outside() + "-other/x.ps", "closed");
  fs::create_symlink("/etc/passwd", s.outside() + "/passwd");
  s.configure("[fileaccess]\nfolder1=" + s.outside() + "\n");
  EXPECT_EQ(s.out(readFirst(open)), "formdata");
  EXPECT_EQ(s.out(readFirst(closed)), "invalidfileaccess\n");  // a name that only begins alike
  EXPECT_EQ(s.out(readFirst(s.outside() + "/passwd")), "invalidfileaccess\n");
  EXPECT_EQ(s.out(readFirst("/etc/passwd")), "invalidfileaccess\n");
}

// The job's own file stays readable: whoever started the job named it.
TEST(Containment, TheJobsOwnFile) {
  Scratch s;
  const qvtest::RunResult r = s.run({"%!\n(self) =\n"});
  EXPECT_EQ(r.out, "self\n");
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Containment, JobTimerEndsTheJob) {
  Scratch s;
  struct Case {
    std::string job;
    bool report;  // the error report names timeout
  } loops[] = {
      {"statusdict begin 1 setjobtimeout end {} loop", true},
      {"serverdict begin 1 0 0 settimeouts end {} loop", true},
      // Neither stopped nor the job's own error handler keeps it alive.
      {"statusdict begin 1 setjobtimeout end { { {} loop } stopped pop } loop", true},
      {"errordict /timeout {} put statusdict begin 1 setjobtimeout end {} loop", false},
      // A loop inside an image's data procedure ends too.
      {"statusdict begin 1 setjobtimeout end 8 8 8 [8 0 0 8 0 0] { {} loop } image", true},
  };
  for (const Case& c : loops) {
    const qvtest::RunResult r = s.run({c.job, "(next) ="});
    EXPECT_EQ(contains(r.out, "[timeout]"), c.report) << c.job << "\n" << r.out;
    EXPECT_TRUE(r.out.ends_with("next\n")) << c.job << "\n" << r.out;
    EXPECT_TRUE(contains(r.err, "job timer expired")) << r.err;
  }
  // The timer counts seconds, as the language has it.
  EXPECT_EQ(s.out("statusdict begin 30 setjobtimeout jobtimeout dup 29 ge exch 30 le and = end"), "true\n");
}

TEST(Containment, RootLimitsOfTimeAndPages) {
  Scratch s;
  s.configure("[joblimits]\nseconds=1\npages=3\n");
  qvtest::RunResult r = s.run({"{} loop", "(next) ="});
  EXPECT_TRUE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(r.out.ends_with("next\n")) << r.out;
  EXPECT_TRUE(contains(r.err, "time limit")) << r.err;

  s.clearPages();
  r = s.run({"/#copies 100000 def showpage", "(next) ="});
  EXPECT_EQ(s.pageCount(), 3u);
  EXPECT_TRUE(contains(r.out, "limitcheck")) << r.out;
  EXPECT_TRUE(r.out.ends_with("next\n")) << r.out;
  EXPECT_TRUE(contains(r.err, "page limit")) << r.err;

  // Each job has its own count; frametoprinter stops at the limit too.
  s.clearPages();
  r = s.run(
      {"showpage showpage (two) =", "statusdict begin 0 0 0 2147483647 frametoprinter end (after) =", "(next) ="});
  EXPECT_EQ(s.pageCount(), 2u + 3u);
  EXPECT_TRUE(contains(r.out, "two\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "after")) << r.out;
  EXPECT_TRUE(r.out.ends_with("next\n")) << r.out;
}

TEST(Containment, DamagedRegistryIsReported) {
  struct Case {
    std::string what;
    std::function<void(const std::string& file)> damage;
    std::string expected;
  } cases[] = {
      {"junk", [](const std::string& f) { Scratch::write(f, "this is not a registry\n\x01\x02junk\n"); }, "is damaged"},
      {"cut short",
       [](const std::string& f) {
         std::ifstream in(f, std::ios::binary);
         std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         Scratch::write(f, text.substr(0, text.find("\"FBSize\"") + 5));
       },
       "FBSize = "},
      {"cut at a line",
       [](const std::string& f) {
         std::ifstream in(f, std::ios::binary);
         std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         Scratch::write(f, text.substr(0, text.find("\"FBSize\"")));
       },
       "lacks values"},
  };
  for (const Case& c : cases) {
    Scratch s;
    c.damage(s.root() + "/system.reg");
    const qvtest::RunResult r = s.run({"-"}, "(ran) =");
    EXPECT_EQ(r.out, "ran\n") << c.what;
    EXPECT_TRUE(contains(r.err, c.expected)) << c.what << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, "fall back to their defaults")) << c.what << "\n" << r.err;
    std::ifstream log(s.root() + "/run/messages.log");
    std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(contains(logged, "fall back to their defaults")) << c.what << "\n" << logged;
  }
}

}  // namespace
