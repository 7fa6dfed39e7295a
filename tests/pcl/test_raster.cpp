// Raster rows in every encoding: the decoder on its own, and rows that lie
// about their size.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "pcl/raster.h"
#include "tests/pcl/pcl_rig.h"

namespace {

using namespace std::string_literals;

using pcltest::esc;
using pcltest::Rig;

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(RasterDecode, EveryModeAndCountsThatLie) {
  struct Case {
    const char* what;
    int mode;
    std::string in, seed;  // seed: the row before (delta row)
    uint32_t rowBytes;
    std::string expected;  // the row in use afterwards
  };
  const Case cases[] = {
      {"unencoded", 0, "\x12\x34", "\xFF\xFF\xFF", 8, "\x12\x34"},
      {"unencoded longer than the row", 0, "\x01\x02\x03\x04", "", 3, "\x01\x02\x03"},
      {"run-length pairs", 1, std::string("\x02\xAA\x00\x55", 4), "", 8, "\xAA\xAA\xAA\x55"},
      {"run-length: an odd byte is dropped", 1, std::string("\x01\x0F\x07", 3), "", 8, "\x0F\x0F"},
      {"run-length past the row", 1, std::string("\xFF\x11", 2), "", 4, "\x11\x11\x11\x11"},
      {"packbits literal and repeat", 2, std::string("\x01\x12\x34\xFE\x77", 5), "", 8, "\x12\x34\x77\x77\x77"},
      {"packbits no-op", 2, std::string("\x80\x00\x66", 3), "", 8, "\x66"},
      {"packbits literal promising more than follows", 2, std::string("\x7F\x01\x02", 3), "", 8, "\x01\x02"},
      {"packbits repeat past the row", 2, std::string("\x81\x33", 2), "", 5, "\x33\x33\x33\x33\x33"},
      {"packbits repeat with no byte", 2, std::string("\x05\x01\x02\x03\x04\x05\x06\xFD", 8), "", 8,
       "\x01\x02\x03\x04\x05\x06"},
      {"delta: replace at offsets", 3, std::string("\x21\xAA\xBB\x00\xCC", 5), std::string("\x01\x02\x03\x04\x05", 5),
       8, "\x01\xAA\xBB\xCC\x05"},
      {"delta: extends the row", 3, std::string("\x06\x99", 2), "\x01", 8,
       std::string("\x01\x00\x00\x00\x00\x00\x99", 7)},
      {"delta: offset continued in more bytes", 3, std::string("\x1F\x02\x42", 3), "", 40,
       std::string(33, '\0') + "\x42"},
      {"delta: offset of 255s past the row", 3, std::string("\x1F\xFF\xFF\xFF\x00\x42", 6), "\x07", 16, "\x07"},
      {"delta: count promising more than follows", 3, std::string("\xE0\x01\x02", 3), "\x00\x00\x00\x09"s, 8,
       "\x01\x02\x00\x09"s},
      {"delta: replacement past the row", 3, std::string("\x42\x01\x02\x03", 4), "", 4,
       std::string("\x00\x00\x01\x02", 4)},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 64> row{};
    std::copy(c.seed.begin(), c.seed.end(), row.begin());
    const std::vector<uint8_t> in = bytes(c.in);
    const uint32_t used =
        pcl::decodeRasterRow(c.mode, in.data(), uint32_t(in.size()), row.data(), c.rowBytes, uint32_t(c.seed.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(row.data()), used), c.expected) << c.what;
    for (size_t k = used; k < row.size(); ++k) ASSERT_EQ(row[k], 0) << c.what << " byte " << k;
  }
}

// Rows go from the cursor's first line (dot row 36 under ESC & l 0 E).
constexpr int kTop = 36;
const std::string kStart = "\\eE\\e&l0E\\e*t300R\\e*r1A";

TEST(Raster, SourceWidthCutsRowsAndHeightDropsRows) {
  Rig r;
  // 12 dots wide, 2 rows high: the third row and the bits past dot 12 are dropped.
  r.run(esc("\\eE\\e&l0E\\e*r12s2T\\e*r1A\\e*b3W") + "\xFF\xFF\xFF" + esc("\\e*b1W") + "\x80" + esc("\\e*b1W") +
        "\xFF" + esc("\\e*rC"));
  const pcltest::PrintedPage p = r.current();
  EXPECT_EQ(p.count(0, kTop, 2400, kTop + 1), 12);
  EXPECT_EQ(p.count(0, kTop + 1, 2400, kTop + 2), 1);
  EXPECT_EQ(p.count(), 13);
  EXPECT_EQ(r.e->y, (kTop + 2) * 24);  // the dropped row did not move the cursor
  // The size holds for the next picture, not across a reset.
  r.run(esc("\\e*r1A\\e*b2W") + "\xFF\xFF");
  EXPECT_EQ(r.current().count(0, kTop + 2, 2400, kTop + 3), 12);
  r.run(esc("\\eE\\e&l0E\\e*r1A\\e*b2W") + "\xFF\xFF");
  EXPECT_EQ(r.current().count(), 16);
}

TEST(Raster, DeltaRowsYOffsetAndModeChanges) {
  Rig r;
  // Delta rows from a blank seed; an empty delta row repeats the seed.
  r.run(esc(kStart + "\\e*b3M\\e*b2W") + "\x00\xF0"s + esc("\\e*b0W\\e*b2W") + "\x01\x0F" +
        // Y offset: two rows down and a blank seed again.
        esc("\\e*b2Y\\e*b2W") + "\x01\x01" +
        // Unencoded rows replace the seed; an empty one is a blank row.
        esc("\\e*b0M\\e*b1W") + "\x81" + esc("\\e*b0W\\e*b3M\\e*b0W"));
  const pcltest::PrintedPage p = r.current();
  auto rowAt = [&](int y) { return p.count(0, kTop + y, 2400, kTop + y + 1); };
  EXPECT_EQ(rowAt(0), 4);  // F0
  EXPECT_EQ(rowAt(1), 4);  // repeated
  EXPECT_TRUE(p.black(0, kTop + 2) && p.black(12, kTop + 2));
  EXPECT_EQ(rowAt(2), 8);  // F0 0F, byte 1 replaced
  EXPECT_EQ(rowAt(3) + rowAt(4), 0);
  EXPECT_EQ(rowAt(5), 1);  // 00 01: the seed was blank
  EXPECT_EQ(rowAt(6), 2);  // 81
  EXPECT_EQ(rowAt(7), 0);  // blank row
  EXPECT_EQ(rowAt(8), 0);  // the empty delta row repeats the blank seed
  EXPECT_EQ(p.count(), 19);
  // Unknown modes leave the mode as it was.
  Rig u;
  u.run(esc(kStart + "\\e*b2M\\e*b5M\\e*b2W") + "\xFF\x3C");
  EXPECT_EQ(u.current().count(), 8);  // packbits: 3C twice
}

TEST(Raster, HostileRowsStayInsideThePage) {
  // Each job ends with the same rule; nothing of the rows lands outside the page or wraps.
  const std::string cases[] = {
      esc(kStart + "\\e*b3M\\e*b6W") + "\x1F\xFF\xFF\xFF\xFF\x10",                   // offset bytes with no end
      esc(kStart + "\\e*b3M\\e*b4W") + "\xFF\xFF\xFF\xFF",                           // 8 bytes promised, 3 given
      esc(kStart + "\\e*b2M\\e*b2W") + "\x81\xFF" + esc("\\e*b0W\\e*b1W") + "\x7F",  // long repeats
      esc(kStart + "\\e*b1M\\e*b600W") + std::string(600, '\xFF'),                   // 300 × 256 bytes of run-length
      esc("\\e*p2390X\\e*r1A\\e*b3M\\e*b2W") + "\x1F\xFF",                           // from near the right edge
      esc("\\e*r65535s65535T\\e*r1A\\e*b0M\\e*b9000W") + std::string(9000, '\xFF'),
  };
  for (const std::string& c : cases) {
    Rig r;
    r.run(c);
    r.end();
    for (const auto& page : r.pages) {
      EXPECT_EQ(page.count(0, 0, 2400, 36), 0) << c.substr(0, 40);
      EXPECT_LE(page.count(0, 0, 2400, 3180), 2400 * 2) << c.substr(0, 40);
    }
  }
}

}  // namespace
