// The scanner. Characters come from a string object (advanced in place) or a
// file's stream; a character read too far is put back. Numbers are told from
// names by a small automaton over character classes.
#include "core/scanner.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/dict.h"
#include "core/files.h"
#include "core/names.h"
#include "core/ops.h"

namespace core {

namespace {

constexpr int kMaxProcDepth = 49;
constexpr int kMaxParenNesting = 225;
constexpr size_t kMaxStringLength = 65534;
constexpr size_t kTokenBuffer = 255;     // characters kept of a name or number
constexpr size_t kMaxProcElements = 65535;

enum CharClass : uint8_t { kWhite = 1, kEol = 2, kDelimiter = 4 };

constexpr auto kClasses = [] {
  std::array<uint8_t, 256> t{};
  for (int c : {0, 9, 10, 12, 13, 32}) t[c] |= kWhite;
  for (int c : {10, 13}) t[c] |= kEol;
  for (char c : std::string_view("%()/<>[\\]{}")) t[uint8_t(c)] |= kDelimiter;
  return t;
}();

bool isWhite(int c) { return c >= 0 && (kClasses[c] & kWhite); }
bool isDelimiter(int c) { return c >= 0 && (kClasses[c] & kDelimiter); }
int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
int radixDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

struct Reader {
  Interp& ip;
  Object& src;
  bool isFile;

  int get() {
    if (isFile) return readFileByte(ip, src);
    if (src.length == 0) return -1;
    int c = ip.mem.bytes(src.value, 1)[0];
    ++src.value;
    --src.length;
    return c;
  }
  void unget(int c) {
    if (c < 0) return;
    if (isFile) {
      unreadFileByte(ip, src, c);
    } else {
      --src.value;
      ++src.length;
    }
  }
};

class Scanner {
 public:
  // Tokens are new objects: they carry the current save level, so restore
  // refuses while one made after the save is still on a stack.
  Scanner(Interp& ip, Object& src) : ip_(ip), in_{ip, src, src.type() == kFileType}, level_(ip.saveLevel) {}

  bool token(Object& result);

 private:
  bool fail(Error e) {
    ip_.raise(e);
    ip_.procDepth = 0;
    return false;
  }
  bool makeString(const std::string& s, Object& result);
  bool string(Object& result);
  bool hexString(Object& result);
  bool literalName(Object& result);
  bool procedure(Object& result);
  bool numberOrName(int first, Object& result);
  bool nameObject(const std::string& text, bool exec, Object& result);

  Interp& ip_;
  Reader in_;
  unsigned level_;
};

bool Scanner::token(Object& result) {
  for (;;) {
    int c = in_.get();
    while (isWhite(c)) c = in_.get();
    if (c < 0) {
      ip_.procDepth = 0;
      result = makeEof();
      return true;
    }
    switch (c) {
      case '%':
        do c = in_.get(); while (c >= 0 && c != '\n' && c != '\r' && c != '\f');
        continue;
      case '(': return string(result);
      case '<':
      case '>': {
        // "<<" and ">>" of Level 2 documents: executable names, when the
        // root allows them (executed, they are undefined).
        int next = in_.get();
        if (next == c && ip_.scanDictBrackets) return nameObject(std::string(2, char(c)), true, result);
        in_.unget(next);
        if (c == '<') return hexString(result);
        return fail(Error::syntaxerror);
      }
      case ')': return fail(Error::syntaxerror);
      case '/': return literalName(result);
      case '[': case ']': return nameObject(std::string(1, char(c)), true, result);
      case '{': return procedure(result);
      case '}':
        if (ip_.procDepth == 0) return fail(Error::syntaxerror);
        --ip_.procDepth;
        result = makeMark(level_);
        return true;
      default: return numberOrName(c, result);
    }
  }
}

bool Scanner::makeString(const std::string& s, Object& result) {
  Addr a = 0;
  if (!s.empty()) {
    a = ip_.mem.allocInternal(uint32_t(s.size()));
    if (!a) return fail(Error::VMerror);
    std::memcpy(ip_.mem.bytes(a, uint32_t(s.size())), s.data(), s.size());
  }
  result = core::makeString(a, uint16_t(s.size()), level_);
  return true;
}

bool Scanner::string(Object& result) {
  std::string s;
  // A longer string is read to its end (the scanner stays in step with
  // the text) and refused: cut short, it would be other data.
  bool tooLong = false;
  auto store = [&](int c) {
    if (s.size() < kMaxStringLength) s += char(c);
    else tooLong = true;
  };
  int nesting = 1;
  for (;;) {
    int c = in_.get();
    if (c < 0) return fail(Error::syntaxerror);
    if (c == '(') {
      if (++nesting > kMaxParenNesting) return fail(Error::syntaxerror);
      store(c);
    } else if (c == ')') {
      if (--nesting == 0) break;
      store(c);
    } else if (c == '\r') {
      store('\n');
      int n = in_.get();
      if (n != '\n') in_.unget(n);
    } else if (c == '\\' && in_.isFile) {
      c = in_.get();
      if (c < 0) return fail(Error::syntaxerror);
      switch (c) {
        case 'n': store('\n'); break;
        case 'r': store('\r'); break;
        case 't': store('\t'); break;
        case 'b': store('\b'); break;
        case 'f': store('\f'); break;
        case '\n':
        case '\r': {
          // A line continuation. The character after it is taken as it
          // is, except that a backslash or `)` keeps its meaning: written
          // text breaks lines anywhere, also just before `\(` or the end.
          int n = in_.get();
          if (c == '\r' && n == '\n') n = in_.get();
          if (n < 0) return fail(Error::syntaxerror);
          if (n == '\\' || n == ')') in_.unget(n); else store(n);
          break;
        }
        default:
          if (c >= '0' && c <= '7') {
            int v = c - '0';
            for (int i = 0; i < 2; ++i) {
              int d = in_.get();
              if (d < '0' || d > '7') {
                in_.unget(d);
                break;
              }
              v = v * 8 + d - '0';
            }
            store(v & 255);
          } else {
            store(c);  // \\, \(, \) and any other character stand for themselves
          }
      }
    } else {
      store(c);
    }
  }
  if (tooLong) return fail(Error::limitcheck);
  return makeString(s, result);
}

bool Scanner::hexString(Object& result) {
  std::string s;
  bool tooLong = false;  // as for ( ): read to the end, then refused
  int high = -1;
  for (;;) {
    int c = in_.get();
    if (c == '>') break;
    if (isWhite(c)) continue;
    int v = hexValue(c);
    if (v < 0) return fail(Error::syntaxerror);
    if (high < 0) {
      high = v;
    } else {
      if (s.size() >= kMaxStringLength) tooLong = true;
      else s += char(high << 4 | v);
      high = -1;
    }
  }
  if (high >= 0 && s.size() >= kMaxStringLength) tooLong = true;
  else if (high >= 0) s += char(high << 4);
  if (tooLong) return fail(Error::limitcheck);
  return makeString(s, result);
}

bool Scanner::nameObject(const std::string& text, bool exec, Object& result) {
  if (text.size() > kMaxNameLength) return fail(Error::limitcheck);
  int n = intern(ip_, text);
  if (n < 0) {
    ip_.procDepth = 0;
    return false;
  }
  result = makeName(uint16_t(n), exec, level_);
  return true;
}

bool Scanner::literalName(Object& result) {
  int c = in_.get();
  bool immediate = false;
  if (c == '/') {
    immediate = true;
    c = in_.get();
  }
  std::string text;
  size_t length = 0;
  while (c >= 0 && !isWhite(c)) {
    if (isDelimiter(c)) {
      in_.unget(c);
      break;
    }
    if (text.size() < kTokenBuffer) text += char(c);
    ++length;
    c = in_.get();
  }
  if (length > kMaxNameLength) return fail(Error::limitcheck);
  if (!nameObject(text, false, result)) return false;
  if (immediate) {
    Found f = stackLookup(ip_, result);
    if (!f) {
      // As for an executed name, the name goes on the operand stack so that
      // the error report can name it.
      ip_.push(result);
      return fail(Error::undefined);
    }
    result = f.value;
  }
  return true;
}

bool Scanner::procedure(Object& result) {
  if (ip_.procDepth >= kMaxProcDepth) return fail(Error::syntaxerror);
  ++ip_.procDepth;
  const int depth = ip_.procDepth;
  std::vector<Object> elements;
  for (;;) {
    Object e;
    if (!token(e)) return false;
    if (e.type() == kEofType) return fail(Error::syntaxerror);
    // The mark of the matching brace ends the procedure.
    if (e.type() == kMarkType && ip_.procDepth == depth - 1) break;
    if (elements.size() >= kMaxProcElements) return fail(Error::limitcheck);
    e.setLevel(level_);
    elements.push_back(e);
  }
  uint32_t n = uint32_t(elements.size());
  Addr a = 0;
  if (n) {
    a = ip_.mem.allocInternal(8 * n);
    if (!a) return fail(Error::VMerror);
    std::memcpy(ip_.mem.bytes(a, 8 * n), elements.data(), 8 * n);
  }
  result = makeArray(a, uint16_t(n), level_, true);
  return true;
}

// Number automaton states.
enum : uint8_t { S_START, S_SIGN, S_DIGITS, S_POINT, S_NAME, S_SDIGITS, S_FRACTION, S_EXP, S_EXPDIGITS,
                 S_RADIX, S_BADRADIX, S_RADIXDIGITS, S_BADDIGIT };

bool Scanner::numberOrName(int first, Object& result) {
  std::string text(1, char(first));
  size_t length = 1;
  for (;;) {
    int c = in_.get();
    if (c < 0) break;
    if (isWhite(c)) {
      if (c == '\r') {
        int n = in_.get();
        if (n != '\n') in_.unget(n);
      }
      break;
    }
    if (isDelimiter(c)) {
      in_.unget(c);
      break;
    }
    if (text.size() < kTokenBuffer) text += char(c);
    ++length;
  }

  uint8_t state = S_START;
  int base = 0;
  size_t radixAt = 0;
  for (size_t i = 0; i < text.size() && state != S_NAME; ++i) {
    char c = text[i];
    bool sign = c == '+' || c == '-', digit = c >= '0' && c <= '9', point = c == '.';
    bool exp = c == 'e' || c == 'E', radix = c == '#';
    switch (state) {
      case S_START: state = sign ? S_SIGN : digit ? S_DIGITS : point ? S_POINT : S_NAME; break;
      case S_SIGN: state = digit ? S_SDIGITS : point ? S_POINT : S_NAME; break;
      case S_DIGITS:
        if (digit) break;
        if (point) state = S_FRACTION;
        else if (exp) state = S_EXP;
        else if (radix) {
          int b = i <= 2 ? std::atoi(text.substr(0, i).c_str()) : 0;
          state = (b >= 2 && b <= 36) ? S_RADIX : S_BADRADIX;
          base = b;
          radixAt = i;
        } else state = S_NAME;
        break;
      case S_POINT: state = digit ? S_FRACTION : S_NAME; break;
      case S_SDIGITS: state = digit ? S_SDIGITS : point ? S_FRACTION : exp ? S_EXP : S_NAME; break;
      case S_FRACTION: state = digit ? S_FRACTION : exp ? S_EXP : S_NAME; break;
      case S_EXP: state = (sign || digit) ? S_EXPDIGITS : S_NAME; break;
      case S_EXPDIGITS: state = digit ? S_EXPDIGITS : S_NAME; break;
      case S_RADIX:
      case S_RADIXDIGITS: {
        int v = radixDigit(uint8_t(c));
        state = v < 0 ? S_NAME : v < base ? S_RADIXDIGITS : S_BADDIGIT;
        break;
      }
      default: state = S_NAME; break;
    }
  }

  auto general = [&](std::string_view t) {
    errno = 0;
    double d = std::strtod(std::string(t).c_str(), nullptr);
    bool underflow = errno == ERANGE && std::fabs(d) < 1.0;
    if (underflow) d = 0;
    if (std::fabs(d) >= 1e38 || std::isinf(d) || std::isnan(d)) {
      result = Object{makeHeader(kRealType, false, level_), 0, kInfinityBits};
    } else {
      result = makeReal(float(d), level_);
    }
  };

  switch (state) {
    case S_DIGITS:
    case S_SDIGITS: {
      bool negative = text[0] == '-';
      size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
      uint64_t v = 0;
      bool big = false;
      for (size_t i = start; i < text.size(); ++i) {
        v = v * 10 + uint64_t(text[i] - '0');
        if (v >= (1ull << 31)) { big = true; break; }
      }
      if (big) {
        general(text);
      } else {
        result = makeInt(negative ? -int32_t(v) : int32_t(v), level_);
      }
      return true;
    }
    case S_RADIXDIGITS: {
      uint64_t v = 0;
      for (size_t i = radixAt + 1; i < text.size() && v < 4294967295ull; ++i)
        v = v * uint64_t(base) + uint64_t(radixDigit(uint8_t(text[i])));
      if (v >= 4294967295ull) break;  // too large: a name
      result = makeInt(int32_t(uint32_t(v)), level_);
      return true;
    }
    case S_FRACTION: {
      size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
      size_t point = text.find('.');
      if (point - start <= 9 && text.size() - start <= 10) {
        uint64_t v = 0;
        for (size_t i = start; i < text.size(); ++i)
          if (text[i] != '.') v = v * 10 + uint64_t(text[i] - '0');
        double d = double(v) / std::pow(10.0, double(text.size() - point - 1));
        result = makeReal(float(text[0] == '-' ? -d : d), level_);
      } else {
        general(text);
      }
      return true;
    }
    case S_EXPDIGITS:
      general(text);
      return true;
    default:
      break;
  }
  if (length > kMaxNameLength) return fail(Error::limitcheck);
  return nameObject(text, true, result);
}

}  // namespace

bool scanToken(Interp& ip, Object& source, Object& result) {
  Scanner s(ip, source);
  return s.token(result);
}

int op_token(Interp& ip, int) {
  Object src = ip.ostack.top();
  if (!src.readable()) return ip.raise(Error::invalidaccess), 0;
  if (src.type() == kFileType && !ip.streams.isOpen(src)) {
    ip.ostack.top() = ip.boolObj(false);
    return 0;
  }
  Object rest = src, tok;
  if (!scanToken(ip, rest, tok)) {
    if (ip.error != Error::syntaxerror) return 0;
    ip.error = Error::none;
    if (src.type() == kFileType) closeSourceFile(ip, src);
    ip.ostack.top() = ip.boolObj(false);
    return 0;
  }
  if (tok.type() == kEofType) {
    if (src.type() == kFileType) closeSourceFile(ip, src);
    ip.ostack.top() = ip.boolObj(false);
    return 0;
  }
  int results = src.type() == kStringType ? 3 : 2;
  if (ip.ostack.room() < results - 1) return ip.raise(Error::stackoverflow), 0;
  ip.ostack.pop();
  if (src.type() == kStringType) {
    if (rest.length == 0) rest.value = 0;
    ip.ostack.push(rest);
  }
  ip.ostack.push(tok);
  ip.ostack.push(ip.boolObj(true));
  return 0;
}

int op_setpacking(Interp& ip, int) {
  ip.packing = false;  // procedures are always built as ordinary arrays
  ip.ostack.pop();
  return 0;
}

int op_currentpacking(Interp& ip, int) {
  ip.push(ip.boolObj(ip.packing));
  return 0;
}

}  // namespace core
