#include "core/names.h"

#include <cstring>

namespace core {

using namespace name_entry;

uint16_t nameHash(const Interp& ip, std::string_view s) {
  const uint32_t slots = uint32_t(ip.nameHashSlots);
  uint32_t h = 0;
  for (unsigned char c : s) h = (h * 13 + c) % slots;
  return uint16_t(h);
}

Addr nameEntry(const Interp& ip, uint16_t index) {
  if (index >= ip.nameSlotCount) return 0;
  return ip.mem.load32(ip.nameSlots + 4u * index);
}

std::string_view nameText(const Interp& ip, uint16_t index) {
  Addr e = nameEntry(ip, index);
  if (!e) return {};
  return ip.mem.text(ip.mem.load32(e + kChars), ip.mem.load16(e + kLength));
}

namespace {

bool sameName(const Interp& ip, Addr e, std::string_view s) {
  return ip.mem.load16(e + kLength) == s.size() &&
         std::memcmp(ip.mem.bytes(ip.mem.load32(e + kChars), uint32_t(s.size())), s.data(), s.size()) == 0;
}

void setSlot(Interp& ip, uint16_t index, Addr e) { ip.mem.store32(ip.nameSlots + 4u * index, e); }

// Finds s, or the slot a new name takes (and the name to link it from).
int internAt(Interp& ip, std::string_view s, Addr chars, bool copy) {
  if (s.empty()) return 0;
  if (s.size() > kMaxNameLength) {
    ip.raise(Error::limitcheck);
    return -1;
  }
  uint16_t h = nameHash(ip, s);
  int target = -1;    // slot the new name takes
  int linkFrom = -1;  // name whose next link gets the new index
  Addr e = nameEntry(ip, h);
  if (!e) {
    target = h;
  } else {
    uint16_t i = h;
    for (int guard = 0; guard < ip.nameSlotCount; ++guard) {
      if (sameName(ip, e, s)) return i;
      uint16_t next = ip.mem.load16(e + kNext);
      if (next == 0 || next >= ip.nextOverflow) {
        linkFrom = i;
        break;
      }
      Addr ne = nameEntry(ip, next);
      if (!ne) {  // removed by restore: the new name reuses the slot
        target = next;
        break;
      }
      i = next;
      e = ne;
    }
    if (target < 0 && linkFrom < 0) linkFrom = i;
  }
  bool tookOverflow = false;
  if (target < 0) {
    if (ip.nextOverflow >= ip.nameSlotCount) {
      ip.raise(Error::limitcheck);
      return -1;
    }
    target = ip.nextOverflow++;
    tookOverflow = true;
  }
  // Level 2: names live in global VM, since global dictionaries may hold
  // them; only the job's outermost restore removes them.
  const bool global = ip.mem.hasGlobal();
  auto alloc = [&](uint32_t n) { return global ? ip.mem.allocGlobal(n, 0) : ip.mem.allocInternal(n); };
  Addr entry = alloc(kSize);
  if (entry && copy) {
    chars = alloc(uint32_t(s.size()));
    if (chars) std::memcpy(ip.mem.bytes(chars, uint32_t(s.size())), s.data(), s.size());
  }
  if (!entry || !chars) {
    if (tookOverflow) --ip.nextOverflow;
    ip.raise(Error::VMerror);
    return -1;
  }
  ip.mem.store32(entry + kChars, chars);
  ip.mem.store16(entry + kLevel, uint16_t(global ? ip.levelOf(entry) : ip.saveLevel));
  ip.mem.store16(entry + kLength, uint16_t(s.size()));
  ip.mem.store16(entry + kStamp, 0);
  ip.mem.store16(entry + kNext, 0);
  ip.mem.store16(entry + kCacheValid, 0);
  ip.mem.store32(entry + kHead, uint32_t(target));
  setSlot(ip, uint16_t(target), entry);
  if (linkFrom >= 0 && linkFrom != target) ip.mem.store16(nameEntry(ip, uint16_t(linkFrom)) + kNext, uint16_t(target));
  return target;
}

}  // namespace

int intern(Interp& ip, std::string_view s) { return internAt(ip, s, 0, true); }

int internStatic(Interp& ip, std::string_view s) {
  if (s.size() > kMaxNameLength) {
    ip.raise(Error::limitcheck);
    return -1;
  }
  // Look first, so known names do not use static space again.
  uint16_t h = nameHash(ip, s);
  Addr e = nameEntry(ip, h);
  uint16_t i = h;
  for (int guard = 0; e && guard < ip.nameSlotCount; ++guard) {
    if (sameName(ip, e, s)) return i;
    uint16_t next = ip.mem.load16(e + kNext);
    if (next == 0 || next >= ip.nextOverflow) break;
    i = next;
    e = nameEntry(ip, next);
  }
  Addr chars = ip.mem.addStatic(s);
  if (!chars) return intern(ip, s);
  return internAt(ip, s, chars, false);
}

Object nameObject(Interp& ip, std::string_view s, bool exec) {
  int i = intern(ip, s);
  if (i < 0) return makeNull();
  return makeName(uint16_t(i), exec, ip.saveLevel);
}

void removeNamesAbove(Interp& ip, unsigned level) {
  Memory& m = ip.mem;
  for (int i = 0; i < ip.nameSlotCount; ++i) {
    Addr e = nameEntry(ip, uint16_t(i));
    if (!e) continue;
    if (i != 0 && m.load16(e + kLevel) >= level) {
      setSlot(ip, uint16_t(i), 0);
      continue;
    }
    // Unlink chain entries whose key was stored at the level or above.
    Addr prev = 0;
    uint32_t link = m.load32(e + kHead);
    bool headChanged = false;
    for (int guard = 0; link >= kNameIndexLimit && guard < (1 << 22); ++guard) {
      Object key = m.loadObject(link);
      uint32_t next = key.value;
      if (key.level() >= level) {
        if (prev) {
          Object pk = m.loadObject(prev);
          pk.value = next;
          m.storeObject(prev, pk);
        } else {
          m.store32(e + kHead, next);
          headChanged = true;
        }
      } else {
        prev = link;
      }
      link = next;
    }
    if (headChanged) m.store16(e + kCacheValid, 0);
  }
  // Overflow slots handed out last come back when they are empty again.
  while (ip.nextOverflow > ip.nameHashSlots && !nameEntry(ip, uint16_t(ip.nextOverflow - 1))) --ip.nextOverflow;
  // Hash chains may now point at removed names; the walk in intern stops
  // at an empty slot and reuses it, and next links at or beyond the next free
  // overflow index end the walk.
}

}  // namespace core
