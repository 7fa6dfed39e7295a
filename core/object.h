// The 8-byte object every PostScript value is made of, and the packed-array
// element forms. The layout is fixed: a 16-bit header, a 16-bit length and a
// 32-bit value, little-endian. Addresses in the value field are byte offsets
// into the interpreter's memory block, never host pointers.
#pragma once

#include <bit>
#include <cstdint>

namespace core {

using Addr = uint32_t;  // byte offset into the interpreter memory block

enum Type : uint8_t {
  kEofType = 0,
  kArrayType = 1,
  kBoolType = 2,
  kDictType = 3,
  kFileType = 4,
  kFontIdType = 5,
  kIntType = 6,
  kMarkType = 7,
  kNameType = 8,
  kNullType = 9,
  kOperatorType = 10,
  kRealType = 11,
  kSaveType = 12,
  kStringType = 13,
  kPackedType = 14,
};

enum Access : uint8_t { kUnlimited = 0, kReadOnly = 1, kExecuteOnly = 2, kNoAccess = 3 };

// Header bits.
inline constexpr uint16_t kTypeMask = 0x000F;
inline constexpr uint16_t kExecBit = 0x0010;
inline constexpr uint16_t kImmediateBit = 0x0020;  // //name not yet resolved
inline constexpr uint16_t kClassMask = 0x00C0;
inline constexpr uint16_t kControlClass = 0x0040;  // class 1: engine control operator
inline constexpr uint16_t kLevelMask = 0x1F00;
inline constexpr uint16_t kAccessMask = 0xE000;

inline constexpr uint32_t kInfinityBits = 0x7F800000u;  // the one recognised Infinity
inline constexpr float kOverflowValue = 3.4028235e38f;  // stored by overflowing geometry

struct Object {
  uint16_t header = kNullType;
  uint16_t length = 0;
  uint32_t value = 0;

  constexpr Type type() const { return Type(header & kTypeMask); }
  constexpr bool execBit() const { return header & kExecBit; }
  constexpr bool immediateBit() const { return header & kImmediateBit; }
  // Executable as the engine sees it: bit 4 set and bit 5 clear.
  constexpr bool executable() const { return (header & (kExecBit | kImmediateBit)) == kExecBit; }
  constexpr unsigned objClass() const { return (header & kClassMask) >> 6; }
  constexpr unsigned level() const { return (header & kLevelMask) >> 8; }
  constexpr Access access() const { return Access(header >> 13); }

  constexpr void setLevel(unsigned l) { header = uint16_t((header & ~kLevelMask) | ((l & 31) << 8)); }
  constexpr void setAccess(Access a) { header = uint16_t((header & ~kAccessMask) | (unsigned(a) << 13)); }
  constexpr void setExec(bool on) {
    header = uint16_t(on ? ((header | kExecBit) & ~kImmediateBit) : (header & ~(kExecBit | kImmediateBit)));
  }

  constexpr int32_t integer() const { return int32_t(value); }
  float real() const { return std::bit_cast<float>(value); }
  constexpr bool isNumber() const { return type() == kIntType || type() == kRealType; }
  constexpr bool isInfinity() const { return type() == kRealType && value == kInfinityBits; }
  double number() const { return type() == kIntType ? double(integer()) : double(real()); }
  constexpr bool isArrayLike() const { return type() == kArrayType || type() == kPackedType; }
  constexpr bool readable() const { return access() <= kReadOnly; }
  constexpr bool writable() const { return access() == kUnlimited; }
  constexpr bool operator==(const Object&) const = default;
};
static_assert(sizeof(Object) == 8);

constexpr uint16_t makeHeader(Type t, bool exec = false, unsigned level = 0, Access a = kUnlimited) {
  return uint16_t(t | (exec ? kExecBit : 0) | ((level & 31) << 8) | (unsigned(a) << 13));
}

constexpr Object makeInt(int32_t v, unsigned level = 0) { return {makeHeader(kIntType, false, level), 0, uint32_t(v)}; }
inline Object makeReal(float v, unsigned level = 0) {
  return {makeHeader(kRealType, false, level), 0, std::bit_cast<uint32_t>(v)};
}
constexpr Object makeBool(bool b, unsigned level = 0) { return {makeHeader(kBoolType, false, level), 0, b ? 1u : 0u}; }
constexpr Object makeNull(unsigned level = 0) { return {makeHeader(kNullType, false, level), 0, 0}; }
constexpr Object makeMark(unsigned level = 0) { return {makeHeader(kMarkType, false, level), 0, 0}; }
constexpr Object makeName(uint16_t index, bool exec, unsigned level = 0) {
  return {makeHeader(kNameType, exec, level), 0, index};
}
constexpr Object makeDictObj(Addr body, uint16_t capacity, unsigned level = 0) {
  return {makeHeader(kDictType, false, level), capacity, body};
}
constexpr Object makeEof() { return {makeHeader(kEofType, true), 0, 0}; }
constexpr Object makeString(Addr a, uint16_t len, unsigned level = 0, bool exec = false) {
  return {makeHeader(kStringType, exec, level), len, len ? a : 0};
}
constexpr Object makeArray(Addr a, uint16_t len, unsigned level = 0, bool exec = false) {
  return {makeHeader(kArrayType, exec, level), len, len ? a : 0};
}

}  // namespace core
