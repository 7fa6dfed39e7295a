/*
 * Decides equality as the eq operator sees it. An unreadable string operand raises invalidaccess
 * before anything is compared. Numbers compare by value across integers and reals, and a string
 * and a name compare by their text. Any other pair must share a type and then compares by
 * contents, identity or address according to that type. Dictionaries compare through liveDict, so
 * a handle taken before growth still matches the grown body.
 */
#include "core/compare.h"

#include <bit>
#include <cstring>

#include "core/dict.h"
#include "core/names.h"

namespace core {

namespace {

bool numbersEqual(const Object& a, const Object& b) {
  auto bits = [](const Object& o) {
    // An integer is converted to float and its bits are compared with a real's raw bits, so 3 and
    // 3.0 both give the bits of 3.0f.
    return o.type() == kIntType ? std::bit_cast<uint32_t>(float(o.integer())) : o.value;
  };
  if (a.type() == kIntType && b.type() == kIntType) return a.value == b.value;
  uint32_t x = bits(a), y = bits(b);
  return x == y || ((x | y) & 0x7FFFFFFFu) == 0;  // +0.0 equals -0.0
}

// A string equals a name with the same characters.
bool stringEqualsName(Interp& ip, const Object& s, const Object& n) {
  // No name is longer than kMaxNameLength, so a longer string cannot match, and this is decided
  // without reading its text.
  if (s.length > kMaxNameLength) return false;
  return nameText(ip, uint16_t(n.value)) == ip.mem.text(s.value, s.length);
}

}  // namespace

bool objectsEqual(Interp& ip, const Object& a, const Object& b) {
  for (const Object* o : {&a, &b}) {
    if (o->type() == kStringType && !o->readable()) {
      ip.raise(Error::invalidaccess);
      return false;
    }
  }
  if (a.isNumber() && b.isNumber()) return numbersEqual(a, b);
  if (a.type() == kStringType && b.type() == kNameType) return stringEqualsName(ip, a, b);
  if (a.type() == kNameType && b.type() == kStringType) return stringEqualsName(ip, b, a);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case kStringType:
      return a.length == b.length && (a.length == 0 || std::memcmp(ip.mem.bytes(a.value, a.length),
                                                                   ip.mem.bytes(b.value, b.length), a.length) == 0);
    case kArrayType:
    case kPackedType: return a.value == b.value && a.length == b.length;
    case kMarkType:
    case kNullType: return true;
    case kFontIdType: return false;
    case kDictType:  // a grown dictionary is the same dictionary
      return liveDict(ip, a).value == liveDict(ip, b).value;
    default: return a.value == b.value;
  }
}

}  // namespace core
