// The page device through the real program: page arrays and matrices at
// several resolutions, the frame that showpage prints, copies, copypage,
// erasepage and frametoprinter, forced resolutions and the fit rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/page_pixels.h"
#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::PsCase;

// A job run with its pages printed into a fresh folder.
struct Printed {
  std::string out, err;
  std::vector<std::string> files;   // names in the folder, sorted
  std::vector<qvtest::Page> pages;  // PBM pages read back, in name order
};

Printed print(const std::string& input, std::vector<std::string> args = {}) {
  char dir[] = "/tmp/qvpages-XXXXXX";
  Printed p;
  if (!mkdtemp(dir)) return p;
  const std::string folder = std::string(dir) + "/out";
  args.insert(args.end(), {"--out", folder});
  qvtest::RunResult r = qvtest::runQvox(input, args);
  p.out = r.out;
  p.err = r.err;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) p.files.push_back(e.path().filename());
  std::sort(p.files.begin(), p.files.end());
  for (const std::string& f : p.files)
    if (f.ends_with(".pbm")) p.pages.push_back(qvtest::readPbm(folder + "/" + f));
  std::filesystem::remove_all(dir, ec);
  return p;
}

const std::vector<std::string> kPbm{"--format", "pbm"};

// `a` prints an array's elements separated by spaces.
std::string withA(const std::string& body) { return "/a { { =print ( ) print } forall (\n) print } def " + body; }
std::string ps(const std::string& body) { return qvtest::ps(withA(body)); }
std::string psWith(const std::string& body, std::vector<std::string> args) {
  return qvtest::runQvox(withA(body), args).out;
}

TEST(PageDevice, PageArraysAndMatricesAt300) {
  const PsCase cases[] = {
      {"pagedict /letter get a", "0 0 304 3236 59 32 \n"},
      {"pagedict /a4 get a", "0 0 296 3432 56 38 \n"},
      {"pagedict /legal get a", "0 0 304 4136 59 32 \n"},
      {"pagedict /com10envelope get a", "0 0 144 2730 43 60 \n"},
      {"pagedict /letter_lef get a", "0 0 404 2432 34 59 \n"},
      {"pagedict /printerarray get dup length = 6 get a", "24\n0 0 304 4136 59 32 \n"},
      {"letter matrix defaultmatrix a", "4.16667 0.0 0.0 -4.16667 -59.0 3268.0 \n"},
      {"letter pagedict /width get = pagedict /height get = pagedict /pagetype get =", "304\n3236\n0\n"},
      {"letter.transverse matrix defaultmatrix a pagedict /pagetype get =",
       "0.0 4.16667 4.16667 0.0 -34.0 -59.0 \n10\n"},
      {"a4 statusdict /checkpapertray get exec = legal statusdict /checkpapertray get exec =", "2\n6\n"},
      {"pagedict /defaultmatrix get a", "4.16667 0.0 0.0 -4.16667 -59.0 3268.0 \n"},
      {"statusdict /largelegal get exec =", "true\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps(c.input), c.expected) << c.input;
}

TEST(PageDevice, PageArraysAtOtherResolutions) {
  // The printer of a fresh root (family 1, model 3) prints at 300 × 300
  // only: a request for 600 × 600 keeps it.
  EXPECT_EQ(ps("600 600 setresolution pagedict /letter get a"), "0 0 304 3236 59 32 \n");
  EXPECT_EQ(psWith("pagedict /letter get a matrix defaultmatrix a", {"--resolution", "1200x600"}),
            "0 0 1216 6472 236 64 \n16.6667 0.0 0.0 -8.33333 -236.0 6536.0 \n");
  EXPECT_EQ(psWith("pagedict /letter get a 300 300 setresolution pagedict /letter get a", {"--resolution", "600x600"}),
            "0 0 608 6472 118 64 \n0 0 608 6472 118 64 \n");
}

TEST(PageDevice, ShowpagePrintsTheLetterFrame) {
  // A 1-inch black square 1 inch from the bottom left of the paper.
  const std::string square = "72 72 moveto 144 72 lineto 144 144 lineto 72 144 lineto closepath fill ";
  Printed p = print(square + "showpage", kPbm);
  ASSERT_EQ(p.files, std::vector<std::string>{"page-0001.pbm"});
  const qvtest::Page& page = p.pages[0];
  EXPECT_EQ(page.width, 2432);
  EXPECT_EQ(page.height, 3236);
  // Device x = 300 - 59 .. 600 - 59, y = 3268 - 600 .. 3268 - 300.
  EXPECT_TRUE(page.black(241, 2668) && page.black(541, 2968));
  EXPECT_FALSE(page.black(239, 2800) || page.black(400, 2665));
  EXPECT_NEAR(page.count(), 301 * 301, 1300);

  Printed png = print(square + "showpage");
  EXPECT_EQ(png.files, std::vector<std::string>{"page-0001.png"});
}

TEST(PageDevice, CopiesCopypageAndErasepage) {
  const std::string square = "0 0 moveto 72 0 rlineto 0 72 rlineto -72 0 rlineto closepath fill ";
  Printed copies = print("/#copies 3 def " + square + "showpage " + square + "1 /#copies exch def showpage", kPbm);
  EXPECT_EQ(copies.files,
            (std::vector<std::string>{"page-0001.pbm", "page-0002.pbm", "page-0003.pbm", "page-0004.pbm"}));
  ASSERT_EQ(copies.pages.size(), 4u);
  EXPECT_EQ(copies.pages[0].pixels, copies.pages[2].pixels);
  EXPECT_EQ(copies.pages[3].pixels, copies.pages[0].pixels);

  // copypage keeps the page; showpage then erasepage leave nothing behind.
  Printed kept = print(square + "copypage showpage showpage " + square + "erasepage showpage", kPbm);
  ASSERT_EQ(kept.pages.size(), 4u);
  EXPECT_GT(kept.pages[0].count(), 0);
  EXPECT_EQ(kept.pages[0].pixels, kept.pages[1].pixels);
  EXPECT_EQ(kept.pages[2].count(), 0);
  EXPECT_EQ(kept.pages[3].count(), 0);

  // frametoprinter with no copies prints nothing and takes its operands.
  Printed none = print("1 2 3 0 statusdict /frametoprinter get exec count =", kPbm);
  EXPECT_TRUE(none.files.empty());
  EXPECT_EQ(none.out, "0\n");
}

TEST(PageDevice, OperandErrors) {
  const PsCase cases[] = {
      {"1 2 3 (x) statusdict /frametoprinter get exec", "typecheck"},
      {"300 setresolution", "stackunderflow"},
      {"300 300.0 setresolution", "typecheck"},
      {"[1 0 0 1 0] 10 10 {} framedevice", "rangecheck"},
      {"[1 0 0 1 0 0] -1 10 {} framedevice", "rangecheck"},
      {"[1 0 0 1 0 (x)] 10 10 {} framedevice", "typecheck"},
      {"/#copies (x) def showpage", "typecheck"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvtest::caught(c.input), c.expected + "\n") << c.input;
}

TEST(PageDevice, FrameDeviceAndFitRule) {
  // A frame of 1200 bytes by 8000 rows needs 9 600 000 bytes: the installed
  // frame buffer (FBSize 0x3F0000) holds 3440 of its rows.
  qvtest::RunResult r =
      qvtest::runQvox(withA("[1 0 0 1 0 0] 1200 8000 {} framedevice clippath pathbbox 4 array astore a"));
  EXPECT_EQ(r.out, "0.0 0.0 9599.0 3439.0 \n");
  // nulldevice paints nothing and prints nothing.
  Printed p = print("nulldevice 0 0 moveto 100 0 rlineto 0 100 rlineto closepath fill showpage", kPbm);
  EXPECT_TRUE(p.files.empty());
}

TEST(PageDevice, ForcedResolution) {
  Printed p = print("0 0 moveto 1 0 rlineto 0 1 rlineto -1 0 rlineto closepath fill showpage",
                    {"--format", "pbm", "--resolution", "800x300"});
  ASSERT_EQ(p.pages.size(), 1u);
  EXPECT_EQ(p.pages[0].width, 6496);
  EXPECT_EQ(p.pages[0].height, 3236);
  EXPECT_EQ(qvtest::runQvox("", {"--resolution", "2x2"}).status, 2);
  EXPECT_EQ(qvtest::runQvox("", {"--format", "gif"}).status, 2);
}

}  // namespace

namespace {

// A provisioned root whose registry and configuration file a test edits.
struct EditedRoot {
  std::string dir;
  EditedRoot() {
    char name[] = "/tmp/qvroot-XXXXXX";
    if (mkdtemp(name)) dir = name;
    qvtest::runQvox("", {"--root", dir});
  }
  ~EditedRoot() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void replace(const std::string& file, const std::string& from, const std::string& to) {
    std::ifstream in(dir + "/" + file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << file;
    text.replace(at, from.size(), to);
    std::ofstream(dir + "/" + file, std::ios::binary | std::ios::trunc) << text;
  }
};

}  // namespace

TEST(PageDevice, FrameBufferPaperAndResolutionFromTheRoot) {
  {
    // FBSize cuts an A4 page (296 bytes a row) to 524288 / 296 rows.
    EditedRoot root;
    root.replace("system.reg", "\"FBSize\"=dword:003f0000", "\"FBSize\"=dword:00080000");
    root.replace("drive_c/WINDOWS/QVDrv.ini", "defaultpapersize=letter", "defaultpapersize=A4");
    // Message 40 asks whether to go on: OK prints the cut page, Cancel
    // prints no further page of the job.
    setenv("QV_ANSWERS", "ok", 1);
    Printed p = print("showpage", {"--root", root.dir, "--format", "pbm"});
    unsetenv("QV_ANSWERS");
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_EQ(p.pages[0].width, 296 * 8);
    EXPECT_EQ(p.pages[0].height, 524288 / 296);
    // After a page is printed, the next oversized frame asks again.
    setenv("QV_ANSWERS", "ok,cancel", 1);
    p = print("showpage a4 showpage", {"--root", root.dir, "--format", "pbm"});
    unsetenv("QV_ANSWERS");
    EXPECT_EQ(p.pages.size(), 1u);
  }
  {
    // forcexres and forceyres choose the resolution of every page; the
    // command line's --resolution wins over them.
    EditedRoot root;
    root.replace("drive_c/WINDOWS/QVDrv.ini", "ox_flag=0", "ox_flag=0\nforcexres=600\nforceyres=600");
    Printed p = print("showpage", {"--root", root.dir, "--format", "pbm"});
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_EQ(p.pages[0].width, 608 * 8);
    p = print("showpage", {"--root", root.dir, "--format", "pbm", "--resolution", "300"});
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_EQ(p.pages[0].width, 304 * 8);
  }
  {
    EditedRoot root;
    root.replace("system.reg", "\"FBSize\"=dword:003f0000", "\"FBSize\"=dword:00000010");
    qvtest::RunResult r = qvtest::runQvox("", {"--root", root.dir});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("FBSize"), std::string::npos) << r.err;
  }
}
