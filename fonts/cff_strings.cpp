// The predefined strings of the compact font format (SIDs 0..390), built
// once from compact lists: runs of digits, letters and suffixed names are
// expanded instead of written out.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "fonts/cff.h"

namespace fonts::cff {

namespace {

// The digit names, in order, expanded with a suffix by addDigits.
const char* const kDigits[10] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};

void add(std::vector<std::string>& v, std::initializer_list<const char*> names) {
  for (const char* n : names) v.emplace_back(n);
}
void addLetters(std::vector<std::string>& v, char first, const char* suffix) {
  // Letters first..first+25 each joined to suffix; 'A' with "small" gives Asmall through Zsmall.
  for (int i = 0; i < 26; ++i) v.push_back(std::string(1, char(first + i)) + suffix);
}
void addDigits(std::vector<std::string>& v, const char* suffix) {
  for (const char* d : kDigits) v.push_back(std::string(d) + suffix);
}

// Each string's position in the vector is its SID, so the order of the calls below fixes every
// SID.
std::vector<std::string> build() {
  std::vector<std::string> v;
  // clang-format off
  add(v, {".notdef", "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright",
          "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash"});
  // The first list holds 17 names (.notdef is SID 0, slash SID 16), so zero through nine are SIDs
  // 17..26.
  addDigits(v, "");
  add(v, {"colon", "semicolon", "less", "equal", "greater", "question", "at"});
  // colon..at take SIDs 27..33, so A..Z are SIDs 34..59.
  addLetters(v, 'A', "");
  add(v, {"bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "quoteleft"});
  // The six bracket and quote names take SIDs 60..65, so a..z are SIDs 66..91 and braceleft is SID
  // 92.
  addLetters(v, 'a', "");
  add(v, {"braceleft", "bar", "braceright", "asciitilde", "exclamdown", "cent", "sterling", "fraction", "yen",
          "florin", "section", "currency", "quotesingle", "quotedblleft", "guillemotleft", "guilsinglleft",
          "guilsinglright", "fi", "fl", "endash", "dagger", "daggerdbl", "periodcentered", "paragraph", "bullet",
          "quotesinglbase", "quotedblbase", "quotedblright", "guillemotright", "ellipsis", "perthousand",
          "questiondown", "grave", "acute", "circumflex", "tilde", "macron", "breve", "dotaccent", "dieresis", "ring",
          "cedilla", "hungarumlaut", "ogonek", "caron", "emdash", "AE", "ordfeminine", "Lslash", "Oslash", "OE",
          "ordmasculine", "ae", "dotlessi", "lslash", "oslash", "oe", "germandbls", "onesuperior", "logicalnot", "mu",
          "trademark", "Eth", "onehalf", "plusminus", "Thorn", "onequarter", "divide", "brokenbar", "degree", "thorn",
          "threequarters", "twosuperior", "registered", "minus", "eth", "multiply", "threesuperior", "copyright",
          "Aacute", "Acircumflex", "Adieresis", "Agrave", "Aring", "Atilde", "Ccedilla", "Eacute", "Ecircumflex",
          "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis", "Igrave", "Ntilde", "Oacute", "Ocircumflex",
          "Odieresis", "Ograve", "Otilde", "Scaron", "Uacute", "Ucircumflex", "Udieresis", "Ugrave", "Yacute",
          "Ydieresis", "Zcaron", "aacute", "acircumflex", "adieresis", "agrave", "aring", "atilde", "ccedilla",
          "eacute", "ecircumflex", "edieresis", "egrave", "iacute", "icircumflex", "idieresis", "igrave", "ntilde",
          "oacute", "ocircumflex", "odieresis", "ograve", "otilde", "scaron", "uacute", "ucircumflex", "udieresis",
          "ugrave", "yacute", "ydieresis", "zcaron", "exclamsmall", "Hungarumlautsmall", "dollaroldstyle",
          "dollarsuperior", "ampersandsmall", "Acutesmall", "parenleftsuperior", "parenrightsuperior",
          "twodotenleader", "onedotenleader"});
  addDigits(v, "oldstyle");
  add(v, {"commasuperior", "threequartersemdash", "periodsuperior", "questionsmall", "asuperior", "bsuperior",
          "centsuperior", "dsuperior", "esuperior", "isuperior", "lsuperior", "msuperior", "nsuperior", "osuperior",
          "rsuperior", "ssuperior", "tsuperior", "ff", "ffi", "ffl", "parenleftinferior", "parenrightinferior",
          "Circumflexsmall", "hyphensuperior", "Gravesmall"});
  addLetters(v, 'A', "small");
  add(v, {"colonmonetary", "onefitted", "rupiah", "Tildesmall", "exclamdownsmall", "centoldstyle", "Lslashsmall",
          "Scaronsmall", "Zcaronsmall", "Dieresissmall", "Brevesmall", "Caronsmall", "Dotaccentsmall", "Macronsmall",
          "figuredash", "hypheninferior", "Ogoneksmall", "Ringsmall", "Cedillasmall", "questiondownsmall",
          "oneeighth", "threeeighths", "fiveeighths", "seveneighths", "onethird", "twothirds", "zerosuperior",
          "foursuperior", "fivesuperior", "sixsuperior", "sevensuperior", "eightsuperior", "ninesuperior"});
  addDigits(v, "inferior");
  add(v, {"centinferior", "dollarinferior", "periodinferior", "commainferior", "Agravesmall", "Aacutesmall",
          "Acircumflexsmall", "Atildesmall", "Adieresissmall", "Aringsmall", "AEsmall", "Ccedillasmall",
          "Egravesmall", "Eacutesmall", "Ecircumflexsmall", "Edieresissmall", "Igravesmall", "Iacutesmall",
          "Icircumflexsmall", "Idieresissmall", "Ethsmall", "Ntildesmall", "Ogravesmall", "Oacutesmall",
          "Ocircumflexsmall", "Otildesmall", "Odieresissmall", "OEsmall", "Oslashsmall", "Ugravesmall",
          "Uacutesmall", "Ucircumflexsmall", "Udieresissmall", "Yacutesmall", "Thornsmall", "Ydieresissmall",
          "001.000", "001.001", "001.002", "001.003", "Black", "Bold", "Book", "Light", "Medium", "Regular", "Roman",
          "Semibold"});
  // clang-format on
  return v;
}

const std::vector<std::string>& table() {
  // A function-local static is built once, on the first call, with initialisation that C++ makes
  // thread-safe; later calls share it.
  static const std::vector<std::string> t = build();
  return t;
}

}  // namespace

std::string_view standardString(int sid) {
  const auto& t = table();
  // Any SID outside the table, negative included, gives an empty view, which FontSet::string then
  // passes on for unknown SIDs.
  return sid >= 0 && size_t(sid) < t.size() ? std::string_view(t[size_t(sid)]) : std::string_view();
}

int standardSid(std::string_view name) {
  // The keys are views into the static table, which is never changed, so they stay valid. emplace
  // keeps the first SID if a name appears twice.
  static const std::unordered_map<std::string_view, int> byName = [] {
    std::unordered_map<std::string_view, int> m;
    const auto& t = table();
    for (size_t i = 0; i < t.size(); ++i) m.emplace(t[i], int(i));
    return m;
  }();
  auto it = byName.find(name);
  return it == byName.end() ? -1 : it->second;
}

}  // namespace fonts::cff
