// qvox32 as a command-line tool: what it says and the status it ends with
// when something fails, the usage text, and the options that name and
// choose the page images.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/e2e/page_pixels.h"
#include "tests/e2e/run_qvox.h"

namespace {

namespace fs = std::filesystem;
using qvtest::RunResult;

// A 72-point square filled at the origin and then shown, so each copy of this text adds exactly
// one page to a job; jobs of two, three or four pages are built by repeating it.
const std::string kPage = "0 0 moveto 72 0 rlineto 0 72 rlineto -72 0 rlineto closepath fill showpage\n";

// A scratch folder with a system root, removed at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "qvcli-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX of the buffer in place and creates the folder, so the
    // finished name is read back from pattern only after the call; a failure is recorded but
    // construction goes on.
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  ~Scratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string file(const std::string& name, const std::string& text) const {
    // Creating the parent folders first lets names such as "proj.pclx/a.ps" be written in one
    // call.
    fs::create_directories((dir_ / name).parent_path());
    // Binary mode writes the text byte for byte, which matters for the escape and form-feed bytes
    // of the PCL job.
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return path(name);
  }
  // qvox32 --root ROOT args..., run in the scratch folder.
  RunResult run(std::vector<std::string> args, std::string_view input = {}) const {
    // The root option goes in front of the caller's arguments, so it always precedes any job file,
    // whatever order the caller used.
    args.insert(args.begin(), {"--root", path("root")});
    // Running in the scratch folder makes relative output names like "pages" or "one.png" land
    // inside it and vanish with it.
    return qvtest::runQvoxIn(dir_.string(), args, input);
  }
  std::vector<std::string> files(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overload turns a missing folder into an empty list instead of an exception.
    for (const auto& e : fs::directory_iterator(dir_ / folder, ec)) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before tests compare them with
    // ordered vectors.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path dir_;
};

TEST(CommandLine, FailuresSayWhatWentWrongAndEndNonZero) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // "@name" is a path in the scratch folder
    int status;
    std::string message;  // on standard error
  };
  const Case cases[] = {
      {"missing job file", {"@nosuch.ps"}, 1, "nosuch.ps: No such file or directory"},
      {"folder as job file", {"@folder"}, 1, "folder: is a folder, not a job file"},
      {"--out names a file", {"--out", "@plain.txt", "@good.ps"}, 1, "cannot write pages into"},
      {"--out below a file", {"--out", "@plain.txt/pages", "@good.ps"}, 1, "cannot write pages into"},
      {"PostScript error", {"@bad.ps"}, 1, "bad.ps: PostScript error typecheck"},
      {"one bad job of two", {"@nosuch.ps", "@good.ps"}, 1, "good.ps: 1 page"},
      {"unknown option", {"--bogus", "@good.ps"}, 2, "unknown option --bogus"},
      {"option without value", {"@good.ps", "--out"}, 2, "--out needs a value"},
      {"bad page range", {"--pages", "0", "@good.ps"}, 2, "--pages takes"},
      {"template with two numbers", {"--output", "@doc-%d-%d.png", "@good.ps"}, 2, "names with one page number"},
      {"option after the files", {"@good.ps", "--bogus"}, 2, "unknown option --bogus"},
      {"inline value of a flag", {"--overwrite=yes", "@good.ps"}, 2, "--overwrite takes no value"},
      {"unknown short option", {"-x", "@good.ps"}, 2, "unknown option -x"},
      {"bad format", {"--format=gif", "@good.ps"}, 2, "--format takes png or pbm"},
  };
  // Each case gets its own scratch folder, so files written by one case cannot satisfy or disturb
  // the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch t;
    t.file("good.ps", kPage);
    // Adding a string to an integer raises typecheck, giving a job that fails with a PostScript
    // error.
    t.file("bad.ps", "1 (a) add\n");
    // A plain file where a folder is wanted makes both "--out plain.txt" and "--out
    // plain.txt/pages" fail.
    t.file("plain.txt", "not a folder");
    fs::create_directories(t.path("folder"));
    std::vector<std::string> args;
    // An argument starting with "@" becomes the path of that name in this case's scratch folder;
    // others pass through unchanged.
    for (const std::string& a : c.args) args.push_back(a[0] == '@' ? t.path(a.substr(1)) : a);
    const RunResult r = t.run(args);
    // Job failures end with status 1 and misuse of the options with 2, as the table shows; the
    // message is matched as a substring of standard error.
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// The error report stays on standard output where jobs read it; the exit
// status and the summary tell the caller.
TEST(CommandLine, PostScriptErrorKeepsItsReportOnStandardOutput) {
  Scratch t;
  // The job prints "before", then fails in add, so "(after) =" never runs and the report is
  // followed by the flush line.
  const RunResult r = t.run({"-q", "-"}, "(before) = 1 (a) add (after) =");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "before\n[typecheck]add]\n" + std::string(qvtest::kFlushLine)) << r.out;
  // Even with -q, the failed job's summary still reaches standard error.
  EXPECT_NE(r.err.find("standard input: PostScript error typecheck (no pages)"), std::string::npos) << r.err;
}

TEST(CommandLine, JobFilesWhosePathsMentionPclAreStillPostScript) {
  Scratch t;
  const std::string a = t.file("my.pcl.ps", "(one) =\n");
  const std::string b = t.file("proj.pclx/a.ps", "(two) =\n");
  // Both jobs run in one invocation, in order, and their printed text is joined on standard
  // output.
  const RunResult r = t.run({a, b});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "one\ntwo\n");
}

TEST(CommandLine, HelpAndVersion) {
  Scratch t;
  for (const char* flag : {"--help", "-h"}) {
    const RunResult r = t.run({flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.empty()) << r.err;
    for (const char* needle : {"usage: qvox32", "background host", "QV_ROOT", "--output TEMPLATE", "--pages",
                               "--overwrite", "-q, --quiet", "Exit status"})
      EXPECT_NE(r.out.find(needle), std::string::npos) << needle;
  }
  const RunResult v = t.run({"--version"});
  EXPECT_EQ(v.status, 0);
  // rfind with position 0 can only match at the start, so this is a prefix test on the version
  // line.
  EXPECT_EQ(v.out.rfind("qvox32 (qvox) ", 0), 0u) << v.out;
}

TEST(CommandLine, SummaryPerJobUnlessQuiet) {
  Scratch t;
  const std::string two = t.file("two.ps", kPage + kPage);
  const std::string none = t.file("none.ps", "(text) =\n");
  // two.ps gives two numbered files; none.ps prints text but makes no page, which still ends with
  // status 0.
  const RunResult r = t.run({"--out=pages", two, none});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("two.ps: 2 pages: pages/page-0001.png pages/page-0002.png"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("none.ps: no pages"), std::string::npos) << r.err;
  EXPECT_EQ(t.files("pages"), (std::vector<std::string>{"page-0001.png", "page-0002.png"}));
  const RunResult q = t.run({"-q", "--out", "pages", none});
  EXPECT_EQ(q.status, 0);
  // With -q a successful run writes nothing at all to standard error.
  EXPECT_EQ(q.err, "");
}

TEST(CommandLine, NumberingContinuesUnlessOverwriteIsAsked) {
  Scratch t;
  const std::string job = t.file("job.ps", kPage);
  EXPECT_EQ(t.run({"-q", "--out", "pages", job}).status, 0);
  // A second run into the same folder continues after page-0001 instead of replacing it.
  EXPECT_EQ(t.run({"-q", "--out", "pages", job}).status, 0);
  EXPECT_EQ(t.files("pages"), (std::vector<std::string>{"page-0001.png", "page-0002.png"}));
  // With --overwrite numbering restarts at 1 and then continues across the two jobs of the run,
  // ending with the same two names.
  EXPECT_EQ(t.run({"-q", "--overwrite", "--out", "pages", job, job}).status, 0);
  EXPECT_EQ(t.files("pages"), (std::vector<std::string>{"page-0001.png", "page-0002.png"}));
}

TEST(CommandLine, OutputTemplateAndPageRange) {
  Scratch t;
  std::string four;
  for (int i = 0; i < 4; ++i) four += kPage;
  const std::string job = t.file("four.ps", four);
  // "%%" yields a literal percent sign and "%03d" a three-digit page number; pages 2 and 3 of the
  // job are written as numbers 1 and 2, since files count the pages written, not the job's pages.
  const RunResult r = t.run({"--output", "doc/p%%-%03d.pbm", "--format", "pbm", "--pages", "2-3", job});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(t.files("doc"), (std::vector<std::string>{"p%-001.pbm", "p%-002.pbm"}));
  EXPECT_NE(r.err.find("four.ps: 2 pages: doc/p%-001.pbm doc/p%-002.pbm"), std::string::npos) << r.err;
  // An open range, and one page.
  EXPECT_EQ(t.run({"-q", "--output=one-%d.png", "--pages=4", job}).status, 0);
  // The open range "3-" takes pages 3 and 4, written as tail-1 and tail-2, with no tail-3.
  EXPECT_EQ(t.run({"-q", "--output=tail-%d.png", "--pages", "3-", job}).status, 0);
  std::vector<std::string> top = t.files(".");
  EXPECT_EQ(std::count(top.begin(), top.end(), "one-1.png"), 1);
  EXPECT_EQ(std::count(top.begin(), top.end(), "one-2.png"), 0);
  EXPECT_EQ(std::count(top.begin(), top.end(), "tail-2.png"), 1);
  EXPECT_EQ(std::count(top.begin(), top.end(), "tail-3.png"), 0);
}

// Standard output carries the page images, one after another, so that the
// program can sit in a pipe; what the job prints moves to standard error.
TEST(CommandLine, PagesToStandardOutput) {
  Scratch t;
  const RunResult r =
      t.run({"--output", "-", "--format", "pbm", "--resolution", "300", "-"}, "(said) = " + kPage + kPage);
  EXPECT_EQ(r.status, 0) << r.err;
  // Each PBM image starts with the "P4\n" header; the search for the second one starts past the
  // first header.
  ASSERT_EQ(r.out.rfind("P4\n", 0), 0u);
  const size_t second = r.out.find("P4\n", 3);
  ASSERT_NE(second, std::string::npos);
  // Both pages are the same square, so the two halves of the stream must match byte for byte.
  EXPECT_EQ(r.out.substr(0, second), r.out.substr(second));
  // Because standard output carries the images, the job's own "said" line appears on standard
  // error.
  EXPECT_NE(r.err.find("said\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("standard input: 2 pages to standard output"), std::string::npos) << r.err;
}

// A range past the job's last page is told; one that selects nothing fails.
TEST(CommandLine, PagesBeyondTheJobAreTold) {
  struct Case {
    const char* range;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {"20", 1, "four.ps: the job has 4 pages, --pages asks for none of them (no pages)"},
      {"6-", 1, "four.ps: the job has 4 pages, --pages asks for none of them (no pages)"},
      {"3-20", 0,
       "four.ps: 2 pages: pages/page-0001.png pages/page-0002.png (the job has 4 pages, --pages asks "
       "for pages up to 20)"},
      {"2-4", 0, "four.ps: 3 pages: pages/page-0001.png ... pages/page-0003.png\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    Scratch t;
    // A range wholly past page 4 fails with status 1; one that only runs past the end succeeds
    // with a note, and "2-4" must end its summary at the newline with no note, listing three names
    // with "...".
    const RunResult r = t.run({"--out", "pages", "--pages", c.range, t.file("four.ps", kPage + kPage + kPage + kPage)});
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

// A forced resolution gets a frame buffer for the whole page: the mark at
// the foot of the page is there at every resolution.
TEST(CommandLine, ForcedResolutionsPrintTheWholePage) {
  struct Case {
    const char* resolution;
    int width, height;  // the letter page's bitmap
  };
  const Case cases[] = {
      {"1200", 9728, 12944}, {"1200x600", 9728, 6472}, {"600x1200", 4864, 12944}, {"300", 2432, 3236}};
  Scratch t;
  // A 612 × 40 point bar along the foot of the page, which is drawn at the bottom rows of the
  // bitmap.
  const std::string job = t.file("foot.ps", "0 0 moveto 612 0 rlineto 0 40 rlineto -612 0 rlineto fill showpage\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resolution);
    // --overwrite lets every case reuse the same page.pbm.
    const RunResult r = t.run({"-q", "--overwrite", "--resolution", c.resolution, "--output", "page.pbm", job});
    ASSERT_EQ(r.status, 0) << r.err;
    const qvtest::Page page = qvtest::readPbm(t.path("page.pbm"));
    EXPECT_EQ(page.width, c.width);
    EXPECT_EQ(page.height, c.height);
    // The bar covers the lowest rows, and only those.
    EXPECT_EQ(page.count(100, page.height - 10, 200, page.height), 1000);
    EXPECT_EQ(page.count(0, 0, page.width, page.height / 2), 0);
  }
}

TEST(CommandLine, StandardInputWithoutFilesIsTheJob) {
  Scratch t;
  // With no file named, standard input is the job, and its printed text stays on standard output
  // because pages go to files.
  const RunResult r = t.run({"--out", "pages"}, "(piped) = " + kPage);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "piped\n");
  EXPECT_NE(r.err.find("standard input: 1 page: pages/page-0001.png"), std::string::npos) << r.err;
}

// --ps and --pcl say what the files are, whatever their names or first bytes.
TEST(CommandLine, LanguageOptionsOverrideNameAndContent) {
  Scratch t;
  const std::string psNamedPcl = t.file("x.pcl", "(as PostScript) =\n");
  const RunResult ps = t.run({"-q", "--ps", psNamedPcl});
  EXPECT_EQ(ps.status, 0) << ps.err;
  EXPECT_EQ(ps.out, "as PostScript\n");
  // The literal is split because "\x1bE" would be read as one hex escape; the bytes are the escape
  // byte, "E", some text and a form feed.
  const std::string pclNamedPs = t.file("y.ps",
                                        "\x1b"
                                        "E"
                                        "PCL text\f");
  const RunResult pcl = t.run({"--out", "pcl", "--pcl", pclNamedPs});
  EXPECT_EQ(pcl.status, 0) << pcl.err;
  // Forcing --pcl on a ".ps" file yields one page, so it was not read as PostScript.
  EXPECT_EQ(t.files("pcl"), (std::vector<std::string>{"page-0001.png"}));
}

TEST(CommandLine, PageFormatFollowsFormatElseTheOutputName) {
  struct Case {
    std::vector<std::string> options;
    std::string name, magic;
  };
  // --format wins over the name's extension, and the extension is matched without regard to case,
  // as ".PBM" shows.
  const Case cases[] = {
      {{"--output", "pages/x-%03d.pbm"}, "pages/x-001.pbm", "P4\n"},
      {{"--output", "pages/x-%03d.png"}, "pages/x-001.png", "\x89PNG"},
      {{"--output", "pages/x-%03d.PBM"}, "pages/x-001.PBM", "P4\n"},
      {{"--format", "png", "--output", "pages/x-%03d.pbm"}, "pages/x-001.pbm", "\x89PNG"},
      {{"--format=pbm", "--out", "pages"}, "pages/page-0001.pbm", "P4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch t;
    std::vector<std::string> args = c.options;
    args.push_back(t.file("one.ps", kPage));
    const RunResult r = t.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream f(t.path(c.name), std::ios::binary);
    // Four zero bytes stay if the file is missing, so the prefix check fails rather than passing
    // by accident.
    std::string head(4, '\0');
    f.read(head.data(), 4);
    // Only as many bytes as the magic holds are compared: three for "P4\n", four for the PNG
    // signature.
    EXPECT_EQ(head.substr(0, c.magic.size()), c.magic);
  }
}

// A name without a number holds the one page of a one-page job; a longer
// job is told, with the pages it could not place.
TEST(CommandLine, OutputNameWithoutNumberHoldsOnePage) {
  Scratch t;
  const RunResult one = t.run({"--output", "one.png", t.file("one.ps", kPage)});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.err.find("one.ps: 1 page: one.png"), std::string::npos) << one.err;
  EXPECT_TRUE(fs::exists(t.path("one.png")));
  const RunResult two = t.run({"--output", "two.png", t.file("two.ps", kPage + kPage)});
  // A second page with nowhere to go makes the run fail, and the message suggests a numbered name
  // built from the given one.
  EXPECT_EQ(two.status, 1);
  EXPECT_NE(two.err.find("two.png holds one page; 1 more page not written"), std::string::npos) << two.err;
  EXPECT_NE(two.err.find("two-%d.png"), std::string::npos) << two.err;
}

TEST(CommandLine, OverwriteRemovesTheLaterPagesOfAnEarlierRun) {
  Scratch t;
  EXPECT_EQ(t.run({"-q", "--out", "pages", t.file("three.ps", kPage + kPage + kPage)}).status, 0);
  // --overwrite removes page-0002 and page-0003 left by the three-page run, not just the page it
  // rewrites.
  EXPECT_EQ(t.run({"-q", "--out", "pages", "--overwrite", t.file("one.ps", kPage)}).status, 0);
  EXPECT_EQ(t.files("pages"), (std::vector<std::string>{"page-0001.png"}));
  // And through a template.
  EXPECT_EQ(t.run({"-q", "--output", "doc/p-%d.png", t.file("three.ps", kPage + kPage + kPage)}).status, 0);
  EXPECT_EQ(t.run({"-q", "--output", "doc/p-%d.png", "--overwrite", t.file("two.ps", kPage + kPage)}).status, 0);
  EXPECT_EQ(t.files("doc"), (std::vector<std::string>{"p-1.png", "p-2.png"}));
}

TEST(CommandLine, JobThatCannotRunCreatesNothing) {
  Scratch t;
  const RunResult r = t.run({t.path("missing.ps")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.ps: No such file or directory"), std::string::npos) << r.err;
  // The listing also covers the folder named by --root, so it too must not have been created.
  EXPECT_EQ(t.files("."), (std::vector<std::string>{}));
}

// A one-page PDF drawing a 200 x 100 point box at (72, 72).
std::string boxPdf() {
  // Black fill, then a 200 × 100 rectangle with its corner at (72, 72), filled.
  const std::string content = "0 0 0 rg 72 72 200 100 re f";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  std::string pdf = "%PDF-1.4\n", xref;
  char line[32];
  for (size_t i = 0; i < objects.size(); ++i) {
    // Each entry is exactly 20 bytes: a ten-digit offset, a five-digit generation, "n" and a
    // space-newline ending; the offset is taken before the object is appended, so it points at its
    // "N 0 obj" line.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
    xref += line;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  // startxref must give the offset of the "xref" keyword, which is where the objects end.
  const size_t at = pdf.size();
  // Size 5 counts the free entry 0 plus the four objects numbered 1 to 4.
  return pdf + "xref\n0 5\n0000000000 65535 f \n" + xref + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" +
         std::to_string(at) + "\n%%EOF\n";
}

TEST(CommandLine, PdfFilesPrintThroughPdftops) {
  // The test is skipped rather than failed where pdftops cannot be found on PATH.
  if (std::system("command -v pdftops >/dev/null 2>&1") != 0) GTEST_SKIP() << "poppler's pdftops is not installed";
  Scratch t;
  const std::string pdf = t.file("box.pdf", boxPdf());
  // pdftops writes the language the root's jobs run.
  for (const char* level : {"1", "2"})
    for (bool fromStdin : {false, true}) {
      SCOPED_TRACE(std::string(fromStdin ? "standard input" : "file") + " at level " + level);
      const RunResult r = fromStdin
                              ? t.run({"--language-level", level, "--overwrite", "--output", "box.pbm", "-"}, boxPdf())
                              : t.run({"--language-level", level, "--overwrite", "--output", "box.pbm", pdf});
      ASSERT_EQ(r.status, 0) << r.err;
      const qvtest::Page page = qvtest::readPbm(t.path("box.pbm"));
      ASSERT_EQ(page.height, 3236);
      // The box: 300..1133 across the paper, 2551..2968 down the bitmap.
      EXPECT_EQ(page.count(500, 2600, 1000, 2900), 500 * 300);
      EXPECT_EQ(page.count(0, 0, page.width, 2500), 0);
    }
  // Without poppler the user is told what to install.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", "/nonexistent", 1);
  // PATH points at a folder that does not exist, so pdftops cannot be found for this one run; PATH
  // is restored right after, before any check.
  const RunResult missing = t.run({"-q", "--output", "none.pbm", pdf});
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("box.pdf: is a PDF file; printing it needs poppler's pdftops (install poppler-utils)"),
            std::string::npos)
      << missing.err;
  // The failed conversion leaves no output file behind.
  EXPECT_FALSE(fs::exists(t.path("none.pbm")));
}

// Bytes that are no text reach the terminal escaped in the error report.
TEST(CommandLine, ErrorReportEscapesBytesThatAreNoText) {
  Scratch t;
  // The bytes are escape, "E", a bell, a byte above 127 and a space, split so that "\x1bE" is not
  // read as one hex escape; they form one undefined name.
  const RunResult r = t.run({"-q", "--ps", "-"}, std::string("\x1b"
                                                             "E\x07\x9b ") +
                                                     "\n");
  EXPECT_EQ(r.status, 1);
  // Each byte that is not text appears as a three-digit octal escape in the report, followed by
  // the flush line.
  EXPECT_EQ(r.out, "[undefined]\\033E\\007\\233]\n" + std::string(qvtest::kFlushLine));
}

}  // namespace
