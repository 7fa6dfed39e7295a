// Type conversions: numbers from numbers and text, names from strings, text
// of objects and of numbers in a radix, and the type name of an object.
#include <cstring>
#include <string>

#include "core/names.h"
#include "core/ops.h"
#include "core/scanner.h"
#include "core/textform.h"

namespace core {

namespace {

// The number an operand of cvi or cvr stands for: the operand itself, or
// the first token of a string. False with an error raised otherwise.
bool numberOperand(Interp& ip, Object& number) {
  Object o = ip.ostack.top();
  if (o.type() != kStringType) {
    number = o;
    return true;
  }
  if (!o.readable()) return ip.raise(Error::invalidaccess), false;
  Object source = o;
  if (!scanToken(ip, source, number)) return false;
  if (!number.isNumber()) return ip.raise(Error::typecheck), false;
  return true;
}

// Copies text into the start of the string operand on top and replaces the
// operator's operands by the substring it fills.
int fillString(Interp& ip, const std::string& text, int operands) {
  Object s = ip.ostack.top();
  if (text.size() > s.length) return ip.raise(Error::rangecheck), 0;
  if (!text.empty()) std::memcpy(ip.mem.bytes(s.value, uint32_t(text.size())), text.data(), text.size());
  // A substring is no new object: it keeps the string's level, so that a
  // restore does not take it for one made after the save.
  s.length = uint16_t(text.size());
  if (s.length == 0) s.value = 0;
  ip.ostack.pop(operands - 1);
  ip.ostack.top() = s;
  return 0;
}

std::string inRadix(uint32_t v, unsigned radix) {
  std::string digits;
  do {
    unsigned d = v % radix;
    digits.insert(digits.begin(), char(d < 10 ? '0' + d : 'A' + d - 10));
    v /= radix;
  } while (v);
  return digits;
}

// A real truncated to an integer for cvrs: out-of-range values saturate.
int32_t saturatingTruncate(const Object& o) {
  if (o.isInfinity()) return INT32_MAX;
  float f = o.real();
  if (f != f) return 0;  // NaN
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f < -2147483648.0f) return INT32_MIN;
  return int32_t(f);
}

}  // namespace

int op_cvi(Interp& ip, int) {
  Object n;
  if (!numberOperand(ip, n)) return 0;
  int32_t v;
  if (n.type() == kIntType) {
    v = n.integer();
  } else {
    uint32_t magnitude = n.value & 0x7FFFFFFFu;
    if (magnitude > 0x4F000000u) return ip.raise(Error::rangecheck), 0;
    v = magnitude == 0x4F000000u ? INT32_MIN : int32_t(n.real());  // 2^31 wraps to the minimum
  }
  ip.ostack.top() = ip.intObj(v);
  return 0;
}

int op_cvr(Interp& ip, int) {
  Object n;
  if (!numberOperand(ip, n)) return 0;
  if (n.type() == kIntType) {
    ip.ostack.top() = ip.realObj(float(n.integer()));
  } else {
    n.setLevel(ip.saveLevel);
    n.setExec(false);
    ip.ostack.top() = n;
  }
  return 0;
}

int op_cvn(Interp& ip, int) {
  const Object s = ip.ostack.top();
  if (!s.readable()) return ip.raise(Error::invalidaccess), 0;
  if (s.length > kMaxNameLength) return ip.raise(Error::rangecheck), 0;
  std::string text(ip.mem.text(s.value, s.length));
  int index = intern(ip, text);
  if (index < 0) return 0;
  ip.ostack.top() = makeName(uint16_t(index), s.execBit(), ip.saveLevel);
  return 0;
}

int op_cvs(Interp& ip, int) {
  if (!ip.ostack.top().writable()) return ip.raise(Error::invalidaccess), 0;
  std::string text = simpleText(ip, ip.ostack.top(1));
  if (ip.failed()) return 0;
  return fillString(ip, text, 2);
}

int op_cvrs(Interp& ip, int) {
  if (!ip.ostack.top().writable()) return ip.raise(Error::invalidaccess), 0;
  int32_t radix = ip.ostack.top(1).integer();
  if (radix < 2 || radix > 36) return ip.raise(Error::rangecheck), 0;
  const Object n = ip.ostack.top(2);
  std::string text;
  if (radix == 10) {
    text = simpleText(ip, n);
  } else {
    int32_t v = n.type() == kIntType ? n.integer() : saturatingTruncate(n);
    text = inRadix(uint32_t(v), unsigned(radix));
  }
  return fillString(ip, text, 3);
}

int op_type(Interp& ip, int) {
  static constexpr std::string_view kTypeNames[16] = {
      "eoftype",  "arraytype", "booleantype",  "dicttype", "filetype", "fonttype",   "integertype",     "marktype",
      "nametype", "nulltype",  "operatortype", "realtype", "savetype", "stringtype", "packedarraytype", "",
  };
  std::string_view name = kTypeNames[ip.ostack.top().type()];
  if (name.empty()) return ip.raise(Error::typecheck), 0;
  Object n = nameObject(ip, name, true);
  if (ip.failed()) return 0;
  ip.ostack.top() = n;
  return 0;
}

}  // namespace core
