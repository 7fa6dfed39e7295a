#include "core/registry.h"

#include <vector>

#include "core/dict.h"
#include "core/errors.h"
#include "core/names.h"
#include "core/ops.h"
#include "core/save.h"

namespace core {

namespace {

struct GroupIndex {
  std::array<int, kGroupCount + 1> start{};
  GroupIndex() {
    int g = 0;
    start[0] = 0;
    for (size_t i = 0; i < registry().size() && g < kGroupCount; ++i)
      if (registry()[i].name.empty()) start[++g] = int(i) + 1;
  }
};
const GroupIndex& groups() {
  static const GroupIndex index;
  return index;
}

}  // namespace

int groupStart(int group) { return groups().start[group]; }
int groupSize(int group) { return groups().start[group + 1] - 1 - groups().start[group]; }

bool registerGroup(Interp& ip, int group, const Object& d) {
  for (int i = groupStart(group); !registry()[i].name.empty(); ++i) {
    const RegistryRow& row = registry()[i];
    int name = internStatic(ip, row.name);
    if (name < 0) return false;
    Object o{row.header, 0, row.value};
    if (o.type() == kOperatorType) {
      o.length = uint16_t(i);
      o.value = operatorIdentity(uint16_t(i));
    }
    if (!dictPut(ip, d, makeName(uint16_t(name), false), o, true)) return false;
  }
  // Registration may mark caches for dictionaries that are not on the stack.
  generationStep(ip);
  return true;
}

uint32_t operatorIdentity(uint16_t index) {
  // Operators sharing a handler share a value, as eq compares handlers.
  static const auto table = [] {
    std::vector<uint16_t> t(registry().size());
    for (size_t i = 0; i < registry().size(); ++i) {
      t[i] = uint16_t(i);
      for (size_t j = 0; j < i; ++j)
        if (registry()[j].handler && registry()[j].handler == registry()[i].handler) { t[i] = uint16_t(j); break; }
    }
    return t;
  }();
  return index < table.size() ? table[index] : index;
}

Handler operatorHandler(const Object& op) {
  return op.length < registry().size() ? registry()[op.length].handler : nullptr;
}

int findOperator(std::string_view name) {
  for (size_t i = 0; i < registry().size(); ++i)
    if (registry()[i].name == name && registry()[i].handler) return int(i);
  return -1;
}

}  // namespace core
