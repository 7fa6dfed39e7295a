// The corpus page that decodes two fax streams through currentfile, an
// ASCIIHex filter and CCITTFaxDecode into imagemask and image, against its
// reference rendering. Its line of text is left out (glyph shapes differ
// by design), and so is showpage, so that the page stays to be looked at;
// the two pictures are compared pixel by pixel, allowing an edge to move by
// one pixel.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>
#include <string>

#include "tests/e2e/page_pixels.h"
#include "tests/filters/corpus.h"

namespace {

std::string readGzip(const std::string& path) {
  std::string data;
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return data;
  char buf[65536];
  for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) data.append(buf, size_t(n));
  gzclose(f);
  // Comment lines of the header go: the page reader takes none.
  for (size_t at; (at = data.find("\n#")) != std::string::npos && at < 64;)
    data.erase(at + 1, data.find('\n', at + 1) - at);
  return data;
}

// Pixels of ours in the box that no reference pixel at most one step away matches.
int unmatched(const qvtest::Page& ours, const qvtest::Page& ref, int dx, int dy, int x0, int y0, int x1, int y1) {
  int bad = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const bool v = ours.black(x, y);
      bool found = false;
      for (int j = -1; j <= 1 && !found; ++j)
        for (int i = -1; i <= 1 && !found; ++i) found = ref.black(x + dx + i, y + dy + j) == v;
      bad += !found;
    }
  return bad;
}

TEST(CcittPage, PrintsLikeItsReference) {
  const std::string dir = qvtest::corpusDir();
  if (dir.empty()) GTEST_SKIP() << "no shared corpus";
  const auto file = qvtest::readFile(dir + "/ccitt/ccitt_decode_test.ps");
  std::istringstream in(std::string(file.begin(), file.end()));
  std::string job, line;
  while (std::getline(in, line))
    if (line.find("findfont") == std::string::npos && line.find("show") == std::string::npos) job += line + "\n";
  std::string out;
  const qvtest::Page ours = qvtest::renderPage(job, &out);
  EXPECT_EQ(out, "");
  const qvtest::Page ref = qvtest::readPbmData(readGzip(dir + "/ref/ccitt_decode_test-001.pbm.gz"));
  ASSERT_GT(ref.width, 0);
  ASSERT_EQ(ours.width, 2432);
  // Our page sits at (59, 32) in the reference's full letter page.
  struct Box {
    const char* what;
    int x0, y0, x1, y1;
  };
  for (const Box& b : {Box{"G4 imagemask", 91, 269, 2341, 1701}, Box{"G3 2-D image", 91, 2293, 2353, 2643}}) {
    SCOPED_TRACE(b.what);
    const int area = (b.x1 - b.x0) * (b.y1 - b.y0);
    EXPECT_GT(ours.count(b.x0, b.y0, b.x1, b.y1), area / 50);  // the picture is there
    EXPECT_LT(unmatched(ours, ref, 59, 32, b.x0, b.y0, b.x1, b.y1), area / 1000);
  }
}

}  // namespace
