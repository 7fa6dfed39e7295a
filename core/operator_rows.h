// Helpers for writing rows of the operator table. The table itself is
// assembled above every subsystem that contributes rows (see registry.h);
// the row files (*.inc) of each subsystem use these helpers.
#pragma once

#include "core/operator_table.h"

namespace core::rows {

constexpr OperatorRow op(std::string_view name, Handler h, std::string_view s = {}, bool bindable = true) {
  return {name, kOperatorHeader, 0, h, sig(s), bindable, fastSignature(sig(s))};
}
constexpr OperatorRow value(std::string_view name, uint16_t header, uint32_t v = 0) {
  return {name, header, v, nullptr, {}, false};
}
constexpr OperatorRow end() { return {}; }
constexpr uint16_t kNullHeader = makeHeader(kNullType);
constexpr uint16_t kBoolHeader = makeHeader(kBoolType);
constexpr uint16_t kIntHeader = makeHeader(kIntType);

}  // namespace core::rows
