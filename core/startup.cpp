// Start-up of the language core: memory, the name table, the stream table
// and the standard dictionaries filled from the registry.
#include "core/dict.h"
#include "core/engine.h"
#include "core/interp.h"
#include "core/names.h"
#include "core/prologue.h"
#include "core/registry.h"

namespace core {

namespace {

Object newStandardDict(Interp& ip, int group, uint32_t capacity, const Object& storeIn, std::string_view key) {
  Object d = makeDict(ip, capacity, true);
  if (d.type() != kDictType) return d;
  registerGroup(ip, group, d);
  if (storeIn.type() == kDictType) dictPut(ip, storeIn, key, d);
  return d;
}

}  // namespace

bool Interp::init(uint32_t vmSize) {
  if (!mem.init(vmSize)) return false;
  nameSlots = mem.startupAlloc(4 * kNameSlots);
  saveRecordsAddr = mem.startupAlloc(10 * kMaxSaveLevel);
  if (!nameSlots || !saveRecordsAddr) return false;
  streams.init(mem.staticAlloc(StreamTable::kRecordSpan * kStreamRecords));

  // The empty name is index 0.
  Addr empty = mem.allocInternal(name_entry::kSize);
  mem.store32(empty + name_entry::kChars, mem.addStatic(std::string_view("\0", 1)));
  mem.store32(empty + name_entry::kHead, 0);
  mem.store32(nameSlots, empty);

  systemdict = newStandardDict(*this, kSystemdictGroup, 300, {}, "");
  dictPut(*this, systemdict, "systemdict", systemdict);
  dstack.push(systemdict);
  userdict = newStandardDict(*this, kUserdictGroup, 200, systemdict, "userdict");
  dstack.push(userdict);
  errordict = newStandardDict(*this, kErrordictGroup, uint32_t(groupSize(kErrordictGroup) + 3), systemdict, "errordict");
  errorDollar = newStandardDict(*this, kErrorDollarGroup, uint32_t(groupSize(kErrorDollarGroup) + 3), systemdict, "$error");
  if (failed()) return false;

  Addr curvm = mem.allocInternal(24);
  for (int i = 0; i < 3; ++i) mem.storeObject(curvm + 8 * i, makeNull());
  dictPut(*this, errorDollar, "$cur_vm", makeArray(curvm, 3));
  stopOperator = dictGet(*this, systemdict, "stop");

  runPrologue(*this);
  // systemdict itself and its entry for itself are read-only.
  mem.bytes(systemdict.value, 1)[0] = kReadOnly;
  generationStep(*this);
  error = Error::none;
  return true;
}

}  // namespace core
