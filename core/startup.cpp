// Start-up of the language core: memory, the name table and the stream
// table. The standard dictionaries are built by the job side's start-up.
#include <algorithm>

#include "core/dict.h"
#include "core/interp.h"
#include "core/names.h"

namespace core {

bool Interp::init(uint32_t vmSize, uint32_t vmLimit) {
  if (languageLevel >= 2) {
    ostack.setCapacity(kOperandStackSize2);
    estack.setCapacity(kExecStackSize2);
    dstack.setCapacity(kDictStackSize2);
    nameSlotCount = kNameSlots2;
    nameHashSlots = kNameHashSlots2;
    nextOverflow = uint16_t(nameHashSlots);
    if (!mem.init(vmSize, std::max(vmSize, vmLimit), 4 * (kNameSlots2 - kNameSlots), true)) return false;
  } else if (!mem.init(vmSize)) {
    return false;
  }
  nameSlots = mem.startupAlloc(4 * uint32_t(nameSlotCount));
  saveRecordsAddr = mem.startupAlloc(10 * kMaxSaveLevel);
  if (!nameSlots || !saveRecordsAddr) return false;
  streams.init(mem.staticAlloc(StreamTable::kRecordSpan * kAllRecords));

  // The empty name is index 0.
  Addr empty = mem.allocInternal(name_entry::kSize);
  mem.store32(empty + name_entry::kChars, mem.addStatic(std::string_view("\0", 1)));
  mem.store32(empty + name_entry::kHead, 0);
  mem.store32(nameSlots, empty);

  generationStep(*this);
  error = Error::none;
  return true;
}

}  // namespace core
