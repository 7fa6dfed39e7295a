/*
 * Formats objects as text for the printing operators and writes it through ip.write. realText
 * renders a float with six or seven significant digits. simpleText gives the plain text of an
 * object and serves the one-operand printers and stack. Printer writes the bracketed full form,
 * recursing into arrays and wrapping lines at 72 columns, for the full printer and pstack.
 */
#include "core/textform.h"

#include <cmath>
#include <cstdio>

#include "core/engine.h"
#include "core/names.h"
#include "core/operator_table.h"
#include "core/ops.h"
#include "core/packed.h"

namespace core {

// Scales the magnitude into [1e6, 1e7), counting the shift in e, so x is the decimal exponent of
// the first digit; the seventh digit rounds the first six. Example: 123.4567 gives digits 1234567
// and x = 2, which round to 123457 and print as "123.457"; 1e10 prints as "1e+10".
std::string realText(float f) {
  double d = f;
  // This test also catches -0, which prints as "0.0".
  if (d == 0) return "0.0";
  // Infinities and NaNs have no digits to scale to.
  if (std::isnan(d)) return "NaN.0";
  if (std::isinf(d)) return d > 0 ? "Infinity.0" : "-Infinity.0";
  bool negative = d < 0;
  d = std::fabs(d);
  int e = 0;
  // The guards bound each scaling loop at 400 steps.
  for (int guard = 0; d >= 1.0e7 && guard < 400; ++guard) d *= 0.1, ++e;
  for (int guard = 0; d < 1.0e6 && guard < 400; ++guard) d *= 10.0, --e;
  int x = e + 6;
  int64_t v = int64_t(d);
  char dg[7];
  for (int i = 6; i >= 0; --i, v /= 10) dg[i] = char(v % 10);
  // A carry out of the first digit (9999995) turns the digits into 1000000 and raises the exponent
  // by one.
  if (dg[6] >= 5) {
    dg[6] = 0;
    int i = 5;
    for (; i >= 0; --i) {
      if (++dg[i] < 10) break;
      dg[i] = 0;
    }
    if (i < 0) {
      dg[0] = 1;
      for (int j = 1; j < 7; ++j) dg[j] = 0;
      ++x;
    }
  }
  std::string s = negative ? "-" : "";
  // Drops trailing zeros after the point; keepOne leaves at least one digit after it, otherwise a
  // bare point is dropped too.
  auto trimZeros = [](std::string& t, bool keepOne) {
    size_t point = t.find('.');
    while (t.size() > point + (keepOne ? 2 : 1) && t.back() == '0') t.pop_back();
    if (!keepOne && t.back() == '.') t.pop_back();
  };
  // Exponents -4 to 5 print in plain notation. At x = 5 all seven digits show, so 123456.4 prints
  // as "123456.4"; below zero, -x-1 zeros follow "0.".
  if (x >= -4 && x <= 5) {
    int used = x == 5 ? 7 : 6;
    std::string t;
    if (x >= 0) {
      for (int i = 0; i <= x; ++i) t += char('0' + dg[i]);
      t += '.';
      for (int i = x + 1; i < used; ++i) t += char('0' + dg[i]);
      if (t.back() == '.') t += '0';
    } else {
      t = "0.";
      t.append(size_t(-x - 1), '0');
      for (int i = 0; i < used; ++i) t += char('0' + dg[i]);
    }
    trimZeros(t, true);
    return s + t;
  }
  // Other exponents print one digit, a point, up to five more digits, and a signed exponent of at
  // least two digits.
  std::string t(1, char('0' + dg[0]));
  t += '.';
  for (int i = 1; i < 6; ++i) t += char('0' + dg[i]);
  trimZeros(t, false);
  char exp[16];
  std::snprintf(exp, sizeof exp, "e%c%02d", x < 0 ? '-' : '+', x < 0 ? -x : x);
  return s + t + exp;
}

namespace {

std::string_view opName(const Interp& ip, const Object& o) {
  // Class 1 operators are named by controlName; others by their operator table row, or empty text
  // when the index is past the table.
  if (o.objClass() == 1) return controlName(o.length);
  const auto rows = ip.operators->rows;
  return o.length < rows.size() ? rows[o.length].name : "";
}

}  // namespace

std::string simpleText(Interp& ip, const Object& o) {
  switch (o.type()) {
    case kBoolType: return o.value ? "true" : "false";
    case kIntType: return std::to_string(o.integer());
    // The infinity bit pattern is matched before the value is converted.
    case kRealType: return o.value == kInfinityBits ? "Infinity.0" : realText(o.real());
    case kNameType: return std::string(nameText(ip, uint16_t(o.value)));
    case kOperatorType: return std::string(opName(ip, o));
    case kStringType:
      // An unreadable string raises invalidaccess and yields empty text; callers check
      // ip.failed().
      if (!o.readable()) {
        ip.raise(Error::invalidaccess);
        return {};
      }
      return std::string(ip.mem.text(o.value, o.length));
    default: return "--nostringval--";
  }
}

namespace {

struct Printer {
  Interp& ip;
  int column = 0;

  // Breaks the line before a piece that would pass column 72; the new line's column starts at that
  // piece's length. Pieces are written with no separator.
  void piece(std::string_view s) {
    if (column + int(s.size()) > 72) {
      ip.write("\n");
      column = int(s.size());
    } else {
      column += int(s.size());
    }
    ip.write(s);
  }

  bool print(const Object& o, int depth) {
    switch (o.type()) {
      case kArrayType:
      case kPackedType: {
        bool packed = o.type() == kPackedType;
        if (!o.readable()) {
          piece(packed ? "-packedarray-" : "-array-");
          return true;
        }
        // Nesting deeper than 100 raises limitcheck and stops the whole print, unwinding through
        // each level's false.
        if (depth >= 100) {
          ip.raise(Error::limitcheck);
          return false;
        }
        bool exec = o.execBit();
        piece(exec ? "{" : "[");
        Addr a = o.value;
        for (uint32_t i = 0; i < o.length; ++i) {
          Object e;
          // Packed elements have varying encoded sizes, reported by decodePacked; plain elements
          // take 8 bytes each.
          if (packed) {
            uint32_t size = 0;
            e = decodePacked(ip, a, o.level(), &size);
            a += size;
          } else {
            e = ip.mem.loadObject(a);
            a += 8;
          }
          if (!print(e, depth + 1)) return false;
        }
        piece(exec ? "}" : "]");
        return true;
      }
      case kBoolType: piece(o.value ? "true" : "false"); return true;
      case kDictType: piece("-dictionary-"); return true;
      case kFileType: piece("-filestream-"); return true;
      case kFontIdType: piece("-fontid-"); return true;
      case kIntType: piece(std::to_string(o.integer())); return true;
      case kMarkType: piece("-mark-"); return true;
      case kNameType: {
        // Executable names print bare, literal ones with a leading slash.
        std::string s = o.execBit() ? "" : "/";
        s += nameText(ip, uint16_t(o.value));
        piece(s);
        return true;
      }
      case kNullType: piece("-null-"); return true;
      case kOperatorType: piece("--" + std::string(opName(ip, o)) + "--"); return true;
      case kRealType: piece(simpleText(ip, o)); return true;
      case kSaveType: piece("-savelevel-"); return true;
      case kStringType: {
        if (!o.readable()) {
          piece("-string-");
          return true;
        }
        std::string text = "(";
        text += ip.mem.text(o.value, o.length);
        text += ')';
        piece(text);
        return true;
      }
      default: piece("%%[ Error: in typeprint ]%%"); return true;
    }
  }
};

}  // namespace

bool writePrinted(Interp& ip, const Object& o) {
  // Each call starts a new Printer, so every object starts at column 0.
  Printer p{ip};
  return p.print(o, 0);
}

int op_print_simple(Interp& ip, int) {
  // The operand stays on the stack when its text fails.
  std::string s = simpleText(ip, ip.ostack.top());
  if (ip.failed()) return 0;
  ip.ostack.pop();
  ip.write(s);
  ip.write("\n");
  return 0;
}

int op_print_nolf(Interp& ip, int) {
  std::string s = simpleText(ip, ip.ostack.top());
  if (ip.failed()) return 0;
  ip.ostack.pop();
  ip.write(s);
  return 0;
}

int op_print_full(Interp& ip, int) {
  // The operand is popped before printing, so a failure still consumes it; the newline follows
  // only a complete print.
  Object o = ip.ostack.top();
  ip.ostack.pop();
  if (writePrinted(ip, o)) ip.write("\n");
  return 0;
}

namespace {

int printStack(Interp& ip, bool printed) {
  // Prints nothing unless needOperandRoom(1) succeeds. Entries go top first, one per line, and
  // stay on the stack; the first failure stops the listing.
  if (!ip.needOperandRoom(1)) return 0;
  for (int i = 0; i < ip.ostack.depth; ++i) {
    const Object o = ip.ostack.top(i);
    if (printed) {
      if (!writePrinted(ip, o)) return 0;
    } else {
      std::string s = simpleText(ip, o);
      if (ip.failed()) return 0;
      ip.write(s);
    }
    ip.write("\n");
  }
  return 0;
}

}  // namespace

int op_stack(Interp& ip, int) { return printStack(ip, false); }
int op_pstack(Interp& ip, int) { return printStack(ip, true); }

}  // namespace core
