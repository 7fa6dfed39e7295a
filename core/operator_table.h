// The operator table: one static table of rows {name, header, value,
// handler, operand signature}, in groups that fill the standard
// dictionaries. A row's position is its operator index, which operator
// objects carry in their length field. The rows are assembled above every
// subsystem that contributes them (job/operator_rows.cpp) and handed to each
// interpreter when it is made, so the core links without those subsystems.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/interp.h"

namespace core {

// A handler gets the operand count of the matched signature form and
// returns 0 to go on, or -1..-4 to end the engine invocation with result
// 1, 0, 2 or 3.
using Handler = int (*)(Interp& ip, int count);

// Operand signatures, written top of stack first, forms separated by '|':
//   R array  b boolean  d dict  f file  F fontid  i integer  m mark  N name
//   z null   o operator r real  v save  s string  P packed array
//   * any    n number   A array or packed   x any but null
//   p array, packed array, string or executable name
// The table is constexpr, so they are turned at compile time into the byte form the engine walks:
// per form a count byte n and n type codes.
struct Signature {
  std::array<uint8_t, 40> bytes{};
  uint8_t size = 0;
};

constexpr uint8_t signatureCode(char c) {
  switch (c) {
    // clang-format off
    case 'R': return 1;  case 'b': return 2;  case 'd': return 3;   case 'f': return 4;
    case 'F': return 5;  case 'i': return 6;  case 'm': return 7;   case 'N': return 8;
    case 'z': return 9;  case 'o': return 10; case 'r': return 11;  case 'v': return 12;
    case 's': return 13; case 'P': return 14; case '*': return 100; case 'n': return 101;
    case 'A': return 102; case 'x': return 103; case 'p': return 104;
    // clang-format on
    default: throw "unknown signature letter";
  }
}

constexpr Signature sig(std::string_view text) {
  Signature s;
  size_t countAt = 0;
  uint8_t n = 0;
  if (text.empty()) return s;
  s.size = 1;
  for (char c : text) {
    if (c == '|') {
      s.bytes[countAt] = n;
      countAt = s.size++;
      n = 0;
      continue;
    }
    s.bytes[s.size++] = signatureCode(c);
    ++n;
  }
  s.bytes[countAt] = n;
  return s;
}

// The same signature as type sets, checked with one shift per operand: per
// form its operand count and, top first, the set of accepted types (bit t
// for type t); code 104 also accepts a name, when it is executable (the
// execNameOnly bit of its operand). Every row of the table fits (checked
// where the table is made).
struct FastSignature {
  static constexpr int kMaxForms = 6, kMaxOperands = 12;
  bool fits = true;
  uint8_t forms = 0;
  uint8_t count[kMaxForms]{};
  uint16_t execNameOnly[kMaxForms]{};
  uint16_t accepted[kMaxForms][kMaxOperands]{};
};

constexpr uint16_t acceptedTypes(uint8_t code) {
  switch (code) {
    case 100: return 0xFFFF;
    case 101: return uint16_t(1u << kIntType | 1u << kRealType);
    case 102: return uint16_t(1u << kArrayType | 1u << kPackedType);
    case 103: return uint16_t(0xFFFF & ~(1u << kNullType));
    case 104: return uint16_t(1u << kArrayType | 1u << kPackedType | 1u << kStringType | 1u << kNameType);
    default: return uint16_t(1u << code);
  }
}

constexpr FastSignature fastSignature(const Signature& s) {
  FastSignature f;
  for (int pos = 0; pos < s.size;) {
    int n = s.bytes[pos];
    if (f.forms >= FastSignature::kMaxForms || n > FastSignature::kMaxOperands) return {false};
    for (int i = 0; i < n; ++i) {
      uint8_t code = s.bytes[pos + 1 + i];
      f.accepted[f.forms][i] = acceptedTypes(code);
      if (code == 104) f.execNameOnly[f.forms] |= uint16_t(1u << i);
    }
    f.count[f.forms++] = uint8_t(n);
    pos += n + 1;
  }
  return f;
}

inline constexpr uint16_t kOperatorHeader = makeHeader(kOperatorType, true);

struct OperatorRow {
  std::string_view name;  // empty: ends a group
  uint16_t header = 0;    // object to enter; operators are type 10, executable
  uint32_t value = 0;     // non-operators: the value field (1 for true)
  Handler handler = nullptr;
  Signature signature{};
  bool bindable = true;  // bind may put the operator in place of its name
  FastSignature fast{};  // the signature as type sets
};

// Group numbers, in table order.
// clang-format off
enum OperatorGroup {
  kSystemdictGroup, kStatusdictGroup, kUserdictGroup, kErrordictGroup, kServerdictGroup,
  kPagedictGroup, kIdleTimeDictGroup, kExecdictGroup, kErrorDollarGroup, kInternalDictGroup,
  kLevel2Group,           // entered into systemdict only at language level 2
  kLevel2ErrordictGroup,  // entered into errordict only at language level 2
  kGroupCount
};
// clang-format on

// The rows with what the interpreter derives from them once.
class OperatorTable {
 public:
  explicit OperatorTable(std::span<const OperatorRow> rows);

  std::span<const OperatorRow> rows;
  std::array<int, kGroupCount + 1> groupStart{};  // first row of each group; one past the last
  std::vector<uint16_t> identity;                 // per row: the first row with the same handler
};

// First row index of each group, and its named rows.
int groupStart(const Interp& ip, int group);
int groupSize(const Interp& ip, int group);

// Enters a group's rows into d (make-visible puts, level 0).
bool registerGroup(Interp& ip, int group, const Object& d);

Handler operatorHandler(const Interp& ip, const Object& op);
// The value field of an operator object: the first row with the same handler.
uint32_t operatorIdentity(const Interp& ip, uint16_t index);

}  // namespace core
