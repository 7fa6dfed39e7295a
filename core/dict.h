// Dictionaries: a body of 8 header bytes and 16-byte entries (key, value)
// used in order without holes. Name keys in ordinary dictionaries are linked
// into their name's definition chain through the key's value field.
#pragma once

#include <cstring>

#include "core/interp.h"
#include "core/names.h"

namespace core {

namespace dict_body {
inline constexpr uint32_t kAccess = 0;   // 8 bits
inline constexpr uint32_t kFlags = 1;    // 8 bits
inline constexpr uint32_t kCount = 2;    // 16 bits
inline constexpr uint32_t kLevel = 4;    // 16 bits: level of the last change
inline constexpr uint32_t kRemoved = 6;  // 16 bits: entries removed by undef (level 2)
inline constexpr uint32_t kEntries = 8;
inline constexpr uint8_t kCompact = 1;  // with kInPlace: compact sorted table
inline constexpr uint8_t kFontDict = 2;
inline constexpr uint8_t kInPlace = 4;  // keys kept in place, no chains
// Grown (level 2): the body was full and its entries moved to a larger one,
// whose dictionary object is the value of entry 0. The old entries stay as
// they were, so that a restore to before the growth finds them.
inline constexpr uint8_t kForwarded = 8;
}  // namespace dict_body

// The value of an entry removed by undef (level 2): the key stays in its
// slot and its chain, so that a restore can bring the definition back.
inline constexpr Object kRemovedValue{uint16_t(kNullType | kClassMask), 0, 0};
constexpr bool isRemoved(const Object& v) { return (v.header & (kTypeMask | kClassMask)) == (kNullType | kClassMask); }

// The largest dictionary: its capacity is the object's 16-bit length.
inline constexpr uint32_t kMaxDictCapacity = 65535;

// The dictionary object of d's current body: d itself unless it has grown.
// Every function below takes either form.
inline Object liveDict(const Interp& ip, Object d) {
  for (int hop = 0; hop < 32 && (ip.mem.bytes(d.value + dict_body::kFlags, 1)[0] & dict_body::kForwarded); ++hop) {
    const Object next = ip.mem.loadObject(d.value + dict_body::kEntries + 8);
    d.value = next.value;
    d.length = next.length;
  }
  return d;
}

inline constexpr uint16_t kUnusedKeyClass = 0x80;  // class bits 2 on a never-used key

// Makes a dictionary; a null object with VMerror raised on failure.
Object makeDict(Interp& ip, uint32_t capacity, bool internal = false);

Access dictAccess(const Interp& ip, const Object& d);
void setDictAccess(Interp& ip, const Object& d, Access a);  // records the body first
uint16_t dictCount(const Interp& ip, const Object& d);
uint8_t dictFlags(const Interp& ip, const Object& d);
uint16_t dictCapacity(const Interp& ip, const Object& d);  // maxlength

// Turns a string key into its name; raises invalidaccess or limitcheck and
// returns false when it cannot.
bool normaliseKey(Interp& ip, Object& key);

// A definition found: the value and the address of its slot (0 for the
// read-only compact tables, whose values are made on the fly).
struct Found {
  bool ok = false;
  Addr slot = 0;
  Object value{};
  explicit operator bool() const { return ok; }
};

// Looks key up in d (an error may be raised when the key itself is bad).
Found dictLookup(Interp& ip, const Object& d, Object key);
// Through the dictionary stack; *inNoAccess tells whether the dictionary
// found has access none; *where receives it.
Found stackLookup(Interp& ip, Object key, bool* inNoAccess = nullptr, Object* where = nullptr);
// Stores value under key; false with dictfull or VMerror raised.
bool dictPut(Interp& ip, const Object& d, Object key, Object value, bool makeVisible);
bool dictPut(Interp& ip, const Object& d, std::string_view key, Object value);

// undef: removes key's definition from d, if any; false with an error
// raised when the key is bad or memory fails.
bool dictRemove(Interp& ip, const Object& d, Object key);

// Enumeration: returns false at the end, else the entry and the next index.
bool dictNext(Interp& ip, const Object& d, uint32_t& index, Object& key, Object& value);

// The visible definition of a name when its cache is current: the common
// case of every executed name, found without a search.
inline bool cachedDefinition(const Interp& ip, uint32_t name, Object& value) {
  if (name >= uint32_t(ip.nameSlotCount)) return false;
  Addr e = ip.mem.load32(ip.nameSlots + 4u * name);
  if (!e) return false;
  const uint8_t* p = ip.mem.bytes(e, name_entry::kSize);
  uint16_t stamp, valid;
  uint32_t head;
  std::memcpy(&stamp, p + name_entry::kStamp, 2);
  std::memcpy(&valid, p + name_entry::kCacheValid, 2);
  std::memcpy(&head, p + name_entry::kHead, 4);
  if (!valid || stamp != ip.generation || head < kNameIndexLimit) return false;
  value = ip.mem.loadObject(head + 8);
  return !isRemoved(value);
}

// Must follow every change of the dictionary stack.
void generationStep(Interp& ip);

// Helper for operators that read one definition by text.
Object dictGet(Interp& ip, const Object& d, std::string_view key);

}  // namespace core
