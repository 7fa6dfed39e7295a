// qvox32 as a command-line tool: what it says and the status it ends with
// when something fails, the usage text, and the options that name and
// choose the page images.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/e2e/run_qvox.h"

namespace {

namespace fs = std::filesystem;
using qvtest::RunResult;

const std::string kPage = "0 0 moveto 72 0 rlineto 0 72 rlineto -72 0 rlineto closepath fill showpage\n";

// A scratch folder with a system root, removed at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "qvcli-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string file(const std::string& name, const std::string& text) const {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return path(name);
  }
  // qvox32 --root ROOT args..., run in the scratch folder.
  RunResult run(std::vector<std::string> args, std::string_view input = {}) const {
    args.insert(args.begin(), {"--root", path("root")});
    return qvtest::runQvoxIn(dir_.string(), args, input);
  }
  std::vector<std::string> files(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ / folder, ec)) names.push_back(e.path().filename().string());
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
    std::string message;            // on standard error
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
      {"template without number", {"--output", "@doc.png", "@good.ps"}, 2, "--output needs one page number"},
      {"template with two numbers", {"--output", "@doc-%d-%d.png", "@good.ps"}, 2, "--output needs one page number"},
      {"bad format", {"--format=gif", "@good.ps"}, 2, "--format takes png or pbm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch t;
    t.file("good.ps", kPage);
    t.file("bad.ps", "1 (a) add\n");
    t.file("plain.txt", "not a folder");
    fs::create_directories(t.path("folder"));
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a[0] == '@' ? t.path(a.substr(1)) : a);
    const RunResult r = t.run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// The error report stays on standard output where jobs read it; the exit
// status and the summary tell the caller.
TEST(CommandLine, PostScriptErrorKeepsItsReportOnStandardOutput) {
  Scratch t;
  const RunResult r = t.run({"-q", "-"}, "(before) = 1 (a) add (after) =");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "before\n[typecheck]add]\n" + std::string(qvtest::kFlushLine))
      << r.out;
  EXPECT_NE(r.err.find("standard input: PostScript error typecheck (no pages)"), std::string::npos) << r.err;
}

TEST(CommandLine, JobFilesWhosePathsMentionPclAreStillPostScript) {
  Scratch t;
  const std::string a = t.file("my.pcl.ps", "(one) =\n");
  const std::string b = t.file("proj.pclx/a.ps", "(two) =\n");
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
  EXPECT_EQ(v.out.rfind("qvox32 (qvox) ", 0), 0u) << v.out;
}

TEST(CommandLine, SummaryPerJobUnlessQuiet) {
  Scratch t;
  const std::string two = t.file("two.ps", kPage + kPage);
  const std::string none = t.file("none.ps", "(text) =\n");
  const RunResult r = t.run({"--out=pages", two, none});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("two.ps: 2 pages: pages/page-0001.png pages/page-0002.png"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("none.ps: no pages"), std::string::npos) << r.err;
  EXPECT_EQ(t.files("pages"), (std::vector<std::string>{"page-0001.png", "page-0002.png"}));
  const RunResult q = t.run({"-q", "--out", "pages", none});
  EXPECT_EQ(q.status, 0);
  EXPECT_EQ(q.err, "");
}

TEST(CommandLine, NumberingContinuesUnlessOverwriteIsAsked) {
  Scratch t;
  const std::string job = t.file("job.ps", kPage);
  EXPECT_EQ(t.run({"-q", "--out", "pages", job}).status, 0);
  EXPECT_EQ(t.run({"-q", "--out", "pages", job}).status, 0);
  EXPECT_EQ(t.files("pages"), (std::vector<std::string>{"page-0001.png", "page-0002.png"}));
  EXPECT_EQ(t.run({"-q", "--overwrite", "--out", "pages", job, job}).status, 0);
  EXPECT_EQ(t.files("pages"), (std::vector<std::string>{"page-0001.png", "page-0002.png"}));
}

TEST(CommandLine, OutputTemplateAndPageRange) {
  Scratch t;
  std::string four;
  for (int i = 0; i < 4; ++i) four += kPage;
  const std::string job = t.file("four.ps", four);
  const RunResult r = t.run({"--output", "doc/p%%-%03d.pbm", "--format", "pbm", "--pages", "2-3", job});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(t.files("doc"), (std::vector<std::string>{"p%-001.pbm", "p%-002.pbm"}));
  EXPECT_NE(r.err.find("four.ps: 2 pages: doc/p%-001.pbm doc/p%-002.pbm"), std::string::npos) << r.err;
  // An open range, and one page.
  EXPECT_EQ(t.run({"-q", "--output=one-%d.png", "--pages=4", job}).status, 0);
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
  const RunResult r = t.run({"--output", "-", "--format", "pbm", "--resolution", "300", "-"},
                            "(said) = " + kPage + kPage);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.out.rfind("P4\n", 0), 0u);
  const size_t second = r.out.find("P4\n", 3);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(r.out.substr(0, second), r.out.substr(second));
  EXPECT_NE(r.err.find("said\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("standard input: 2 pages to standard output"), std::string::npos) << r.err;
}

}  // namespace
