// The name table: hashing, the overflow area and its limit.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/dict.h"
#include "core/interp.h"
#include "core/names.h"
#include "tests/core/core_table.h"

namespace {

std::unique_ptr<core::Interp> fresh() {
  auto ip = std::make_unique<core::Interp>(coreOperatorTable());
  EXPECT_TRUE(ip->init(4u << 20));
  return ip;
}

TEST(Names, InternIsStable) {
  auto ip = fresh();
  int a = core::intern(*ip, "somename");
  ASSERT_GE(a, 0);
  EXPECT_EQ(core::intern(*ip, "somename"), a);
  EXPECT_EQ(core::nameText(*ip, uint16_t(a)), "somename");
  EXPECT_EQ(core::intern(*ip, ""), 0);
  EXPECT_EQ(core::nameHash(*ip, "a"), 'a');
  EXPECT_EQ(core::nameHash(*ip, "ab"), ('a' * 13 + 'b') % 4751);
}

TEST(Names, OverflowAreaIsLimited) {
  auto ip = fresh();
  // Names that all hash to one occupied slot go to the overflow area, which
  // holds the slots 4751-5999 less those start-up took.
  int made = 0;
  const uint16_t target = core::nameHash(*ip, "x");
  core::intern(*ip, "x");
  for (int n = 0; made < 2000 && n < 1000000; ++n) {
    // A last byte chosen so that the whole name hashes to the target.
    std::string s = "n" + std::to_string(n);
    int c = (int(target) - int(core::nameHash(*ip, s)) * 13 % 4751 + 4751) % 4751;
    if (c < 1 || c > 255) continue;
    s += char(c);
    if (core::intern(*ip, s) < 0) break;
    ++made;
  }
  EXPECT_EQ(ip->error, core::Error::limitcheck);
  EXPECT_EQ(ip->nextOverflow, core::kNameSlots);
  EXPECT_LE(made, 1249);
}

TEST(Names, LongNamesAreRefused) {
  auto ip = fresh();
  EXPECT_EQ(core::intern(*ip, std::string(128, 'a')), -1);
  EXPECT_EQ(ip->error, core::Error::limitcheck);
  ip->error = core::Error::none;
  EXPECT_GE(core::intern(*ip, std::string(127, 'a')), 0);
}

TEST(Memory, TemporaryBlocksAreLastInFirstOut) {
  core::Memory m;
  ASSERT_TRUE(m.init(1u << 20));
  const core::Addr top = m.topLimit();
  core::Addr markA = m.topLimit();
  core::Addr a = m.takeTemp(100);
  core::Addr markB = m.topLimit();
  core::Addr b = m.takeTemp(50);
  EXPECT_EQ(a, top - 100);
  EXPECT_EQ(b, top - 152);
  // Releasing the older block first returns nothing until the newer goes.
  m.releaseTemp(markA);
  EXPECT_EQ(m.topLimit(), b);
  m.releaseTemp(markB);
  EXPECT_EQ(m.topLimit(), top);
  m.releaseTemp(12345);  // unknown marks are ignored
  EXPECT_EQ(m.topLimit(), top);
}

TEST(Memory, TemporarySlotsRunOut) {
  core::Memory m;
  ASSERT_TRUE(m.init(1u << 20));
  for (int i = 0; i < core::Memory::kTempSlots; ++i) ASSERT_NE(m.takeTemp(4), 0u);
  EXPECT_EQ(m.takeTemp(4), 0u);
}

TEST(Memory, StartupRegionSize) {
  EXPECT_EQ(core::Memory::pathNodeCount(16u << 20), 40000u);
  EXPECT_EQ(core::Memory::startupSize(16u << 20), 26u * 40000 + 337432);
}

TEST(Memory, OutOfBlockAddressesNeverReachTheHost) {
  core::Memory m;
  ASSERT_TRUE(m.init(1u << 20));
  m.storeObject(0xFFFFFFF0u, core::makeInt(5));  // lands in scratch
  EXPECT_FALSE(m.valid(0xFFFFFFF0u, 8));
  EXPECT_FALSE(m.valid(0, 1));
}

}  // namespace
