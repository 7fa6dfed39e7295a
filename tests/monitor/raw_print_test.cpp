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

class RawPrint : public ::testing::Test {
 protected:
  // No service is started by these tests: the queued job stays in the folder.
  void SetUp() override { ::setenv("QV_SPOOLER", "/bin/true", 1); }
  void TearDown() override { ::unsetenv("QV_SPOOLER"); }
  platform_test::TempRoot tmp;
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(RawPrint, FreshRootHasTheTwoPrinters) {
  auto list = sp::enum_printers(tmp.root());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Dravik 2.0 PCL");
  EXPECT_EQ(list[0].port, "DKCL:");
  EXPECT_EQ(list[1].name, "Dravik 2.0 PostScript");
  EXPECT_EQ(list[1].port, "DKS:");
}

TEST_F(RawPrint, EndedDocumentIsQueuedWithItsBytes) {
  sp::Printer* p = sp::open_printer(tmp.root(), "dravik 2.0 postscript");
  ASSERT_NE(p, nullptr) << sp::last_error_text();
  EXPECT_EQ(sp::printer_info(p)->port, "DKS:");
  const uint32_t id = sp::start_doc_printer(p, 1, {"doc", "", "RAW"});
  ASSERT_NE(id, 0u) << sp::last_error_text();
  uint32_t written = 0;
  ASSERT_TRUE(sp::write_printer(p, "%!\nshowpage\n", 12, &written));
  EXPECT_EQ(written, 12u);
  ASSERT_EQ(sp::get_job(tmp.root(), id)->state, sp::JobState::spooling);
  ASSERT_TRUE(sp::end_doc_printer(p));
  auto job = sp::get_job(tmp.root(), id);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->state, sp::JobState::queued);
  EXPECT_EQ(job->bytes, 12u);
  EXPECT_EQ(job->port, "DKS:");
  EXPECT_EQ(slurp(sp::spool_data_file(tmp.root(), id)), "%!\nshowpage\n");
  EXPECT_TRUE(sp::close_printer(p));
}

TEST_F(RawPrint, AbortedOrUnendedDocumentLeavesNothing) {
  sp::Printer* p = sp::open_printer(tmp.root(), "Dravik 2.0 PCL");
  ASSERT_NE(p, nullptr);
  const uint32_t a = sp::start_doc_printer(p, 1, {"a", "", ""});
  ASSERT_NE(a, 0u);
  ASSERT_TRUE(sp::write_printer(p,
                                "\x1b"
                                "E",
                                2, nullptr));
  ASSERT_TRUE(sp::abort_printer(p));
  EXPECT_FALSE(sp::get_job(tmp.root(), a));
  const uint32_t b = sp::start_doc_printer(p, 1, {"b", "", "raw"});
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  ASSERT_TRUE(sp::close_printer(p));  // without EndDocPrinter
  EXPECT_FALSE(sp::get_job(tmp.root(), b));
  EXPECT_TRUE(sp::list_jobs(tmp.root()).empty());
}

TEST_F(RawPrint, RefusedCalls) {
  EXPECT_EQ(sp::open_printer(tmp.root(), "No Such Printer"), nullptr);
  EXPECT_EQ(sp::last_error(), sp::ERROR_INVALID_PRINTER_NAME);
  sp::Printer* p = sp::open_printer(tmp.root(), "Dravik 2.0 PCL");
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(sp::write_printer(p, "x", 1, nullptr));
  EXPECT_EQ(sp::last_error(), sp::ERROR_SPL_NO_STARTDOC);
  EXPECT_FALSE(sp::end_doc_printer(p));
  EXPECT_EQ(sp::start_doc_printer(p, 2, {"d", "", "RAW"}), 0u);
  EXPECT_EQ(sp::last_error(), sp::ERROR_INVALID_LEVEL);
  EXPECT_EQ(sp::start_doc_printer(p, 1, {"d", "", "EMF"}), 0u);
  EXPECT_EQ(sp::last_error(), sp::ERROR_INVALID_DATATYPE);
  ASSERT_NE(sp::start_doc_printer(p, 1, {"d", "", "RAW"}), 0u);
  EXPECT_EQ(sp::start_doc_printer(p, 1, {"d", "", "RAW"}), 0u);
  EXPECT_TRUE(sp::close_printer(p));
  EXPECT_FALSE(sp::close_printer(nullptr));
  EXPECT_EQ(sp::last_error(), sp::ERROR_INVALID_HANDLE);
}

}  // namespace
