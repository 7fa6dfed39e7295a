// Text documents of the test corpus printed with the standard names served
// from the font folder (and one Type 42 font defined by the job), against
// their reference renderings: the share of 16 x 16 blocks whose ink density
// differs by more than a quarter (pagediff), which faces of the same
// metrics do not disturb but a misplaced line of text does.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/e2e/run_qvox.h"
#include "tests/filters/corpus.h"

namespace {

namespace fs = std::filesystem;

// The block measure of page 1 of a corpus document, or -1 when it printed no page.
double blocksOff(const std::string& corpus, const std::string& name, int refTop) {
  char dir[] = "/tmp/qv_corpus_text_XXXXXX";
  const std::string base = mkdtemp(dir) ? dir : "";
  if (base.empty()) return -1;
  qvtest::runQvoxIn(base, {"--root", base + "/root", "-q", "--format", "pbm", "--out", base + "/pages",
                           corpus + "/ps/" + name + ".ps"});
  double share = -1;
  if (fs::exists(base + "/pages/page-0001.pbm")) {
    const char* bin = std::getenv("QV_BIN");
    const std::string cmd = std::string(bin ? bin : ".") + "/pagediff " + base + "/pages/page-0001.pbm " + corpus +
                            "/ref/" + name + "-001.pbm.gz --crop 59 " + std::to_string(refTop);
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char line[512];
      while (fgets(line, sizeof line, p))
        if (const char* at = std::strstr(line, "inked, ")) share = std::atof(at + 7);
      pclose(p);
    }
  }
  fs::remove_all(base);
  return share;
}

}  // namespace

TEST(CorpusText, LinesOfTextStandWhereTheReferenceHasThem) {
  const std::string corpus = qvtest::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no test corpus";
  if (!fs::exists("/usr/share/fonts/truetype/liberation")) GTEST_SKIP() << "fonts-liberation is not installed";
  struct Case {
    const char* name;
    int refTop;       // row of the reference where the page's printable area starts
    double maxShare;  // percent of inked blocks
  };
  // The Type 42 document's reference was placed as on a page 50 points
  // taller (208 rows lower); its own lines stand at the same distances.
  for (const Case& c :
       {Case{"type42_liberation_serif", 240, 0.5}, Case{"a2ps_apache_license", 32, 1}, Case{"alphabet", 32, 1},
        Case{"groff_gzip_1", 32, 1}, Case{"enscript_zpipe_c", 32, 3}, Case{"escher", 32, 1}}) {
    if (!fs::exists(corpus + "/ps/" + c.name + ".ps")) continue;
    const double share = blocksOff(corpus, c.name, c.refTop);
    EXPECT_GE(share, 0) << c.name << ": no page";
    EXPECT_LE(share, c.maxShare) << c.name;
  }
}
