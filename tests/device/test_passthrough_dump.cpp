// Pass-through of PCL jobs to family 2 printers, and the diversions of
// finished pages into a PCX dump file or to the (absent) fax.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "device/page_dump.h"
#include "device/passthrough.h"
#include "env/config.h"
#include "env/environment.h"
#include "output_rig.h"

namespace {

using devtest::OutputRig;
using devtest::RigOptions;

// Reads the whole file as binary; a missing file gives an empty string.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The returned reader hands out at most piece bytes per call from a shared offset, and returns 0
// once everything is consumed.
device::JobReader readerOf(const std::string& bytes, int piece) {
  auto at = std::make_shared<size_t>(0);
  return [bytes, piece, at](uint8_t* buf, int max) {
    const size_t n = std::min({bytes.size() - *at, size_t(max), size_t(piece)});
    std::copy_n(bytes.data() + *at, n, buf);
    *at += n;
    return int(n);
  };
}

// rfind(prefix, 0) == 0 is a starts-with test; only events beginning with "packet" or "raw" are
// kept.
std::vector<std::string> packets(const std::vector<std::string>& events) {
  std::vector<std::string> v;
  for (const std::string& e : events)
    if (e.rfind("packet", 0) == 0 || e.rfind("raw", 0) == 0) v.push_back(e);
  return v;
}

TEST(PassThrough, JobBytesGoToThePrinterInPackets) {
  struct Case {
    const char* name;
    size_t bytes;
    int piece;  // how much the job reader hands over at once
    std::string faults;
    std::vector<std::string> packets;
  };
  // Packets carry at most 128 bytes whatever slices the reader hands over: 300 bytes give 128, 128
  // and 44. A refusal is logged and the same packet is sent again, so 130 bytes with two refusals
  // give refused, refused, 128, 2.
  const Case cases[] = {
      {"300 bytes", 300, 65535, "", {"raw begin", "packet 128", "packet 128", "packet 44", "raw end"}},
      {"read in small pieces", 300, 7, "", {"raw begin", "packet 128", "packet 128", "packet 44", "raw end"}},
      {"empty job", 0, 65535, "", {"raw begin", "raw end"}},
      {"refused twice",
       130,
       65535,
       "ChannelRefusal=2",
       {"raw begin", "packet refused", "packet refused", "packet 128", "packet 2", "raw end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputRig rig(RigOptions(2, 6, c.faults));
    std::string job;
    // The bytes are derived from their index so the content varies; the pass-through file must
    // hold them unchanged.
    for (size_t i = 0; i < c.bytes; ++i) job += char(i * 7 + 1);
    ASSERT_TRUE(device::passThrough(rig.ip(), readerOf(job, c.piece)));
    EXPECT_EQ(packets(rig.events()), c.packets);
    EXPECT_EQ(readFile(rig.outputFolder() / "passthrough-0001.pcl"), job);
  }
}

TEST(PageDump, RowsAreRunLengthEncoded) {
  constexpr uint32_t kStride = 304;
  // There are three rows of 304 bytes; row 0 stays all zero.
  std::vector<uint8_t> bits(kStride * 3, 0);
  bits[kStride] = 0x01;                                                       // row 1: one black pixel at the left
  for (uint32_t i = 0; i < kStride; ++i) bits[2 * kStride + i] = uint8_t(i);  // row 2: no two equal
  std::FILE* f = std::tmpfile();
  ASSERT_TRUE(f);
  ASSERT_TRUE(device::writePcx(f, bits.data(), kStride, 3));
  // The length is taken from ftell at the end of writing, before rewinding to read the bytes back.
  std::string out(size_t(std::ftell(f)), '\0');
  std::rewind(f);
  ASSERT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
  std::fclose(f);

  const std::string header = out.substr(0, 128);
  EXPECT_EQ(header.substr(0, 4), std::string("\x0a\x02\x01\x01", 4));
  EXPECT_EQ(header.substr(8, 8), std::string("\x7f\x09\x02\x00\x80\x02\xc8\x00", 8));  // 2431, 2, 640, 200
  EXPECT_EQ(header.substr(64, 4), std::string("\x00\x01\x30\x01", 4));                 // 1 plane, 304 bytes
  const std::string white = std::string(8, '\xff') + "\xf4\xff";
  EXPECT_EQ(out.substr(128, 10), white);                                             // 63 × 4 + 52
  EXPECT_EQ(out.substr(138, 12), "\xc1\x7f" + std::string(8, '\xff') + "\xf3\xff");  // 1 + 63 × 4 + 51
  // Row 2: runs of one, each byte bit-reversed and inverted.
  EXPECT_EQ(out.substr(150, 6), "\xc1\xff\xc1\x7f\xc1\xbf");
  // Row 2 starts at 128 + 10 + 12 = 150, and because no two neighbouring bytes are equal, each of
  // its 304 bytes takes a two-byte pair, giving 150 + 608 in total.
  EXPECT_EQ(out.size(), 150u + 2 * kStride);
}

TEST(PageDump, PagesGoToTheDumpFileInsteadOfThePrinter) {
  OutputRig rig(RigOptions(1, 3));
  const auto dump = rig.base() / "page.pcx";
  env::environment(rig.ip()).config.dumpFileName = dump.string();
  // The page goes to the dump, so the engine prints nothing; the second, blank showpage overwrites
  // the first page's dump.
  rig.job("0 0 moveto 72 0 rlineto 0 72 rlineto fill showpage showpage");
  EXPECT_EQ(rig.engine().pagesPrinted(), 0);
  const std::string pcx = readFile(dump);
  ASSERT_GT(pcx.size(), 128u);
  // The second (blank) page replaced the first: every row is white runs.
  for (size_t i = 128; i < pcx.size(); i += 2) { ASSERT_EQ(uint8_t(pcx[i + 1]), 0xFF) << i; }

  // A dump file that cannot be made fails the page: message 4.
  env::environment(rig.ip()).config.dumpFileName = (rig.base() / "no" / "such" / "dir.pcx").string();
  // The parent directories do not exist, so the dump cannot be created and exactly one box is
  // logged.
  rig.job("showpage");
  ASSERT_EQ(rig.boxes().size(), 1u);
  EXPECT_EQ(rig.boxes()[0].text, "The page could not be printed.");
}

TEST(PageDump, FaxPagesAreReportedAndNotPrinted) {
  OutputRig rig(RigOptions(1, 3, "", "", "retry,retry"));
  // With a fax number set, the page is reported rather than printed; the two scripted retries
  // answer the paper-size box and the page-failure box.
  env::environment(rig.ip()).config.faxNumber = "5551234";
  rig.job("showpage");
  EXPECT_EQ(rig.engine().pagesPrinted(), 0);
  const auto boxes = rig.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text.substr(0, 28), "The paper size could not be ");
  EXPECT_EQ(boxes[1].text, "The page could not be printed.");
}

}  // namespace
