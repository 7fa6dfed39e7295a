// Packed-array element encoding, the object-memory reserve, and the save
// logging of composite stores when object memory runs out.
#include <gtest/gtest.h>

#include "core/interp.h"
#include "core/ops.h"
#include "core/packed.h"
#include "core/save.h"
#include "tests/core/core_table.h"

namespace {

using namespace core;

struct Fresh {
  Interp ip{coreOperatorTable()};
  Fresh() { EXPECT_TRUE(ip.init(1u << 20)); }
};

// Packs the objects (bottom first) through the operand stack and returns the packed array.
Object pack(Interp& ip, std::initializer_list<Object> objects) {
  for (const Object& o : objects) ip.ostack.push(o);
  Object p = packOperands(ip, int(objects.size()));
  ip.ostack.pop(int(objects.size()));
  return p;
}

TEST(PackedEncoding, SizesOfSmallAndLargeIntegers) {
  struct Case {
    int32_t value;
    uint32_t size;
    uint8_t first;
  };
  const Case cases[] = {{-1, 1, 0x00}, {0, 1, 0x01}, {18, 1, 0x13}, {19, 5, 0xA0}, {-2, 5, 0xA0}};
  for (const Case& c : cases) {
    Fresh f;
    Object p = pack(f.ip, {makeInt(c.value), makeInt(7)});
    ASSERT_EQ(p.type(), kPackedType);
    // The second element starts right after the first one's encoding.
    EXPECT_EQ(packedElementAddr(f.ip, p, 1) - p.value, c.size) << c.value;
    EXPECT_EQ(f.ip.mem.bytes(p.value, 1)[0], c.first) << c.value;
    uint32_t size = 0;
    Object back = decodePacked(f.ip, p.value, 0, &size);
    EXPECT_EQ(size, c.size) << c.value;
    EXPECT_EQ(back.type(), kIntType);
    EXPECT_EQ(back.integer(), c.value);
  }
}

TEST(PackedEncoding, OneByteIntegerDecodesWithOffsetOfOne) {
  Fresh f;
  Addr a = f.ip.mem.allocObject(4);
  ASSERT_NE(a, 0u);
  f.ip.mem.bytes(a, 1)[0] = 0x1F;
  uint32_t size = 0;
  Object o = decodePacked(f.ip, a, 3, &size);
  EXPECT_EQ(o.type(), kIntType);
  EXPECT_EQ(o.integer(), 30);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(o.level(), 3u);  // the caller's level
}

TEST(PackedEncoding, SaveObjectTakesNineBytesAndComesBackWhole) {
  Fresh f;
  ASSERT_EQ(op_save(f.ip, 1), 0);
  ASSERT_FALSE(f.ip.failed());
  Object save = f.ip.ostack.top();
  f.ip.ostack.pop();
  Object p = pack(f.ip, {save, makeBool(true)});
  EXPECT_EQ(packedElementAddr(f.ip, p, 1) - p.value, 9u);
  EXPECT_EQ(f.ip.mem.bytes(p.value, 1)[0], 0xC0);
  EXPECT_EQ(decodePacked(f.ip, p.value, 0), save);
  Object second = decodePacked(f.ip, packedElementAddr(f.ip, p, 1), 0);
  EXPECT_EQ(second.type(), kBoolType);
  EXPECT_EQ(second.value, 1u);
}

TEST(ObjectMemory, ReserveIsKeptForInternalAllocation) {
  struct Case {
    uint32_t request;
    bool objectOk;
  };
  // 600 bytes left: object allocation must leave 512 free beyond the request.
  const Case cases[] = {{100, false}, {88, false}, {84, true}};
  for (const Case& c : cases) {
    Fresh f;
    Memory& m = f.ip.mem;
    ASSERT_NE(m.allocInternal(m.freeBytes() - 600), 0u);
    ASSERT_EQ(m.freeBytes(), 600u);
    Addr before = m.allocPointer();
    EXPECT_EQ(m.allocObject(c.request) != 0, c.objectOk) << c.request;
    m.resetAllocation(before);
    EXPECT_NE(m.allocInternal(c.request), 0u) << c.request;
  }
}

// A composite store whose save log cannot grow stops there: the slots before
// it are written, the rest keep their contents, the operands stay.
TEST(SaveLogging, AstoreStopsAtTheFirstStoreThatCannotBeLogged) {
  Fresh f;
  Interp& ip = f.ip;
  const int n = 20;
  Addr body = ip.mem.allocObject(8 * n);
  for (int i = 0; i < n; ++i) ip.mem.storeObject(body + 8 * i, makeInt(-1));
  Object array = makeArray(body, n);
  ASSERT_EQ(op_save(ip, 1), 0);
  ip.ostack.pop();
  // The save's first log block holds 16 entries; leave no room for a second.
  ip.mem.allocInternal(ip.mem.freeBytes() - 100);
  for (int i = 0; i < n; ++i) ip.ostack.push(makeInt(i));
  ip.ostack.push(array);
  op_astore(ip, 1);
  EXPECT_EQ(ip.error, Error::VMerror);
  EXPECT_EQ(ip.ostack.depth, n + 1);
  // Stores run from the top down: elements 19..4 were logged and written.
  for (int i = 0; i < n; ++i) EXPECT_EQ(ip.mem.loadObject(body + 8 * i).integer(), i >= 4 ? i : -1) << i;

  // restore puts every logged slot back.
  ip.error = Error::none;
  ip.ostack.depth = 0;
  ip.ostack.push(Object{makeHeader(kSaveType, false, 1), 0, 1});
  ASSERT_EQ(op_restore(ip, 1), 0);
  ASSERT_FALSE(ip.failed());
  for (int i = 0; i < n; ++i) EXPECT_EQ(ip.mem.loadObject(body + 8 * i).integer(), -1) << i;
}

}  // namespace
