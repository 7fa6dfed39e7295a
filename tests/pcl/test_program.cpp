// PCL through the real program: language detection, the corpus files and
// their reference renderings, the information pages, bad jobs followed by
// a good one.
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/page_pixels.h"
#include "tests/e2e/run_qvox.h"
#include "tests/pcl/pcl_rig.h"

namespace {

namespace fs = std::filesystem;
using pcltest::esc;
using qvtest::Page;

// The shared corpus beside the repository (or beside its folder of worktrees).
std::string corpus(const std::string& name) {
  const char* src = std::getenv("QV_SOURCE");
  const fs::path root = src ? src : ".";
  for (const fs::path& p : {root / ".." / "shared" / "corpus", root / ".." / ".." / "shared" / "corpus"})
    if (fs::is_directory(p)) return (p / name).lexically_normal().string();
  return {};
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string gunzip(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return {};
  std::string out;
  char buf[65536];
  for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  gzclose(f);
  return out;
}

struct Printed {
  std::vector<Page> pages;
  std::string out, err;
  int status = -1;
};

// Runs the program on input (standard input) with pages written as PBM.
Printed print(std::string_view input, std::vector<std::string> args = {}) {
  char dir[] = "/tmp/qvpcl-XXXXXX";
  Printed p;
  if (!mkdtemp(dir)) return p;
  args.insert(args.end(), {"--out", dir, "--format", "pbm"});
  const qvtest::RunResult r = qvtest::runQvox(input, args);
  p.out = r.out;
  p.err = r.err;
  p.status = r.status;
  for (int i = 1;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/page-%04d.pbm", i);
    if (!fs::exists(std::string(dir) + name)) break;
    p.pages.push_back(qvtest::readPbm(std::string(dir) + name));
  }
  fs::remove_all(dir);
  return p;
}

TEST(PclProgram, RasterFilesReproduceTheirBitmaps) {
  struct Case {
    const char* name;
    int scale;
  };
  for (const Case c : {Case{"pbmtolj_tiger_300dpi", 1}, Case{"pbmtolj_golfer_150dpi", 2}}) {
    const std::string job = readFile(corpus(std::string("pcl/") + c.name + ".pcl"));
    if (job.empty()) GTEST_SKIP() << "the corpus is not there";
    const Page input = qvtest::readPbmData(gunzip(corpus(std::string("pcl/") + c.name + ".input.pbm.gz")));
    ASSERT_GT(input.width, 0);
    const Printed p = print(job);
    ASSERT_EQ(p.pages.size(), 1u) << c.name << p.err;
    const Page& page = p.pages[0];
    EXPECT_EQ(page.width, 2400);
    EXPECT_EQ(page.height, 3180);
    // The input's top-left corner lies at dot (0, 36): the cursor's first line.
    int wrong = 0;
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x) {
        const bool expected = y >= 36 && input.black(x / c.scale, (y - 36) / c.scale) &&
                              (y - 36) < input.height * c.scale && x < input.width * c.scale;
        wrong += page.black(x, y) != expected;
      }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

// The files today's tools make of one picture, in every row encoding they
// use (tests/pcl/data/README.md says how each was made): every dot as the
// picture has it, from the cursor's first line.
TEST(PclProgram, CompressedRasterFromTodaysToolsPrintsThePicture) {
  const char* src = std::getenv("QV_SOURCE");
  const std::string data = std::string(src ? src : ".") + "/tests/pcl/data/";
  const Page input = qvtest::readPbmData(readFile(data + "raster.pbm"));
  ASSERT_EQ(input.width, 357) << data;
  const std::pair<const char*, int> files[] = {{"raster_pbmtolj_plain", 1},        {"raster_pbmtolj_packbits", 1},
                                               {"raster_pbmtolj_delta", 1},        {"raster_magick_none", 1},
                                               {"raster_magick_rle", 1},           {"raster_magick_delta", 1},
                                               {"raster_pbmtolj_compress_150", 2}, {"raster_magick_delta_150", 2}};
  for (const auto& [name, scale] : files) {
    const Printed p = print(readFile(data + name + ".pcl"));
    ASSERT_EQ(p.status, 0) << name << p.err;
    ASSERT_EQ(p.pages.size(), 1u) << name << p.err;
    const Page& page = p.pages[0];
    int wrong = 0;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 800; ++x) wrong += page.black(x, y) != (y >= 36 && input.black(x / scale, (y - 36) / scale));
    EXPECT_EQ(wrong, 0) << name;
    EXPECT_EQ(page.count(), input.count() * scale * scale) << name;
  }
}

TEST(PclProgram, CombinedCommandCutOffByCarriageReturnAppliesNothing) {
  // The width of 50 dots is cut off; the 5-dot-high rule has no width and prints nothing.
  const Printed p = print(esc("\\eE\\e*c50a\r\\e*c5b0P\\e*c10a10b0P\\eE"));
  ASSERT_EQ(p.pages.size(), 1u) << p.err;
  EXPECT_EQ(p.pages[0].count(), 100);
}

TEST(PclProgram, LanguageIsTakenFromTheFirstByteOrTheOption) {
  const std::string pcl = esc("\\eE\\e*c10a10b0P\\eE");
  Printed p = print(pcl);
  ASSERT_EQ(p.pages.size(), 1u) << p.err;
  EXPECT_EQ(p.pages[0].count(), 100);
  // PJL's universal exit starts with ESC too.
  p = print("\x1b%-12345X" + pcl);
  EXPECT_EQ(p.pages.size(), 1u);
  // Forced PostScript: the bytes are no PostScript.
  p = print(pcl, {"--ps"});
  EXPECT_TRUE(p.pages.empty());
  // Forced PCL: text without ESC prints (with the internal fonts).
  p = print("Hello\f", {"--pcl"});
  ASSERT_EQ(p.pages.size(), 1u);
  if (!pcltest::fontFilePath().empty()) { EXPECT_GT(p.pages[0].count(), 100); }
}

TEST(PclProgram, BadJobsEndAndTheNextJobPrints) {
  const std::string good = esc("\\eE\\e*c20a20b0P");
  const std::string bad[] = {
      esc("\\e&a") + std::string(10000, '7') + "C",            // a value field of 10,000 digits
      esc("\\e*c100a100"),                                     // a sequence cut off by the job's end
      esc("\\e*r0A\\e*b5000W") + std::string(10, '\xFF'),      // a transfer announcing more than follows
      esc("\\e*r0A\\e*b30000W") + std::string(30000, '\xFF'),  // a row far wider than the page
      esc("\\e)s40000W") + std::string(100, '\0'),             // a font descriptor cut off
  };
  char dir[] = "/tmp/qvpcl-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::vector<std::string> jobs;
  for (const std::string& b : bad) {
    jobs.push_back(b);
    jobs.push_back(good);
  }
  // Each job is a file of its own: run them all in one program.
  std::vector<std::string> args = {"--out", dir, "--format", "pbm", "--pcl"};
  const qvtest::RunResult r = qvtest::runQvoxJobs(jobs, {}, args);
  EXPECT_EQ(r.status, 0) << r.err;
  int pages = 0, goodPages = 0;
  for (int i = 1; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/page-%04d.pbm", i);
    if (!fs::exists(std::string(dir) + name)) break;
    ++pages;
    const Page page = qvtest::readPbm(std::string(dir) + name);
    goodPages += page.count() == 400 && page.count(0, 186, 20, 206) == 400;
  }
  EXPECT_EQ(goodPages, 5);  // every good job prints its one rule where it belongs
  EXPECT_LE(pages, 10);
  fs::remove_all(dir);
}

TEST(PclProgram, InformationPages) {
  if (pcltest::fontFilePath().empty()) GTEST_SKIP() << "ROMFonts.DL was not made (no FreeType)";
  Printed p = print(esc("\\e!T"));
  ASSERT_EQ(p.pages.size(), 1u) << p.err;
  const Page& d = p.pages[0];
  EXPECT_EQ(d.count(0, 0, 2400, 1), 2400);  // the frame
  EXPECT_EQ(d.count(0, 3179, 2400, 3180), 2400);
  EXPECT_GT(d.count(1, 150, 2399, 3000), 100000);  // title, values and the character test
  p = print(esc("\\e!F"));
  ASSERT_EQ(p.pages.size(), 2u) << p.err;
  EXPECT_GT(p.pages[0].count(), 20000);
  EXPECT_GT(p.pages[1].count(), 20000);
}

}  // namespace
