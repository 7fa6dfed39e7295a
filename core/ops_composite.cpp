// Arrays, strings, packed arrays, dictionaries as composites, and the access
// attributes that guard them. Intervals share their parent's body, so every
// change through one object shows through all objects over the same body.
#include <cstring>
#include <string_view>

#include "core/dict.h"
#include "core/names.h"
#include "core/ops.h"
#include "core/packed.h"
#include "core/save.h"

namespace core {

namespace {

constexpr int32_t kMaxLength = 65535;

bool validLength(int32_t n) { return n >= 0 && n <= kMaxLength; }

int fail(Interp& ip, Error e) {
  ip.raise(e);
  return 0;
}

// The access that guards o: a dictionary keeps it in its body, others in the object.
Access accessOf(const Interp& ip, const Object& o) { return o.type() == kDictType ? dictAccess(ip, o) : o.access(); }

// The same object narrowed to [index, index + count): the header stays, the
// value moves into the parent's body (0 for an empty interval).
Object interval(const Interp& ip, const Object& o, uint32_t index, uint32_t count) {
  Object r = o;
  r.length = uint16_t(count);
  if (count == 0) {
    r.value = 0;
  } else if (o.type() == kArrayType) {
    r.value = o.value + 8u * index;
  } else if (o.type() == kPackedType) {
    r.value = packedElementAddr(ip, o, index);
  } else {
    r.value = o.value + index;
  }
  return r;
}

// Walks the elements of an array or packed array in order; packed elements
// are decoded with the packed array's own level.
class ElementReader {
 public:
  ElementReader(const Interp& ip, const Object& a)
      : ip_(ip), packed_(a.type() == kPackedType), at_(a.value), level_(a.level()) {}
  Object next() {
    if (!packed_) {
      Object o = ip_.mem.loadObject(at_);
      at_ += 8;
      return o;
    }
    uint32_t size = 0;
    Object o = decodePacked(ip_, at_, level_, &size);
    at_ += size;
    return o;
  }

 private:
  const Interp& ip_;
  bool packed_;
  Addr at_;
  unsigned level_;
};

// Copies source's elements into the array dest from element index on, each
// store logged for restore. Stops at the first store that cannot be logged.
// When both lie in one body and the destination is above the source, the
// copy runs backwards so that overlapping ranges come out right.
bool copyElements(Interp& ip, const Object& dest, uint32_t index, const Object& src) {
  Addr to = dest.value + 8u * index;
  if (src.type() == kArrayType && src.value < to && to < src.value + 8u * src.length) {
    for (uint32_t i = src.length; i-- > 0;)
      if (!storeElement(ip, to + 8u * i, ip.mem.loadObject(src.value + 8u * i))) return false;
    return true;
  }
  ElementReader reader(ip, src);
  for (uint32_t i = 0; i < src.length; ++i)
    if (!storeElement(ip, to + 8u * i, reader.next())) return false;
  return true;
}

void copyBytes(Interp& ip, const Object& dest, uint32_t index, const Object& src) {
  if (src.length == 0) return;
  // Through one body, the ranges may overlap; memmove keeps the source's bytes.
  std::memmove(ip.mem.bytes(dest.value + index, src.length), ip.mem.bytes(src.value, src.length), src.length);
}

// Offset of the first occurrence of seek in s (only offset 0 when anchored);
// -1 when there is none. An empty string holds nothing, not even "".
int findIn(std::string_view s, std::string_view seek, bool anchored) {
  if (s.empty() || seek.size() > s.size()) return -1;
  if (anchored) return s.substr(0, seek.size()) == seek ? 0 : -1;
  size_t at = s.find(seek);
  return at == std::string_view::npos ? -1 : int(at);
}

int copyStack(Interp& ip) {
  int32_t n = ip.ostack.top().integer();
  if (!validLength(n)) return fail(ip, Error::rangecheck);
  if (ip.ostack.depth - 1 < n) return fail(ip, Error::stackunderflow);
  if (ip.ostack.room() + 1 < n) return fail(ip, Error::stackoverflow);
  ip.ostack.pop();
  for (int i = 0; i < n; ++i) ip.ostack.push(ip.ostack.top(n - 1));
  return 0;
}

int copyDict(Interp& ip) {
  const Object src = ip.ostack.top(1), dest = ip.ostack.top(0);
  if (dictAccess(ip, src) == kNoAccess || dictAccess(ip, dest) != kUnlimited) return fail(ip, Error::invalidaccess);
  uint16_t count = dictCount(ip, src);
  // Level 1: into an empty dictionary with room; level 2 adds to any.
  if (ip.languageLevel < 2 && (dictCount(ip, dest) != 0 || dest.length < count)) return fail(ip, Error::rangecheck);
  uint32_t index = 0;
  Object key, value;
  while (dictNext(ip, src, index, key, value))
    if (!dictPut(ip, dest, key, value, false)) return 0;
  // Level 1 gives dest the access of src; level 2 leaves it as it was.
  Access a = dictAccess(ip, src);
  if (ip.languageLevel < 2 && a != dictAccess(ip, dest)) {
    setDictAccess(ip, dest, a);
    if (ip.failed()) return 0;
  }
  ip.ostack.pop();
  ip.ostack.top() = dest;
  return 0;
}

// Arrays and strings: source copied to the start of dest, result is dest's
// leading interval of the source's length.
int copyComposite(Interp& ip) {
  const Object src = ip.ostack.top(1), dest = ip.ostack.top(0);
  // Packed elements have no fixed slots to write into, whatever the header says.
  if (!src.readable() || !dest.writable() || dest.type() == kPackedType) return fail(ip, Error::invalidaccess);
  if (src.length > dest.length) return fail(ip, Error::rangecheck);
  if (dest.type() == kStringType) {
    copyBytes(ip, dest, 0, src);
  } else if (!copyElements(ip, dest, 0, src)) {
    return 0;
  }
  ip.ostack.pop();
  ip.ostack.top() = interval(ip, dest, 0, src.length);
  return 0;
}

int search(Interp& ip, bool anchored) {
  const Object s = ip.ostack.top(1), seek = ip.ostack.top(0);
  if (!s.readable() || !seek.readable()) return fail(ip, Error::invalidaccess);
  if (anchored) {
    if (ip.ostack.room() < 1) {
      ip.ostack.pop(2);
      return fail(ip, Error::stackoverflow);
    }
  } else if (ip.ostack.room() < 2) {
    return fail(ip, Error::stackoverflow);
  }
  int at = findIn(ip.mem.text(s.value, s.length), ip.mem.text(seek.value, seek.length), anchored);
  ip.ostack.pop(2);
  if (at < 0) {
    ip.ostack.push(s);
    ip.ostack.push(ip.boolObj(false));
    return 0;
  }
  uint32_t end = uint32_t(at) + seek.length;
  ip.ostack.push(interval(ip, s, end, s.length - end));
  ip.ostack.push(interval(ip, s, uint32_t(at), seek.length));
  if (!anchored) ip.ostack.push(interval(ip, s, 0, uint32_t(at)));
  ip.ostack.push(ip.boolObj(true));
  return 0;
}

// readonly and noaccess on a dictionary change the shared body, logged for restore.
int setBodyAccess(Interp& ip, Access a) {
  setDictAccess(ip, ip.ostack.top(), a);
  return 0;
}

}  // namespace

int op_array(Interp& ip, int) {
  int32_t n = ip.ostack.top().integer();
  if (!validLength(n)) return fail(ip, Error::rangecheck);
  Addr a = 0;
  if (n > 0) {
    a = ip.mem.allocObject(8u * uint32_t(n));
    if (!a) return fail(ip, Error::VMerror);
    for (int32_t i = 0; i < n; ++i) ip.mem.storeObject(a + 8u * i, makeNull(ip.allocLevel()));
  }
  ip.ostack.top() = makeArray(a, uint16_t(n), ip.allocLevel());
  return 0;
}

int op_string(Interp& ip, int) {
  int32_t n = ip.ostack.top().integer();
  if (!validLength(n)) return fail(ip, Error::rangecheck);
  Addr a = 0;
  if (n > 0) {
    a = ip.mem.allocObject(uint32_t(n));
    if (!a) return fail(ip, Error::VMerror);
    std::memset(ip.mem.bytes(a, uint32_t(n)), 0, uint32_t(n));
  }
  ip.ostack.top() = makeString(a, uint16_t(n), ip.allocLevel());
  return 0;
}

int op_packedarray(Interp& ip, int) {
  const Object count = ip.ostack.top();
  int32_t n = count.integer();
  if (!validLength(n)) return fail(ip, Error::rangecheck);
  if (ip.ostack.depth - 1 < n) return fail(ip, Error::stackunderflow);
  ip.ostack.pop();
  Object packed = packOperands(ip, n);
  if (ip.failed()) {
    ip.ostack.push(count);
    return 0;
  }
  ip.ostack.pop(n);
  ip.ostack.push(packed);
  return 0;
}

int op_length(Interp& ip, int) {
  Object& o = ip.ostack.top();
  int32_t n = 0;
  switch (o.type()) {
    case kDictType:
      if (dictAccess(ip, o) == kNoAccess) return fail(ip, Error::invalidaccess);
      n = dictCount(ip, o);
      break;
    case kNameType: n = int32_t(nameText(ip, uint16_t(o.value)).size()); break;
    default:
      if (!o.readable()) return fail(ip, Error::invalidaccess);
      n = o.length;
  }
  o = ip.intObj(n);
  return 0;
}

int op_get(Interp& ip, int) {
  const Object o = ip.ostack.top(1), key = ip.ostack.top(0);
  Object result;
  if (o.type() == kDictType) {
    if (dictAccess(ip, o) == kNoAccess) return fail(ip, Error::invalidaccess);
    if (dictCount(ip, o) == 0) return fail(ip, Error::undefined);
    Found f = dictLookup(ip, o, key);
    if (ip.failed()) return 0;
    if (!f) return fail(ip, Error::undefined);
    result = f.value;
  } else {
    int32_t i = key.integer();
    if (i < 0 || i >= o.length) return fail(ip, Error::rangecheck);
    if (!o.readable()) return fail(ip, Error::invalidaccess);
    switch (o.type()) {
      case kStringType: result = ip.intObj(ip.mem.bytes(o.value + uint32_t(i), 1)[0]); break;
      case kArrayType: result = ip.mem.loadObject(o.value + 8u * uint32_t(i)); break;
      default: result = decodePacked(ip, packedElementAddr(ip, o, uint32_t(i)), o.level()); break;
    }
  }
  ip.ostack.pop();
  ip.ostack.top() = result;
  return 0;
}

int op_put(Interp& ip, int) {
  const Object o = ip.ostack.top(2), key = ip.ostack.top(1), value = ip.ostack.top(0);
  if (o.type() == kDictType) {
    if (dictAccess(ip, o) != kUnlimited) return fail(ip, Error::invalidaccess);
    if (!dictPut(ip, o, key, value, false)) return 0;
  } else {
    int32_t i = key.integer();
    if (i < 0 || i >= o.length) return fail(ip, Error::rangecheck);
    if (!o.writable() || o.type() == kPackedType) return fail(ip, Error::invalidaccess);
    if (o.type() == kStringType) {
      if (value.integer() < 0 || value.integer() > 255) return fail(ip, Error::rangecheck);
      ip.mem.bytes(o.value + uint32_t(i), 1)[0] = uint8_t(value.integer());
    } else if (!storeElement(ip, o.value + 8u * uint32_t(i), value)) {
      return 0;
    }
  }
  ip.ostack.pop(3);
  return 0;
}

int op_getinterval(Interp& ip, int) {
  const Object o = ip.ostack.top(2);
  int32_t index = ip.ostack.top(1).integer(), count = ip.ostack.top(0).integer();
  if (!validLength(index) || !validLength(count) || index + count > o.length) return fail(ip, Error::rangecheck);
  if (!o.readable()) return fail(ip, Error::invalidaccess);
  ip.ostack.pop(2);
  ip.ostack.top() = interval(ip, o, uint32_t(index), uint32_t(count));
  return 0;
}

int op_putinterval(Interp& ip, int) {
  const Object dest = ip.ostack.top(2), src = ip.ostack.top(0);
  int32_t index = ip.ostack.top(1).integer();
  if (!validLength(index) || index + src.length > dest.length) return fail(ip, Error::rangecheck);
  if (!dest.writable() || !src.readable()) return fail(ip, Error::invalidaccess);
  if (dest.type() == kStringType) {
    copyBytes(ip, dest, uint32_t(index), src);
  } else if (!copyElements(ip, dest, uint32_t(index), src)) {
    return 0;
  }
  ip.ostack.pop(3);
  return 0;
}

int op_copy(Interp& ip, int count) {
  if (count == 1) return copyStack(ip);
  if (ip.ostack.top().type() == kDictType) return copyDict(ip);
  return copyComposite(ip);
}

int op_aload(Interp& ip, int) {
  const Object a = ip.ostack.top();
  if (!a.readable()) return fail(ip, Error::invalidaccess);
  // The room is counted with the array still on the stack.
  if (ip.ostack.room() <= a.length) return fail(ip, Error::stackoverflow);
  ip.ostack.pop();
  ElementReader reader(ip, a);
  for (uint32_t i = 0; i < a.length; ++i) ip.ostack.push(reader.next());
  ip.ostack.push(a);
  return 0;
}

int op_astore(Interp& ip, int) {
  const Object a = ip.ostack.top();
  int n = a.length;
  if (ip.ostack.depth <= n) return fail(ip, Error::stackunderflow);
  if (!a.writable()) return fail(ip, Error::invalidaccess);
  for (int i = n - 1; i >= 0; --i)
    if (!storeElement(ip, a.value + 8u * uint32_t(i), ip.ostack.top(n - i))) return 0;
  ip.ostack.pop(n + 1);
  ip.ostack.push(a);
  return 0;
}

int op_search(Interp& ip, int) { return search(ip, false); }
int op_anchorsearch(Interp& ip, int) { return search(ip, true); }

int op_readonly(Interp& ip, int) {
  Object& o = ip.ostack.top();
  Access a = accessOf(ip, o);
  if (a == kExecuteOnly || a == kNoAccess) return fail(ip, Error::invalidaccess);
  if (o.type() == kDictType) return setBodyAccess(ip, kReadOnly);
  o.setAccess(kReadOnly);
  return 0;
}

int op_executeonly(Interp& ip, int) {
  Object& o = ip.ostack.top();
  if (o.access() == kNoAccess) return fail(ip, Error::invalidaccess);
  o.setAccess(kExecuteOnly);
  return 0;
}

int op_noaccess(Interp& ip, int) {
  Object& o = ip.ostack.top();
  if (o.type() == kDictType) return setBodyAccess(ip, kNoAccess);
  o.setAccess(kNoAccess);
  return 0;
}

int op_rcheck(Interp& ip, int) {
  Object& o = ip.ostack.top();
  o = ip.boolObj(accessOf(ip, o) <= kReadOnly);
  return 0;
}

int op_wcheck(Interp& ip, int) {
  Object& o = ip.ostack.top();
  o = ip.boolObj(accessOf(ip, o) == kUnlimited);
  return 0;
}

}  // namespace core
