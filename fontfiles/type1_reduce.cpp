/*
 * Shrinks the CharStrings of a segmented Type 1 font to a limit, and raises the size given to its
 * font dictionary. split breaks the segmented form into typed segments (0x80, a type byte, a
 * four-byte little-endian length, then the body) up to the type-3 end marker, and join writes them
 * back with a fresh end marker. reduceType1Glyphs decrypts the first type-2 segment with crypt,
 * finds the CharStrings entries with parseEntries, keeps a chosen subset, rewrites the entry
 * count, re-encrypts the result and rejoins the file. makeRoomInFontDict edits only the first
 * segment, which must be clear text.
 */
#include "fontfiles/type1_reduce.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace platform {

namespace {

// The glyph names of the standard and ISO Latin-1 encodings.
// clang-format off
constexpr std::string_view kKeptFirst[] = {
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand",
    "quoteright", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero",
    "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less",
    "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash",
    "bracketright", "asciicircum", "underscore", "quoteleft", "a", "b", "c", "d", "e", "f", "g", "h", "i",
    "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar",
    "braceright", "asciitilde", "exclamdown", "cent", "sterling", "fraction", "yen", "florin", "section",
    "currency", "quotesingle", "quotedblleft", "guillemotleft", "guilsinglleft", "guilsinglright", "fi", "fl",
    "endash", "dagger", "daggerdbl", "periodcentered", "paragraph", "bullet", "quotesinglbase",
    "quotedblbase", "quotedblright", "guillemotright", "ellipsis", "perthousand", "questiondown", "grave",
    "acute", "circumflex", "tilde", "macron", "breve", "dotaccent", "dieresis", "ring", "cedilla",
    "hungarumlaut", "ogonek", "caron", "emdash", "AE", "ordfeminine", "Lslash", "Oslash", "OE",
    "ordmasculine", "ae", "dotlessi", "lslash", "oslash", "oe", "germandbls", "brokenbar", "copyright",
    "logicalnot", "registered", "degree", "plusminus", "twosuperior", "threesuperior", "mu", "onesuperior",
    "onequarter", "onehalf", "threequarters", "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis",
    "Aring", "Ccedilla", "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex",
    "Idieresis", "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis", "multiply",
    "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn", "agrave", "aacute", "acircumflex",
    "atilde", "adieresis", "aring", "ccedilla", "egrave", "eacute", "ecircumflex", "edieresis", "igrave",
    "iacute", "icircumflex", "idieresis", "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde",
    "odieresis", "divide", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis",
};
// clang-format on

constexpr uint16_t kEexecKey = 55665;

// One routine serves both directions. The key r advances on the cipher byte, which is the input
// when decrypting and the output when encrypting, so decrypting an encrypted string gives it back.
std::string crypt(std::string_view in, bool decrypting) {
  std::string out(in.size(), '\0');
  uint16_t r = kEexecKey;
  for (size_t i = 0; i < in.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(in[i]);
    const uint8_t p = static_cast<uint8_t>(c ^ (r >> 8));
    out[i] = static_cast<char>(p);
    const uint8_t cipher = decrypting ? c : p;
    // The cast keeps r at 16 bits after each step.
    r = static_cast<uint16_t>((cipher + r) * 52845u + 22719u);
  }
  return out;
}

struct Segment {
  uint8_t type;
  std::string body;
};

// Returns true only on reaching a type-3 marker. Data not starting with 0x80, a cut header or a
// length past the end gives false, and segments read before that stay in out.
bool split(std::string_view file, std::vector<Segment>& out) {
  size_t pos = 0;
  while (pos + 2 <= file.size() && static_cast<uint8_t>(file[pos]) == 0x80) {
    const uint8_t type = static_cast<uint8_t>(file[pos + 1]);
    if (type == 3) return true;
    if (pos + 6 > file.size()) return false;
    uint32_t len = 0;
    // The length is little-endian: the bytes 10 00 00 00 give 16.
    for (int i = 0; i < 4; ++i) len |= uint32_t(static_cast<uint8_t>(file[pos + 2 + size_t(i)])) << (8 * i);
    pos += 6;
    // Comparing against the remaining size avoids overflow in pos + len.
    if (len > file.size() - pos) return false;
    out.push_back({type, std::string(file.substr(pos, len))});
    pos += len;
  }
  return false;
}

std::string join(const std::vector<Segment>& segs) {
  std::string out;
  for (const Segment& s : segs) {
    out.push_back(static_cast<char>(0x80));
    out.push_back(static_cast<char>(s.type));
    const uint32_t n = static_cast<uint32_t>(s.body.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    out += s.body;
  }
  out.push_back(static_cast<char>(0x80));
  out.push_back(3);
  return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// begin is where the white space before the entry's '/' starts, and end is just after its ND
// token, so kept entries carry their own spacing.
struct Entry {
  std::string name;
  size_t begin = 0, end = 0;  // the entry's text in the plaintext
};

// The CharStrings entries: "/name length RD <bytes> ND" (any RD/ND token).
bool parseEntries(const std::string& p, size_t from, std::vector<Entry>& out, size_t* countAt, size_t* countLen,
                  size_t* listEnd) {
  // The digits of the count after /CharStrings are located through countAt and countLen so that
  // the caller can replace them.
  size_t cs = p.find("/CharStrings", from);
  if (cs == std::string::npos) return false;
  size_t i = cs + 12;
  while (i < p.size() && isSpace(p[i])) ++i;
  *countAt = i;
  while (i < p.size() && std::isdigit(static_cast<unsigned char>(p[i]))) ++i;
  *countLen = i - *countAt;
  if (*countLen == 0) return false;
  size_t b = p.find("begin", i);
  if (b == std::string::npos) return false;
  i = b + 5;
  // Each entry starts with '/'. The first other token (such as end) closes the list, and listEnd
  // is set to the white space before it.
  for (;;) {
    size_t start = i;
    while (i < p.size() && isSpace(p[i])) ++i;
    if (i >= p.size()) return false;
    if (p[i] != '/') {
      *listEnd = start;
      return true;
    }
    size_t n0 = ++i;
    while (i < p.size() && !isSpace(p[i]) && p[i] != '/') ++i;
    Entry e;
    e.name = p.substr(n0, i - n0);
    e.begin = start;
    while (i < p.size() && isSpace(p[i])) ++i;
    size_t d0 = i;
    while (i < p.size() && std::isdigit(static_cast<unsigned char>(p[i]))) ++i;
    if (i == d0) return false;
    // The binary charstring of len bytes is skipped without being scanned, since it may hold any
    // byte, including '/' and spaces.
    const size_t len = std::strtoul(p.substr(d0, i - d0).c_str(), nullptr, 10);
    while (i < p.size() && isSpace(p[i])) ++i;
    while (i < p.size() && !isSpace(p[i])) ++i;  // RD
    ++i;                                         // the one space before the data
    if (i + len > p.size()) return false;
    i += len;
    while (i < p.size() && isSpace(p[i])) ++i;
    while (i < p.size() && !isSpace(p[i])) ++i;  // ND
    e.end = i;
    out.push_back(std::move(e));
  }
}

}  // namespace

bool reduceType1Glyphs(std::string& segmented, size_t limit, std::string* error) {
  std::vector<Segment> segs;
  if (!split(segmented, segs)) {
    if (error) *error = "not a segmented Type 1 font";
    return false;
  }
  for (Segment& s : segs) {
    if (s.type != 2) continue;
    std::string plain = crypt(s.body, true);
    std::vector<Entry> entries;
    size_t countAt = 0, countLen = 0, listEnd = 0;
    // The search starts after the first four decrypted bytes, which the Type 1 format fills with
    // random bytes.
    if (!parseEntries(plain, 4, entries, &countAt, &countLen, &listEnd)) {
      if (error) *error = "cannot read the CharStrings of the font";
      return false;
    }
    // A font within the limit is returned unchanged, without being re-encrypted.
    if (entries.size() <= limit) return true;
    std::unordered_set<std::string_view> first(std::begin(kKeptFirst), std::end(kKeptFirst));
    first.insert(".notdef");
    std::vector<bool> keep(entries.size(), false);
    size_t kept = 0;
    // The first pass keeps .notdef and names from kKeptFirst in the font's order, and the second
    // fills the remaining slots with the other entries in order. For example, with limit 300 and
    // 400 entries of which 230 are listed, those 230 are kept plus the first 70 others.
    for (size_t k = 0; k < entries.size() && kept < limit; ++k)
      if (first.count(entries[k].name)) keep[k] = true, ++kept;
    for (size_t k = 0; k < entries.size() && kept < limit; ++k)
      if (!keep[k]) keep[k] = true, ++kept;
    // The new text is everything before the count, the new count, the text between the count and
    // the first entry, the kept entries, and everything from listEnd onward.
    std::string body = plain.substr(0, countAt) + std::to_string(kept) +
                       plain.substr(countAt + countLen, entries.front().begin - (countAt + countLen));
    for (size_t k = 0; k < entries.size(); ++k)
      if (keep[k]) body += plain.substr(entries[k].begin, entries[k].end - entries[k].begin);
    body += plain.substr(listEnd);
    s.body = crypt(body, false);
    segmented = join(segs);
    return true;
  }
  // Reached only when the font has no type-2 segment.
  if (error) *error = "no encrypted part";
  return false;
}

void makeRoomInFontDict(std::string& segmented) {
  std::vector<Segment> segs;
  if (!split(segmented, segs) || segs.empty() || segs.front().type != 1) return;
  std::string& text = segs.front().body;
  const size_t at = text.find(" dict begin");
  if (at == std::string::npos) return;
  size_t d0 = at;
  while (d0 > 0 && std::isdigit(static_cast<unsigned char>(text[d0 - 1])) && at - d0 < 5) --d0;
  // Needs at least one digit with a white space or the start of the text before it; otherwise the
  // font is left unchanged.
  if (d0 == at || (d0 > 0 && !isSpace(text[d0 - 1]))) return;
  const long n = std::strtol(text.substr(d0, at - d0).c_str(), nullptr, 10);
  // For example, "10 dict begin" becomes "14 dict begin"; the result is capped at 65535.
  const long room = std::min(n + kFontDictRoom, 65535L);
  text.replace(d0, at - d0, std::to_string(room));
  segmented = join(segs);
}

}  // namespace platform
