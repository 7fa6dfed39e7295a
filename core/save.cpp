/*
 * Keeps, for each save level, the undo log that restore replays, along with the save and restore
 * operators that use it. A level's log is a chain of 196-byte blocks, newest first. Each block
 * holds up to 16 entries of a 4-byte slot address and the slot's previous 8 bytes, with the link
 * to the older block at offset 192. storeElement is the store path: it logs a slot through
 * recordSlot the first time the slot changes at a level. op_save opens a level and its first
 * block, and op_restore replays levels from the newest down to the target and then resets
 * allocation.
 */
#include "core/save.h"

#include <cstring>

#include "core/names.h"

namespace core {

bool recordSlot(Interp& ip, Addr slot) {
  const unsigned level = ip.levelOf(slot);
  // Level 0 means no save is open, so nothing is logged.
  if (level == 0) return true;
  Memory& m = ip.mem;
  SaveRecord& r = ip.saves[level - 1];
  if (r.used == kLogEntries) {
    // A global slot's record must outlive every restore but the outermost.
    Addr block = m.isGlobal(slot) ? m.allocGlobal(kLogBlockSize, 0) : m.allocInternal(kLogBlockSize);
    if (!block) {
      ip.raise(Error::VMerror);
      return false;
    }
    m.store32(block + 192, r.newestBlock);
    r.newestBlock = block;
    r.used = 0;
  }
  Addr e = r.newestBlock + 12u * r.used;
  m.store32(e, slot);
  std::memcpy(m.bytes(e + 4, 8), m.bytes(slot, 8), 8);
  ++r.used;
  return true;
}

bool storeElement(Interp& ip, Addr slot, Object value) {
  if (!ip.checkStore(slot, value)) return false;
  const unsigned level = ip.levelOf(slot);
  // After the first store, the slot holds an object of its own level, so later stores at that
  // level skip the log.
  if (ip.mem.loadObject(slot).level() != level && !recordSlot(ip, slot)) return false;
  value.setLevel(level);
  ip.mem.storeObject(slot, value);
  return true;
}

int op_save(Interp& ip, int) {
  if (ip.saveLevel >= kMaxSaveLevel) return ip.raise(Error::limitcheck), 0;
  if (ip.ostack.full()) return ip.raise(Error::stackoverflow), 0;
  if (ip.hooks.saveGraphics && !ip.hooks.saveGraphics(ip)) return 0;
  // The pointer is taken before the block is allocated, so restore frees the block too.
  Addr before = ip.mem.allocPointer();
  Addr block = ip.mem.allocInternal(kLogBlockSize);
  if (!block) return ip.raise(Error::VMerror), 0;
  ip.mem.store32(block + 192, 0);
  ip.saves[ip.saveLevel] = {before, block, 0, uint8_t(ip.packing), ip.mem.globalMode(), ip.mem.globalPointer()};
  ++ip.saveLevel;
  ip.ostack.push({makeHeader(kSaveType, false, ip.saveLevel), 0, ip.saveLevel});
  return 0;
}

namespace {

bool refersAbove(const Object& o, unsigned level, bool operandStack) {
  switch (o.type()) {
    case kArrayType:
    case kDictType:
    case kNameType:
    case kSaveType:
    case kPackedType: return o.level() >= level;
    case kFileType:
    case kStringType: return operandStack && o.level() >= level;
    default: return false;
  }
}

void replay(Interp& ip, const SaveRecord& r) {
  Memory& m = ip.mem;
  Addr block = r.newestBlock;
  int used = r.used;
  // Blocks lie in memory the restore frees; the walk is bounded by their count.
  for (uint32_t guard = 0; block && guard < m.blockSize() / kLogBlockSize + 1; ++guard) {
    // Entries are replayed newest first, so a slot's oldest logged contents, those it had at the
    // save, are written last.
    for (int i = used - 1; i >= 0; --i) {
      Addr e = block + 12u * i;
      std::memcpy(m.bytes(m.load32(e), 8), m.bytes(e + 4, 8), 8);
    }
    block = m.load32(block + 192);
    used = kLogEntries;
  }
}

}  // namespace

int op_restore(Interp& ip, int) {
  const Object save = ip.ostack.top();
  unsigned L = save.value;
  if (L > ip.saveLevel || L == 0) return ip.raise(Error::invalidrestore), 0;
  if (ip.saveLevel == 0) return ip.raise(Error::rangecheck), 0;
  // The scan starts at index 1, so the save object itself at the top is exempt.
  for (int i = 1; i < ip.ostack.depth; ++i)
    if (refersAbove(ip.ostack.top(i), L, true)) return ip.raise(Error::invalidrestore), 0;
  for (int i = 0; i < ip.estack.depth; ++i)
    if (refersAbove(ip.estack.top(i), L, false)) return ip.raise(Error::invalidrestore), 0;
  for (int i = 0; i < ip.dstack.depth; ++i)
    if (ip.dstack.top(i).level() >= L) return ip.raise(Error::invalidrestore), 0;

  ip.streams.closeAbove(L);
  removeNamesAbove(ip, L);
  // Each level from the newest down to L is replayed, with its graphics hook run first.
  while (ip.saveLevel >= L) {
    if (ip.hooks.restoreGraphics) ip.hooks.restoreGraphics(ip);
    replay(ip, ip.saves[ip.saveLevel - 1]);
    --ip.saveLevel;
  }
  const SaveRecord& r = ip.saves[L - 1];
  ip.packing = r.packing;
  ip.ostack.pop();
  ip.mem.resetAllocation(r.allocBefore);
  // Global VM goes back only with the outermost save (the job's).
  if (L == 1) ip.mem.resetGlobal(r.globalBefore);
  ip.mem.setGlobalMode(r.globalMode);
  return 0;
}

}  // namespace core
