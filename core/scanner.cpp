// The scanner. Characters come from a string object (advanced in place) or a
// file's stream; a character read too far is put back. Numbers are told from
// names by a small automaton over character classes.
#include "core/scanner.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/dict.h"
#include "core/files.h"
#include "core/names.h"
#include "core/ops.h"

namespace core {

namespace {

// procedure() refuses a new brace once 49 are open, and binary sequences allow arrays nested up to
// 49 deep.
constexpr int kMaxProcDepth = 49;
constexpr int kMaxParenNesting = 225;
constexpr size_t kMaxStringLength = 65534;
// Longer names and numbers keep only their first 255 characters, but their full length is counted
// separately for the limitcheck.
constexpr size_t kTokenBuffer = 255;  // characters kept of a name or number
constexpr size_t kMaxProcElements = 65535;

enum CharClass : uint8_t { kWhite = 1, kEol = 2, kDelimiter = 4 };

constexpr auto kClasses = [] {
  std::array<uint8_t, 256> t{};
  // NUL, tab, LF, FF, CR and space are white space; LF and CR are also marked as line ends.
  for (int c : {0, 9, 10, 12, 13, 32}) t[c] |= kWhite;
  for (int c : {10, 13}) t[c] |= kEol;
  for (char c : std::string_view("%()/<>[\\]{}")) t[uint8_t(c)] |= kDelimiter;
  return t;
}();

// Negative values (end of input) are neither white space nor delimiters, and the test also keeps
// the table index in range.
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

// The reader works through a reference to the caller's source object, so for a string the object
// itself ends as the unread remainder.
struct Reader {
  Interp& ip;
  Object& src;
  bool isFile;

  int get() {
    if (isFile) return readFileByte(ip, src);
    // An exhausted string reads as -1, just as a file does at its end.
    if (src.length == 0) return -1;
    int c = ip.mem.bytes(src.value, 1)[0];
    ++src.value;
    --src.length;
    return c;
  }
  void unget(int c) {
    // Putting back the end of input does nothing, so callers may unget whatever get returned.
    if (c < 0) return;
    if (isFile) {
      unreadFileByte(ip, src, c);
    } else {
      // For a string, stepping back one byte only undoes the byte just read.
      --src.value;
      ++src.length;
    }
  }
};

class Scanner {
 public:
  // Tokens are new objects: they carry the current save level, so restore
  // refuses while one made after the save is still on a stack.
  Scanner(Interp& ip, Object& src) : ip_(ip), in_{ip, src, src.type() == kFileType}, level_(ip.allocLevel()) {}

  bool token(Object& result);

 private:
  // procDepth goes back to 0 so that a scan after the error starts outside any procedure.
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
  bool binaryToken(int c, Object& result);
  bool binarySequence(int c, Object& result);
  bool readBytes(std::string& out, size_t n);

  Interp& ip_;
  Reader in_;
  unsigned level_;
};

bool Scanner::token(Object& result) {
  for (;;) {
    int c = in_.get();
    while (isWhite(c)) c = in_.get();
    // End of input returns an end-of-file object and success, and resets the procedure depth.
    if (c < 0) {
      ip_.procDepth = 0;
      result = makeEof();
      return true;
    }
    switch (c) {
      case '%':
        // A comment runs to LF, CR or FF; that character is consumed too, and the loop scans
        // again.
        do c = in_.get();
        while (c >= 0 && c != '\n' && c != '\r' && c != '\f');
        continue;
      case '(': return string(result);
      case '<':
      case '>': {
        // "<<" and ">>" of Level 2 documents: executable names, when the
        // root allows them (executed, they are undefined).
        int next = in_.get();
        if (next == c && ip_.scanDictBrackets) return nameObject(std::string(2, char(c)), true, result);
        // With a single bracket, or with "<<" the root does not allow, the next character goes
        // back to the input. A < then opens a hex string, and a lone > is an error.
        in_.unget(next);
        if (c == '<') return hexString(result);
        return fail(Error::syntaxerror);
      }
      case ')': return fail(Error::syntaxerror);
      case '/': return literalName(result);
      case '[':
      case ']': return nameObject(std::string(1, char(c)), true, result);
      case '{': return procedure(result);
      // A closing brace comes back as a mark at the current level. procedure() takes it as its end
      // because procDepth has dropped below its own depth.
      case '}':
        if (ip_.procDepth == 0) return fail(Error::syntaxerror);
        --ip_.procDepth;
        result = makeMark(level_);
        return true;
      default:
        // Bytes 128 to 149 start binary tokens only at language level 2; otherwise they begin a
        // name.
        if (c >= 128 && c <= 149 && ip_.languageLevel >= 2) return binaryToken(c, result);
        return numberOrName(c, result);
    }
  }
}

// Binary tokens (level 2): numbers, strings and booleans in their binary
// forms, and binary object sequences. Names by system or user index are
// not kept by this interpreter: they are a syntaxerror.
bool Scanner::readBytes(std::string& out, size_t n) {
  out.clear();
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    int c = in_.get();
    // Input that ends before n bytes is a syntaxerror.
    if (c < 0) return fail(Error::syntaxerror);
    out += char(c);
  }
  return true;
}

namespace {

uint32_t loadWord(const uint8_t* p, int n, bool lowFirst) {
  uint32_t v = 0;
  // Example: the bytes 01 02 give 0x0201 when read low byte first, and 0x0102 otherwise.
  for (int i = 0; i < n; ++i) v |= uint32_t(p[i]) << (8 * (lowFirst ? i : n - 1 - i));
  return v;
}

// A number of homogeneous-array representation r at p (4 or 2 bytes).
int numberSize(int r) { return (r & 127) < 48 && (r & 127) >= 32 ? 2 : 4; }
bool decodeNumber(int r, const uint8_t* p, Object& out, unsigned level) {
  // Representations from 128 up are read low byte first. Scales below 32 are 32-bit fixed point
  // with that many fraction bits, 32 to 47 are the same in 16 bits, and 48 or 49 is an IEEE
  // single.
  const bool low = r >= 128;
  const int scale = r & 127;
  if (scale < 32) {
    const int32_t v = int32_t(loadWord(p, 4, low));
    // Example: representation 8 with the value 256 gives the real 256 × 2^-8 = 1.0, while scale 0
    // gives an integer.
    out = scale == 0 ? makeInt(v, level) : makeReal(float(std::ldexp(double(v), -scale)), level);
  } else if (scale < 48) {
    const int16_t v = int16_t(loadWord(p, 2, low));
    out = scale == 32 ? makeInt(v, level) : makeReal(float(std::ldexp(double(v), -(scale - 32))), level);
  } else if (scale == 48 || scale == 49) {
    // Scale 49 is read low byte first whatever the top bit says.
    out = makeReal(std::bit_cast<float>(loadWord(p, 4, scale == 49 ? true : low)), level);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool Scanner::binaryToken(int c, Object& result) {
  // Bytes 128 to 131 open a binary object sequence.
  if (c <= 131) return binarySequence(c, result);
  std::string b;
  auto bytes = [&](size_t n) { return readBytes(b, n); };
  auto u = [&](size_t at) { return reinterpret_cast<const uint8_t*>(b.data()) + at; };
  switch (c) {
    case 132:
    case 133:
      if (!bytes(4)) return false;
      // 132 is high byte first and 133 low byte first; 134 and 135 below work the same way for 16
      // bits, sign-extended.
      result = makeInt(int32_t(loadWord(u(0), 4, c == 133)), level_);
      return true;
    case 134:
    case 135:
      if (!bytes(2)) return false;
      result = makeInt(int16_t(loadWord(u(0), 2, c == 135)), level_);
      return true;
    case 136:
      if (!bytes(1)) return false;
      result = makeInt(int8_t(b[0]), level_);
      return true;
    case 137: {
      if (!bytes(1)) return false;
      const int r = uint8_t(b[0]);
      std::string n;
      if (!readBytes(n, size_t(numberSize(r)))) return false;
      if (!decodeNumber(r, reinterpret_cast<const uint8_t*>(n.data()), result, level_)) return fail(Error::syntaxerror);
      return true;
    }
    case 138:
    case 139:
    case 140:
      if (!bytes(4)) return false;
      // 138 is an IEEE single read high byte first; 139 and 140 are read low byte first.
      result = makeReal(std::bit_cast<float>(loadWord(u(0), 4, c != 138)), level_);
      return true;
    case 141:
      if (!bytes(1)) return false;
      // Only 0 and 1 are booleans.
      if (uint8_t(b[0]) > 1) return fail(Error::syntaxerror);
      result = makeBool(b[0] != 0, level_);
      return true;
    case 142:
    case 143:
    case 144: {
      size_t n = 0;
      if (c == 142) {
        if (!bytes(1)) return false;
        n = uint8_t(b[0]);
      } else {
        if (!bytes(2)) return false;
        // 143 gives the length high byte first, and 144 low byte first.
        n = loadWord(u(0), 2, c == 144);
      }
      std::string s;
      if (!readBytes(s, n)) return false;
      return makeString(s, result);
    }
    case 145:
    case 146:
    case 147:
    case 148:
      // The index byte is consumed before the error, so the input moves past the whole token.
      if (!bytes(1)) return false;
      return fail(Error::syntaxerror);
    case 149: {
      // Homogeneous number array: representation, 16-bit count, numbers.
      if (!bytes(3)) return false;
      const int r = uint8_t(b[0]);
      // The representation is checked here, so every decodeNumber call below succeeds and its
      // result is not tested.
      if ((r & 127) > 49) return fail(Error::syntaxerror);
      const size_t count = loadWord(u(1), 2, r >= 128), size = size_t(numberSize(r));
      // The count is read in the representation's byte order; an empty array allocates nothing and
      // has value 0.
      Addr a = count ? ip_.mem.allocInMode(uint32_t(8 * count)) : 0;
      if (count && !a) return fail(Error::VMerror);
      std::string n;
      for (size_t i = 0; i < count; ++i) {
        if (!readBytes(n, size)) return false;
        Object o;
        decodeNumber(r, reinterpret_cast<const uint8_t*>(n.data()), o, level_);
        ip_.mem.storeObject(a + Addr(8 * i), o);
      }
      result = makeArray(a, uint16_t(count), level_);
      return true;
    }
    default: return fail(Error::syntaxerror);
  }
}

// A binary object sequence: header, then the top-level objects and the
// arrays and strings they point at, offsets counted from the first object.
// Every length and offset is checked against the sequence, so one whose
// lengths lie ends in syntaxerror; arrays nest at most kMaxProcDepth deep.
bool Scanner::binarySequence(int c, Object& result) {
  // 128 and 130 are high byte first, 129 and 131 low byte first.
  const bool low = c == 129 || c == 131;
  std::string h;
  if (!readBytes(h, 3)) return false;
  // A non-zero first byte is the top-level object count, followed by a 2-byte total length. A zero
  // first byte means an 8-byte header with a 2-byte count and a 4-byte length.
  size_t top = uint8_t(h[0]), total = 0, headerSize = 4;
  if (top != 0) {
    total = loadWord(reinterpret_cast<const uint8_t*>(h.data()) + 1, 2, low);
  } else {
    std::string more;
    if (!readBytes(more, 5)) return false;
    h += more;
    const auto* p = reinterpret_cast<const uint8_t*>(h.data());
    top = loadWord(p + 1, 2, low);
    total = loadWord(p + 3, 4, low);
    headerSize = 8;
  }
  // The total includes the header. Example: 2 top objects and 5 bytes of string text under a
  // 4-byte header give a total of 25, which is a 21-byte body with objects at offsets 0 and 8 and
  // the text from offset 16.
  if (total < headerSize + 8 * top || total - headerSize > 65535u * 8u) return fail(Error::syntaxerror);
  std::string body;
  if (!readBytes(body, total - headerSize)) return false;
  const auto* base = reinterpret_cast<const uint8_t*>(body.data());
  const size_t size = body.size();
  // Objects are made breadth first from a work list, so no recursion
  // follows the job's offsets; a limit on objects made bounds the work.
  size_t budget = size / 8 + 1;
  // The top-level objects are allocated first, in the current VM mode, and nothing is allocated
  // for an empty sequence. The budget above is the number of 8-byte objects the body can hold,
  // plus one.
  Addr topArray = top ? ip_.mem.allocInMode(uint32_t(8 * top)) : 0;
  if (top && !topArray) return fail(Error::VMerror);
  struct Pending {
    size_t offset, count;
    Addr to;
    int depth;
  };
  std::vector<Pending> work{{0, top, topArray, 0}};
  while (!work.empty()) {
    const Pending w = work.back();
    work.pop_back();
    if (w.depth > kMaxProcDepth) return fail(Error::limitcheck);
    // Each array's 8-byte objects must lie inside the body.
    if (w.offset > size || w.count > (size - w.offset) / 8) return fail(Error::syntaxerror);
    for (size_t i = 0; i < w.count; ++i) {
      if (budget-- == 0) return fail(Error::syntaxerror);
      const uint8_t* o = base + w.offset + 8 * i;
      const int type = o[0] & 127;
      const bool exec = o[0] & 128;
      // Bytes 2 and 3 hold the length and bytes 4 to 7 the value, both in the sequence's byte
      // order.
      const uint32_t len = loadWord(o + 2, 2, low), value = loadWord(o + 4, 4, low);
      Object made;
      switch (type) {
        case 0: made = makeNull(level_); break;
        case 1: made = makeInt(int32_t(value), level_); break;
        case 2:
          // A length of 0 means an IEEE single; 1 to 31 give the fraction bits of a fixed-point
          // value, so value 3 with length 1 is 1.5.
          if (len == 0)
            made = makeReal(std::bit_cast<float>(value), level_);
          else if (len < 32)
            made = makeReal(float(std::ldexp(double(int32_t(value)), -int(len))), level_);
          else
            return fail(Error::syntaxerror);
          break;
        case 3:
        case 6:
        case 5: {
          // The text lies in the body at offset value. A string may be empty, but a name may not.
          if ((type != 5 && len == 0) || len == 0xFFFF) return fail(Error::syntaxerror);  // names by index
          if (len && (value > size || len > size - value)) return fail(Error::syntaxerror);
          const std::string text(reinterpret_cast<const char*>(base + value), len);
          if (type == 5) {
            if (!makeString(text, made)) return false;
          } else {
            if (!nameObject(text, exec, made)) return false;
            // The value found replaces the name and keeps its own executable bit, because the exec
            // flag is not applied to this type.
            if (type == 6) {  // immediately evaluated: its value now
              const Found f = stackLookup(ip_, made);
              if (!f) return fail(Error::syntaxerror);
              made = f.value;
            }
          }
          break;
        }
        case 4: made = makeBool(value != 0, level_); break;
        case 9: {
          if (value > size || len > (size - value) / 8) return fail(Error::syntaxerror);
          const Addr a = len ? ip_.mem.allocInMode(8 * len) : 0;
          if (len && !a) return fail(Error::VMerror);
          // This array's objects are filled in when its entry is taken from the work list, one
          // level deeper.
          work.push_back({size_t(value), len, a, w.depth + 1});
          made = makeArray(a, uint16_t(len), level_);
          break;
        }
        case 10: made = makeMark(level_); break;
        default: return fail(Error::syntaxerror);
      }
      if (exec && type != 6) made.setExec(true);
      ip_.mem.storeObject(w.to + Addr(8 * i), made);
    }
  }
  // The result is an executable array of the top-level objects. scanExecuteNow tells the caller
  // that a sequence was read, and scanToken clears it before each scan.
  result = makeArray(topArray, uint16_t(top), level_, true);
  ip_.scanExecuteNow = true;
  return true;
}

bool Scanner::makeString(const std::string& s, Object& result) {
  Addr a = 0;
  // An empty string allocates nothing and has value 0.
  if (!s.empty()) {
    a = ip_.mem.allocInMode(uint32_t(s.size()));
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
  const size_t maxLength = ip_.languageLevel >= 2 ? 65535 : kMaxStringLength;
  bool tooLong = false;
  auto store = [&](int c) {
    if (s.size() < maxLength)
      s += char(c);
    else
      tooLong = true;
  };
  int nesting = 1;
  for (;;) {
    int c = in_.get();
    if (c < 0) return fail(Error::syntaxerror);
    if (c == '(') {
      // Only unescaped parentheses change the nesting, and more than 225 levels is a syntaxerror.
      if (++nesting > kMaxParenNesting) return fail(Error::syntaxerror);
      store(c);
    } else if (c == ')') {
      if (--nesting == 0) break;
      store(c);
    } else if (c == '\r') {
      // CR and CR LF both become a single LF.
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
          if (n == '\\' || n == ')')
            in_.unget(n);
          else
            store(n);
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
            // Up to three octal digits are read and taken modulo 256: \101 gives 65 and \777 gives
            // 255.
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
    // End of input gives -1, which is not a hex digit, so an unclosed hex string is a syntaxerror.
    if (c == '>') break;
    if (isWhite(c)) continue;
    int v = hexValue(c);
    if (v < 0) return fail(Error::syntaxerror);
    if (high < 0) {
      high = v;
    } else {
      if (s.size() >= kMaxStringLength)
        tooLong = true;
      else
        s += char(high << 4 | v);
      high = -1;
    }
  }
  // An odd number of digits pads the last digit with 0: <ABC> gives the bytes AB and C0.
  if (high >= 0 && s.size() >= kMaxStringLength)
    tooLong = true;
  else if (high >= 0)
    s += char(high << 4);
  if (tooLong) return fail(Error::limitcheck);
  return makeString(s, result);
}

bool Scanner::nameObject(const std::string& text, bool exec, Object& result) {
  if (text.size() > kMaxNameLength) return fail(Error::limitcheck);
  int n = intern(ip_, text);
  // When intern fails, this returns false without raising an error here, and resets the procedure
  // depth as fail does.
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
  // Two slashes make an immediately evaluated name.
  if (c == '/') {
    immediate = true;
    c = in_.get();
  }
  std::string text;
  size_t length = 0;
  // A delimiter ends the name and is put back, while white space ends it and is consumed. A /
  // followed at once by a delimiter gives an empty name.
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
    // The name is replaced by the value it has in the dictionary stack now.
    result = f.value;
  }
  return true;
}

bool Scanner::procedure(Object& result) {
  if (ip_.procDepth >= kMaxProcDepth) return fail(Error::syntaxerror);
  ++ip_.procDepth;
  // Nested procedures come back from token as finished arrays, so the only mark seen here at depth
  // - 1 is this procedure's own closing brace.
  const int depth = ip_.procDepth;
  std::vector<Object> elements;
  for (;;) {
    Object e;
    if (!token(e)) return false;
    // End of input inside braces is a syntaxerror.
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
    a = ip_.mem.allocInMode(8 * n);
    if (!a) return fail(Error::VMerror);
    // Elements are copied as raw 8-byte objects.
    std::memcpy(ip_.mem.bytes(a, 8 * n), elements.data(), 8 * n);
  }
  // Procedures are executable arrays, allocated in the current VM mode.
  result = makeArray(a, uint16_t(n), level_, true);
  return true;
}

// Number automaton states.
// clang-format off
enum : uint8_t { S_START, S_SIGN, S_DIGITS, S_POINT, S_NAME, S_SDIGITS, S_FRACTION, S_EXP, S_EXPDIGITS,
                 S_RADIX, S_BADRADIX, S_RADIXDIGITS, S_BADDIGIT };
// clang-format on

bool Scanner::numberOrName(int first, Object& result) {
  std::string text(1, char(first));
  size_t length = 1;
  for (;;) {
    int c = in_.get();
    if (c < 0) break;
    if (isWhite(c)) {
      if (c == '\r') {
        // A CR LF after the token is consumed as one line end.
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
  // Classification runs over the kept characters only.
  for (size_t i = 0; i < text.size() && state != S_NAME; ++i) {
    char c = text[i];
    bool sign = c == '+' || c == '-', digit = c >= '0' && c <= '9', point = c == '.';
    bool exp = c == 'e' || c == 'E', radix = c == '#';
    switch (state) {
      case S_START: state = sign ? S_SIGN : digit ? S_DIGITS : point ? S_POINT : S_NAME; break;
      case S_SIGN: state = digit ? S_SDIGITS : point ? S_POINT : S_NAME; break;
      case S_DIGITS:
        if (digit) break;
        if (point)
          state = S_FRACTION;
        else if (exp)
          state = S_EXP;
        else if (radix) {
          // A radix needs a base of at most two digits, from 2 to 36: 16#FF gives 255, while 37#1
          // and 016#F are names.
          int b = i <= 2 ? std::atoi(text.substr(0, i).c_str()) : 0;
          state = (b >= 2 && b <= 36) ? S_RADIX : S_BADRADIX;
          base = b;
          radixAt = i;
        } else
          state = S_NAME;
        break;
      case S_POINT: state = digit ? S_FRACTION : S_NAME; break;
      case S_SDIGITS: state = digit ? S_SDIGITS : point ? S_FRACTION : exp ? S_EXP : S_NAME; break;
      case S_FRACTION: state = digit ? S_FRACTION : exp ? S_EXP : S_NAME; break;
      // An e must be followed by a sign or a digit, so 1e stays a name.
      case S_EXP: state = (sign || digit) ? S_EXPDIGITS : S_NAME; break;
      case S_EXPDIGITS: state = digit ? S_EXPDIGITS : S_NAME; break;
      case S_RADIX:
      case S_RADIXDIGITS: {
        int v = radixDigit(uint8_t(c));
        // A digit that is not below the base, as in 8#9, makes the token a name.
        state = v < 0 ? S_NAME : v < base ? S_RADIXDIGITS : S_BADDIGIT;
        break;
      }
      default: state = S_NAME; break;
    }
  }

  auto general = [&](std::string_view t) {
    errno = 0;
    double d = std::strtod(std::string(t).c_str(), nullptr);
    // Underflow becomes 0, and a magnitude of 1e38 or more, infinity or NaN becomes the real with
    // kInfinityBits.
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
        // Reaching 2^31 switches to a real, so 2147483648 and also -2147483648 scan as reals.
        if (v >= (1ull << 31)) {
          big = true;
          break;
        }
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
      // Accumulating stops at 2^32 - 1, and that value or more is left to become a name. Below it
      // the bits are taken as signed, so 16#FFFFFFFE gives -2.
      for (size_t i = radixAt + 1; i < text.size() && v < 4294967295ull; ++i)
        v = v * uint64_t(base) + uint64_t(radixDigit(uint8_t(text[i])));
      if (v >= 4294967295ull) break;  // too large: a name
      result = makeInt(int32_t(uint32_t(v)), level_);
      return true;
    }
    case S_FRACTION: {
      size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
      size_t point = text.find('.');
      // Short decimals are built from their digits: 3.25 gives 325 divided by 10^2. Longer ones go
      // through strtod.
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
    case S_EXPDIGITS: general(text); return true;
    default: break;
  }
  // A token that is not a number becomes a name, judged against its full length rather than the
  // 255 characters kept.
  if (length > kMaxNameLength) return fail(Error::limitcheck);
  return nameObject(text, true, result);
}

}  // namespace

bool scanToken(Interp& ip, Object& source, Object& result) {
  Scanner s(ip, source);
  // The flag is cleared first so that only a sequence read by this scan leaves it set.
  ip.scanExecuteNow = false;
  return s.token(result);
}

int op_token(Interp& ip, int) {
  Object src = ip.ostack.top();
  if (!src.readable()) return ip.raise(Error::invalidaccess), 0;
  if (src.type() == kFileType && !ip.streams.isOpen(src)) {
    ip.ostack.top() = ip.boolObj(false);
    return 0;
  }
  // The scan runs on a copy, which for a string ends as the unread remainder.
  Object rest = src, tok;
  const bool scanned = scanToken(ip, rest, tok);
  ip.scanExecuteNow = false;  // token returns a sequence as its array
  if (!scanned) {
    // Only a syntaxerror turns into a false result; any other error stays raised, with the operand
    // left in place.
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
  // One fewer free slot is needed than there are results, because the operand's slot is reused.
  if (ip.ostack.room() < results - 1) return ip.raise(Error::stackoverflow), 0;
  ip.ostack.pop();
  if (src.type() == kStringType) {
    // An empty remainder gets value 0, as other empty strings do.
    if (rest.length == 0) rest.value = 0;
    ip.ostack.push(rest);
  }
  ip.ostack.push(tok);
  ip.ostack.push(ip.boolObj(true));
  return 0;
}

int op_setpacking(Interp& ip, int) {
  ip.packing = false;  // procedures are always built as ordinary arrays
  // The boolean operand is discarded, so currentpacking reports false after any setpacking.
  ip.ostack.pop();
  return 0;
}

int op_currentpacking(Interp& ip, int) {
  ip.push(ip.boolObj(ip.packing));
  return 0;
}

}  // namespace core
