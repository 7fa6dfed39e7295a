// The raw-document calls on their own: what a document leaves in the spool folder, and that
// only an ended document is queued for a port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "spooler/spool_store.h"
#include "spooler/spooler.h"
#include "tests/platform/test_root.h"

namespace sp = platform::spooler;

namespace {

// Each test gets its own TempRoot in `tmp`, and every spooler call is given `tmp.root()`, so jobs
// and printers never carry over from one test to the next.
class RawPrint : public ::testing::Test {
 protected:
  // No service is started by these tests: the queued job stays in the folder.
  void SetUp() override { ::setenv("QV_SPOOLER", "/bin/true", 1); }
  void TearDown() override { ::unsetenv("QV_SPOOLER"); }
  platform_test::TempRoot tmp;
};

// Reads in binary so the spooled bytes compare exactly, line feeds included.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A root nobody has used before already lists both printers, in this order and with these ports.
TEST_F(RawPrint, FreshRootHasTheTwoPrinters) {
  auto list = sp::enumPrinters(tmp.root());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Dravik 2.0 PCL");
  EXPECT_EQ(list[0].port, "DKCL:");
  EXPECT_EQ(list[1].name, "Dravik 2.0 PostScript");
  EXPECT_EQ(list[1].port, "DKS:");
}

TEST_F(RawPrint, EndedDocumentIsQueuedWithItsBytes) {
  // The name is given in lower case and still opens "Dravik 2.0 PostScript", so the lookup ignores
  // case.
  sp::Printer* p = sp::openPrinter(tmp.root(), "dravik 2.0 postscript");
  ASSERT_NE(p, nullptr) << sp::lastErrorText();
  EXPECT_EQ(sp::printerInfo(p)->port, "DKS:");
  const uint32_t id = sp::startDocPrinter(p, 1, {"doc", "", "RAW"});
  ASSERT_NE(id, 0u) << sp::lastErrorText();
  uint32_t written = 0;
  // 12 is "%!\n" (3 bytes) plus "showpage\n" (9 bytes), and `written` must come back as the full
  // count.
  ASSERT_TRUE(sp::writePrinter(p, "%!\nshowpage\n", 12, &written));
  EXPECT_EQ(written, 12u);
  // Before EndDocPrinter the job already exists, but only in the spooling state.
  ASSERT_EQ(sp::getJob(tmp.root(), id)->state, sp::JobState::spooling);
  ASSERT_TRUE(sp::endDocPrinter(p));
  auto job = sp::getJob(tmp.root(), id);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->state, sp::JobState::queued);
  EXPECT_EQ(job->bytes, 12u);
  EXPECT_EQ(job->port, "DKS:");
  EXPECT_EQ(slurp(sp::spoolDataFile(tmp.root(), id)), "%!\nshowpage\n");
  EXPECT_TRUE(sp::closePrinter(p));
}

TEST_F(RawPrint, AbortedOrUnendedDocumentLeavesNothing) {
  sp::Printer* p = sp::openPrinter(tmp.root(), "Dravik 2.0 PCL");
  ASSERT_NE(p, nullptr);
  const uint32_t a = sp::startDocPrinter(p, 1, {"a", "", ""});
  ASSERT_NE(a, 0u);
  // The escape is split over two literals because "\x1bE" would read 'E' as a further hex digit of
  // one escape.
  ASSERT_TRUE(sp::writePrinter(p,
                               "\x1b"
                               "E",
                               2, nullptr));
  // Aborting drops the document, so its job can no longer be found.
  ASSERT_TRUE(sp::abortPrinter(p));
  EXPECT_FALSE(sp::getJob(tmp.root(), a));
  // The datatype matches "RAW" in any case, and an empty datatype was also taken for job `a`.
  const uint32_t b = sp::startDocPrinter(p, 1, {"b", "", "raw"});
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  ASSERT_TRUE(sp::closePrinter(p));  // without EndDocPrinter
  EXPECT_FALSE(sp::getJob(tmp.root(), b));
  EXPECT_TRUE(sp::listJobs(tmp.root()).empty());
}

TEST_F(RawPrint, RefusedCalls) {
  EXPECT_EQ(sp::openPrinter(tmp.root(), "No Such Printer"), nullptr);
  EXPECT_EQ(sp::lastError(), sp::ERROR_INVALID_PRINTER_NAME);
  sp::Printer* p = sp::openPrinter(tmp.root(), "Dravik 2.0 PCL");
  ASSERT_NE(p, nullptr);
  // Writing or ending before StartDocPrinter is refused.
  EXPECT_FALSE(sp::writePrinter(p, "x", 1, nullptr));
  EXPECT_EQ(sp::lastError(), sp::ERROR_SPL_NO_STARTDOC);
  EXPECT_FALSE(sp::endDocPrinter(p));
  // Only level 1 and RAW are accepted, and a second StartDocPrinter while one document is open
  // returns 0.
  EXPECT_EQ(sp::startDocPrinter(p, 2, {"d", "", "RAW"}), 0u);
  EXPECT_EQ(sp::lastError(), sp::ERROR_INVALID_LEVEL);
  EXPECT_EQ(sp::startDocPrinter(p, 1, {"d", "", "EMF"}), 0u);
  EXPECT_EQ(sp::lastError(), sp::ERROR_INVALID_DATATYPE);
  ASSERT_NE(sp::startDocPrinter(p, 1, {"d", "", "RAW"}), 0u);
  EXPECT_EQ(sp::startDocPrinter(p, 1, {"d", "", "RAW"}), 0u);
  EXPECT_TRUE(sp::closePrinter(p));
  // A null handle fails and sets the invalid-handle error.
  EXPECT_FALSE(sp::closePrinter(nullptr));
  EXPECT_EQ(sp::lastError(), sp::ERROR_INVALID_HANDLE);
}

}  // namespace
