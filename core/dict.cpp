/*
 * Keeps dictionaries as bodies in VM memory: a header, then 16-byte key/value entries filled in
 * order. In ordinary dictionaries a name key is threaded onto its name's definition chain. The
 * key's value field links to the next entry and the chain ends in the name index, while the key's
 * length holds its slot, so the body can be found from the entry address. Every operation first
 * follows liveDict to the current body, then uses the compact table, the chain or a linear scan
 * according to the flags. Changes record slots and the header for restore before writing.
 */
#include "core/dict.h"

#include <algorithm>

#include "core/compare.h"
#include "core/names.h"
#include "core/save.h"

namespace core {

using namespace dict_body;

namespace {

// Bounds every chain walk in this file to this many steps.
constexpr int kChainGuard = 1 << 22;  // no chain can be longer than VM holds entries

// Slot i sits at body + 8 + 16*i: the key at offset 0, its value at offset 8. For example, slot 2
// starts at body+40.
Addr entryAddr(const Object& d, uint32_t slot) { return d.value + kEntries + 16u * slot; }
// The body an entry belongs to, from its address and the slot number in its key.
Addr bodyOfEntry(Addr entry, const Object& key) { return entry - 16u * key.length - kEntries; }

// A never-used key is a null with class bit 0x80 and its own slot number in the length;
// scanEntries stops at the first null-typed key.
Object unusedKey(uint32_t slot) { return {uint16_t(kNullType | kUnusedKeyClass), uint16_t(slot), 0}; }

// Compact tables are read-only and keyed by name only. The body holds a base address at +8, a
// sorted table of name indices at +12 and one common length at +16. A binary search over count
// entries finds the name, for example count 5 gives lo 0, hi 4, mid 2. A hit builds a no-access
// string of the common length at base plus the 16-bit offset stored at +18+2*mid, and returns that
// offset's address.
Addr compactLookup(Interp& ip, const Object& d, const Object& key, Object* found) {
  Memory& m = ip.mem;
  if (key.type() != kNameType) return 0;
  uint32_t base = m.load32(d.value + 8);
  Addr table = m.load32(d.value + 12);
  uint16_t common = m.load16(d.value + 16);
  int lo = 0, hi = int(m.load16(d.value + kCount)) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    uint16_t idx = m.load16(table + 2u * mid);
    if (idx == key.value) {
      Object s{uint16_t(makeHeader(kStringType, false, 0, kNoAccess) | kControlClass), common,
               base + m.load16(d.value + 18 + 2u * mid)};
      *found = s;
      return d.value + 18 + 2u * mid;
    }
    if (idx < key.value)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return 0;
}

// Walks used slots in order, bounded by both count and capacity. Name keys in chained dictionaries
// hold chain links rather than name indices, so with skipNames they are passed over; they are
// found through chainFind instead. Returns the value's address, e+8, or 0.
Addr scanEntries(Interp& ip, const Object& d, const Object& key, bool skipNames) {
  Memory& m = ip.mem;
  uint16_t count = m.load16(d.value + kCount);
  for (uint32_t i = 0; i < count && i < d.length; ++i) {
    Addr e = entryAddr(d, i);
    Object k = m.loadObject(e);
    if (k.type() == kNullType) break;
    if (k.type() == kNameType) {
      if (skipNames) continue;
      if (key.type() == kNameType && k.value == key.value) return e + 8;
      continue;
    }
    if (objectsEqual(ip, k, key)) return e + 8;
  }
  return 0;
}

// The entry of d in key's definition chain; prev receives its predecessor.
Addr chainFind(Interp& ip, const Object& d, uint16_t name, Addr* prev) {
  Memory& m = ip.mem;
  Addr ne = nameEntry(ip, name);
  uint32_t link = m.load32(ne + name_entry::kHead);
  Addr before = 0;
  // A link below kNameIndexLimit is the name index that ends the chain. Each entry's body is
  // worked out from its own slot number, so the walk needs no back pointer.
  for (int guard = 0; link >= kNameIndexLimit && guard < kChainGuard; ++guard) {
    Object k = m.loadObject(link);
    if (bodyOfEntry(link, k) == d.value) {
      if (prev) *prev = before;
      return link;
    }
    before = link;
    link = k.value;
  }
  return 0;
}

// Unlinks the entry from after prev and makes it the chain head, which the name cache treats as
// the visible definition. With prev 0 the entry already heads the chain and only the stamp
// changes.
void moveToFront(Interp& ip, uint16_t name, Addr entry, Addr prev) {
  Memory& m = ip.mem;
  Addr ne = nameEntry(ip, name);
  if (prev) {
    Object pk = m.loadObject(prev);
    Object k = m.loadObject(entry);
    pk.value = k.value;
    m.storeObject(prev, pk);
    k.value = m.load32(ne + name_entry::kHead);
    m.storeObject(entry, k);
    m.store32(ne + name_entry::kHead, entry);
  }
  m.store16(ne + name_entry::kStamp, ip.generation);
  m.store16(ne + name_entry::kCacheValid, 1);
}

// Stores value into a slot, recording the old contents for restore first.
bool storeSlot(Interp& ip, Addr slot, Object value) {
  if (!ip.checkStore(slot, value)) return false;
  const unsigned level = ip.levelOf(slot);
  Object old = ip.mem.loadObject(slot);
  // The old contents are recorded only once per save level: a slot already written at this level
  // has its level field equal to level.
  if (old.level() != level && !recordSlot(ip, slot)) return false;
  value.setLevel(level);
  ip.mem.storeObject(slot, value);
  return true;
}

// Records the body header once per level before it changes.
bool recordBody(Interp& ip, const Object& d) {
  const unsigned level = ip.levelOf(d.value);
  // The header's kLevel field marks that the body was already recorded at this level.
  if (ip.mem.load16(d.value + kLevel) == level) return true;
  if (!recordSlot(ip, d.value)) return false;
  ip.mem.store16(d.value + kLevel, uint16_t(level));
  return true;
}

// An entry removed by undef and defined again counts once more.
bool revive(Interp& ip, const Object& d, Addr slot) {
  if (!isRemoved(ip.mem.loadObject(slot))) return true;
  if (!recordBody(ip, d)) return false;
  // The slot was counted in kRemoved, so defining it again lowers that count and dictCount rises
  // by one.
  ip.mem.store16(d.value + kRemoved, uint16_t(ip.mem.load16(d.value + kRemoved) - 1));
  return true;
}

// The name a chained key belongs to: the index at the end of its links.
uint16_t chainName(const Interp& ip, uint32_t link) {
  for (int guard = 0; link >= kNameIndexLimit && guard < kChainGuard; ++guard) link = ip.mem.loadObject(link).value;
  return uint16_t(link);
}

}  // namespace

// Moves the entries of the full body d into one about twice as large and
// forwards d to it; d becomes the new body. The new entries are made at
// the current save level and head their names' chains, so that a restore to
// before the growth unlinks them and finds the old body as it was.
static bool grow(Interp& ip, Object& d) {
  Memory& m = ip.mem;
  // About twice the size, but at least 8 slots more, and capped at the 16-bit maximum. For
  // example, length 3 gives max(6, 11) = 11, and length 40000 gives 65535.
  const uint32_t capacity = std::min<uint32_t>(kMaxDictCapacity, std::max<uint32_t>(2u * d.length, d.length + 8u));
  // The larger body lies in the same VM as the full one.
  const bool mode = m.globalMode();
  // Allocation follows the global mode, so it is switched to the old body's VM for this one call
  // and then restored.
  m.setGlobalMode(m.isGlobal(d.value));
  Object n = makeDict(ip, capacity);
  m.setGlobalMode(mode);
  if (n.type() != kDictType) return false;
  const unsigned level = ip.levelOf(n.value);
  const uint8_t flags = dictFlags(ip, d);
  const uint16_t count = m.load16(d.value + kCount);
  // The access byte is copied unchanged, and the flags follow on the next line.
  m.bytes(n.value, 1)[0] = m.bytes(d.value, 1)[0];
  m.bytes(n.value + kFlags, 1)[0] = flags;
  uint32_t kept = 0;  // entries removed by undef stay behind
  for (uint32_t i = 0; i < count; ++i) {
    Object key = m.loadObject(entryAddr(d, i)), value = m.loadObject(entryAddr(d, i) + 8);
    if (isRemoved(value)) continue;
    const uint32_t slot = kept++;
    const Addr to = entryAddr(n, slot);
    // Skipping removed entries can shift slots down, so a name key's length is renumbered to its
    // new slot so that bodyOfEntry still resolves.
    if (key.type() == kNameType) key.length = uint16_t(slot);
    if (key.type() == kNameType && !(flags & kInPlace)) {
      // The key's value is a chain link, so chainName follows it to the name index. The new entry
      // is pushed ahead of the old one, which stays linked further down, and the cache is cleared.
      const Addr ne = nameEntry(ip, chainName(ip, key.value));
      key.value = m.load32(ne + name_entry::kHead);
      m.store32(ne + name_entry::kHead, to);
      m.store16(ne + name_entry::kCacheValid, 0);
    }
    key.setLevel(level);
    value.setLevel(level);
    m.storeObject(to, key);
    m.storeObject(to + 8, value);
  }
  m.store16(n.value + kCount, uint16_t(kept));
  // The forward: the old body's flags and entry 0's value, both recorded.
  if (!recordBody(ip, d) || !storeSlot(ip, entryAddr(d, 0) + 8, n)) return false;
  m.bytes(d.value + kFlags, 1)[0] = uint8_t(flags | kForwarded);
  // Every name cache stamped with the old generation becomes stale, since chain heads moved.
  generationStep(ip);
  // The caller's object keeps its own header (type, access, exec bit) and takes only the new
  // body's address and length.
  n.header = d.header;
  d = n;
  return true;
}

Object makeDict(Interp& ip, uint32_t capacity, bool internal) {
  // A dictionary of level 2 has room for the forward of its growth.
  if (ip.languageLevel >= 2 && capacity == 0) capacity = 1;
  uint32_t size = kEntries + 16u * capacity;
  Addr body = internal ? ip.mem.allocInternal(size) : ip.mem.allocObject(size);
  if (!body) {
    ip.raise(Error::VMerror);
    return makeNull();
  }
  Memory& m = ip.mem;
  m.store32(body, 0);
  // Internal bodies take the current save level; others take the allocation level.
  const unsigned level = internal ? ip.saveLevel : ip.allocLevel();
  m.store16(body + kLevel, uint16_t(level));
  m.store16(body + 6, 0);
  Object d = makeDictObj(body, uint16_t(capacity), level);
  // Each slot starts as an unused key carrying its slot number, with a null value.
  for (uint32_t i = 0; i < capacity; ++i) {
    m.storeObject(entryAddr(d, i), unusedKey(i));
    m.storeObject(entryAddr(d, i) + 8, makeNull());
  }
  return d;
}

Access dictAccess(const Interp& ip, const Object& d) { return Access(ip.mem.bytes(liveDict(ip, d).value, 1)[0] & 3); }
uint16_t dictCount(const Interp& ip, const Object& dict) {
  const Object d = liveDict(ip, dict);
  // Slots removed by undef stay in kCount, so they are subtracted here.
  return uint16_t(ip.mem.load16(d.value + kCount) - ip.mem.load16(d.value + kRemoved));
}
uint8_t dictFlags(const Interp& ip, const Object& d) { return ip.mem.bytes(liveDict(ip, d).value + kFlags, 1)[0]; }
uint16_t dictCapacity(const Interp& ip, const Object& d) { return liveDict(ip, d).length; }

void setDictAccess(Interp& ip, const Object& dict, Access a) {
  const Object d = liveDict(ip, dict);
  if (!recordBody(ip, d)) return;
  ip.mem.bytes(d.value, 1)[0] = uint8_t(a);
}

bool normaliseKey(Interp& ip, Object& key) {
  if (key.type() != kStringType) return true;
  if (!key.readable()) {
    ip.raise(Error::invalidaccess);
    return false;
  }
  if (key.length > kMaxNameLength) {
    ip.raise(Error::limitcheck);
    return false;
  }
  int n = intern(ip, ip.mem.text(key.value, key.length));
  if (n < 0) return false;
  // The name keeps the string's exec bit and save level.
  key = makeName(uint16_t(n), key.execBit(), key.level());
  return true;
}

namespace {

// A slot holding kRemovedValue counts as not found, as does a zero address.
Found foundAt(const Interp& ip, Addr slot) {
  if (!slot) return {};
  const Object value = ip.mem.loadObject(slot);
  if (isRemoved(value)) return {};
  return {true, slot, value};
}

}  // namespace

Found dictLookup(Interp& ip, const Object& dict, Object key) {
  if (!normaliseKey(ip, key)) return {};
  const Object d = liveDict(ip, dict);
  uint8_t flags = dictFlags(ip, d);
  // The compact path leaves Found.slot at 0, because its values are built on the fly.
  if ((flags & (kInPlace | kCompact)) == (kInPlace | kCompact)) {
    Found f;
    f.ok = compactLookup(ip, d, key, &f.value) != 0;
    return f;
  }
  // Chained name keys are found by walking the name's chain for an entry in this body.
  if (key.type() == kNameType && !(flags & kInPlace)) {
    Addr e = chainFind(ip, d, uint16_t(key.value), nullptr);
    return foundAt(ip, e ? e + 8 : 0);
  }
  return foundAt(ip, scanEntries(ip, d, key, !(flags & kInPlace)));
}

// Non-name keys are looked up in each dictionary from the top of the stack down. For a name, a
// current cache gives the chain head directly. If the caller wants the dictionary or its access,
// the stack is searched for the entry's body. Otherwise every dictionary is tried top down:
// in-place ones through dictLookup, others through chainFind. A chained hit is moved to the front
// and its cache validated, so the next lookup takes the fast path.
Found stackLookup(Interp& ip, Object key, bool* inNoAccess, Object* where) {
  if (!normaliseKey(ip, key)) return {};
  Memory& m = ip.mem;
  auto report = [&](const Object& d, Found f) {
    if (inNoAccess) *inNoAccess = dictAccess(ip, d) == kNoAccess;
    if (where) *where = d;
    return f;
  };
  if (key.type() != kNameType) {
    for (int i = 0; i < ip.dstack.depth; ++i) {
      const Object& d = ip.dstack.top(i);
      if (Found f = dictLookup(ip, d, key)) return report(d, f);
    }
    return {};
  }
  uint16_t name = uint16_t(key.value);
  Addr ne = nameEntry(ip, name);
  if (!ne) return {};
  if (m.load16(ne + name_entry::kCacheValid) && m.load16(ne + name_entry::kStamp) == ip.generation) {
    Addr head = m.load32(ne + name_entry::kHead);
    if (head >= kNameIndexLimit) {
      Found f = foundAt(ip, head + 8);
      if (f && (inNoAccess || where)) {
        Object k = m.loadObject(head);
        Addr body = bodyOfEntry(head, k);
        for (int i = 0; i < ip.dstack.depth; ++i)
          if (liveDict(ip, ip.dstack.top(i)).value == body) return report(ip.dstack.top(i), f);
      }
      if (f) return f;
    }
  }
  for (int i = 0; i < ip.dstack.depth; ++i) {
    const Object d = liveDict(ip, ip.dstack.top(i));
    if (dictFlags(ip, d) & kInPlace) {
      if (Found f = dictLookup(ip, d, key)) return report(d, f);
      continue;
    }
    Addr prev = 0;
    if (Addr e = chainFind(ip, d, name, &prev)) {
      // A definition removed by undef hides nothing; the search goes on to lower dictionaries.
      if (isRemoved(m.loadObject(e + 8))) continue;
      moveToFront(ip, name, e, prev);
      return report(d, foundAt(ip, e + 8));
    }
  }
  return {};
}

bool dictPut(Interp& ip, const Object& dict, Object key, Object value, bool makeVisible) {
  if (!normaliseKey(ip, key)) return false;
  Memory& m = ip.mem;
  Object d = liveDict(ip, dict);
  // Both the key and the value must be storable into this dictionary's VM.
  if (!ip.checkStore(d.value, key) || !ip.checkStore(d.value, value)) return false;
  if (d.length == 0) {
    ip.raise(Error::dictfull);
    return false;
  }
  uint8_t flags = dictFlags(ip, d);
  bool chained = key.type() == kNameType && !(flags & kInPlace);
  if (!chained) {
    if (Addr slot = scanEntries(ip, d, key, !(flags & kInPlace)))
      return revive(ip, d, slot) && storeSlot(ip, slot, value);
  } else {
    Addr prev = 0;
    if (Addr e = chainFind(ip, d, uint16_t(key.value), &prev)) {
      if (!revive(ip, d, e + 8) || !storeSlot(ip, e + 8, value)) return false;
      // Only a definition meant to be the visible one becomes the chain head.
      if (makeVisible) moveToFront(ip, uint16_t(key.value), e, prev);
      return true;
    }
  }
  uint16_t count = m.load16(d.value + kCount);
  // All slots are in use, including those removed by undef.
  if (count >= d.length) {
    // Level 2: a full dictionary grows, up to the largest capacity.
    if (ip.languageLevel < 2 || d.length >= kMaxDictCapacity) {
      ip.raise(Error::dictfull);
      return false;
    }
    if (!grow(ip, d)) return false;
    flags = dictFlags(ip, d);
    count = m.load16(d.value + kCount);  // entries removed by undef did not move
  }
  Addr e = entryAddr(d, count);
  const unsigned level = ip.levelOf(e);
  // The header, key slot and value slot are each recorded for restore before any of them changes.
  if (!recordBody(ip, d)) return false;
  if (m.loadObject(e).level() != level && !recordSlot(ip, e)) return false;
  if (m.loadObject(e + 8).level() != level && !recordSlot(ip, e + 8)) return false;
  // Clears the key's level and class bits, for example the unused-key class, before the entry's
  // level is set.
  key.header = uint16_t((key.header & ~(kLevelMask | kClassMask)));
  key.setLevel(level);
  if (key.type() == kNameType) key.length = count;  // the slot number finds the body
  if (chained) {
    Addr ne = nameEntry(ip, uint16_t(key.value));
    key.value = m.load32(ne + name_entry::kHead);
    m.store32(ne + name_entry::kHead, e);
    m.store16(ne + name_entry::kStamp, ip.generation);
    // Without makeVisible the new head may not be the definition seen from the dictionary stack,
    // so the cache is left invalid.
    m.store16(ne + name_entry::kCacheValid, makeVisible ? 1 : 0);
  }
  m.storeObject(e, key);
  value.setLevel(level);
  m.storeObject(e + 8, value);
  m.store16(d.value + kCount, uint16_t(count + 1));
  return true;
}

// Defines by text, interning the key through internStatic; the definition is never made visible.
bool dictPut(Interp& ip, const Object& d, std::string_view key, Object value) {
  int n = internStatic(ip, key);
  if (n < 0) return false;
  return dictPut(ip, d, makeName(uint16_t(n), false), value, false);
}

// index counts entry slots, not definitions: removed slots are skipped and index is left one past
// the entry returned. Compact tables yield names from their sorted table. A chained name key is
// turned back into its name index, and its length is cleared.
bool dictNext(Interp& ip, const Object& dict, uint32_t& index, Object& key, Object& value) {
  Memory& m = ip.mem;
  const Object d = liveDict(ip, dict);
  uint16_t count = m.load16(d.value + kCount);
  if (index >= count) return false;
  uint8_t flags = dictFlags(ip, d);
  if ((flags & (kInPlace | kCompact)) == (kInPlace | kCompact)) {
    Addr table = m.load32(d.value + 12);
    key = makeName(m.load16(table + 2u * index), false);
    Object found;
    compactLookup(ip, d, key, &found);
    value = found;
    ++index;
    return true;
  }
  Addr e = entryAddr(d, index);
  while (isRemoved(m.loadObject(e + 8))) {
    if (++index >= count) return false;
    e = entryAddr(d, index);
  }
  key = m.loadObject(e);
  value = m.loadObject(e + 8);
  if (key.type() == kNameType) {
    // Follow the chain links to the name index at the end.
    uint32_t link = key.value;
    for (int guard = 0; link >= kNameIndexLimit && guard < kChainGuard; ++guard) link = m.loadObject(link).value;
    key.value = link;
    key.length = 0;
  } else if (key.type() == kNullType) {
    key = makeNull();
  }
  ++index;
  return true;
}

void generationStep(Interp& ip) {
  // After a wrap, old stamps could match new generations again, so 0 is skipped and every name's
  // cache is cleared.
  if (++ip.generation == 0) {
    ip.generation = 1;
    for (int i = 0; i < ip.nameSlotCount; ++i)
      if (Addr e = nameEntry(ip, uint16_t(i))) ip.mem.store16(e + name_entry::kCacheValid, 0);
  }
}

bool dictRemove(Interp& ip, const Object& dict, Object key) {
  if (!normaliseKey(ip, key)) return false;
  const Object d = liveDict(ip, dict);
  // Compact tables cannot be changed.
  if ((dictFlags(ip, d) & (kInPlace | kCompact)) == (kInPlace | kCompact)) return ip.raise(Error::invalidaccess), false;
  const Found f = dictLookup(ip, d, key);
  // A missing key is not an error: true unless normalising or the lookup raised one.
  if (!f || !f.slot) return !ip.failed();
  // The key stays in its slot and chain with a removed value, so a restore can bring the
  // definition back.
  if (!recordBody(ip, d) || !storeSlot(ip, f.slot, kRemovedValue)) return false;
  ip.mem.store16(d.value + kRemoved, uint16_t(ip.mem.load16(d.value + kRemoved) + 1));
  // The name's visible definition may have been this one.
  if (key.type() == kNameType) {
    if (Addr ne = nameEntry(ip, uint16_t(key.value))) ip.mem.store16(ne + name_entry::kCacheValid, 0);
  }
  return true;
}

// Returns null both when the key is missing and when interning fails.
Object dictGet(Interp& ip, const Object& d, std::string_view key) {
  int n = internStatic(ip, key);
  if (n < 0) return makeNull();
  Found f = dictLookup(ip, d, makeName(uint16_t(n), false));
  return f ? f.value : makeNull();
}

}  // namespace core
