/*
 * Derives, once per table, where each group of operator rows starts and which row stands for each
 * handler, then enters a group's rows into a dictionary as objects. Operator objects made here
 * carry their row in the length field and their identity in the value field, which operatorHandler
 * and operatorIdentity read back.
 */
#include "core/operator_table.h"

#include <vector>

#include "core/dict.h"
#include "core/errors.h"
#include "core/names.h"
#include "core/ops.h"
#include "core/save.h"

namespace core {

OperatorTable::OperatorTable(std::span<const OperatorRow> table) : rows(table), identity(table.size()) {
  // groupStart[0] stays 0; each empty-named row ends group g, so the next group starts one row
  // later (an empty row at 5 gives groupStart[1] = 6).
  int g = 0;
  for (size_t i = 0; i < rows.size() && g < kGroupCount; ++i)
    if (rows[i].name.empty()) groupStart[++g] = int(i) + 1;
  // Operators sharing a handler share a value, as eq compares handlers.
  for (size_t i = 0; i < rows.size(); ++i) {
    // Rows without a handler keep their own index.
    identity[i] = uint16_t(i);
    for (size_t j = 0; j < i; ++j)
      if (rows[j].handler && rows[j].handler == rows[i].handler) {
        identity[i] = uint16_t(j);
        break;
      }
  }
}

int groupStart(const Interp& ip, int group) { return ip.operators->groupStart[group]; }
int groupSize(const Interp& ip, int group) {
  // The minus one leaves out the group's closing empty row.
  return ip.operators->groupStart[group + 1] - 1 - ip.operators->groupStart[group];
}

bool registerGroup(Interp& ip, int group, const Object& d) {
  const auto rows = ip.operators->rows;
  for (int i = groupStart(ip, group); !rows[i].name.empty(); ++i) {
    const OperatorRow& row = rows[i];
    int name = internStatic(ip, row.name);
    if (name < 0) return false;
    Object o{row.header, 0, row.value};
    if (o.type() == kOperatorType) {
      o.length = uint16_t(i);
      o.value = operatorIdentity(ip, uint16_t(i));
    }
    if (!dictPut(ip, d, makeName(uint16_t(name), false), o, true)) return false;
  }
  // Registration may mark caches for dictionaries that are not on the stack.
  generationStep(ip);
  return true;
}

uint32_t operatorIdentity(const Interp& ip, uint16_t index) {
  const auto& identity = ip.operators->identity;
  // An index past the table is its own identity.
  return index < identity.size() ? identity[index] : index;
}

Handler operatorHandler(const Interp& ip, const Object& op) {
  const auto rows = ip.operators->rows;
  return op.length < rows.size() ? rows[op.length].handler : nullptr;
}

}  // namespace core
