// The 258 standard Macintosh glyph names of the post table (format 1.0
// order), with the Unicode value each stands for. The values let a font
// whose own glyph names differ (a space named uni00A0, a hyphen named
// uni00AD) still answer to the standard names through its cmap.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace fonts::tt {

// One row of kStandardGlyphs. A row's position in the array is its standard index, which is the
// value standardGlyphIndex returns for its name, so reordering or removing a row changes the index
// of every row after it. The array is constexpr and its names are string literals, so it needs no
// construction at start-up and the views never dangle. Name lookups sort a separate array of
// positions rather than the rows, so the rows keep their table order.
struct StandardGlyph {
  // Compared byte by byte with std::string_view ordering, so lookup is case-sensitive and every
  // uppercase ASCII letter sorts before every lowercase one: "Aacute" and "Adieresis" come before
  // "a", and ".notdef" sorts first of all because '.' is below the letters. Names have to be
  // unique. With a duplicate, the lookup would return whichever copy the unstable std::sort placed
  // first.
  std::string_view name;
  // A 16-bit code point, so only Basic Multilingual Plane values fit. A value of 0 means the row
  // has no code point to look up through a cmap, and both .notdef and null carry it, so 0 cannot
  // tell rows apart.
  uint16_t unicode;  // 0 for the three control glyphs without one
};

// clang-format off
inline constexpr std::array<StandardGlyph, 258> kStandardGlyphs{{
    {".notdef", 0x0000}, {"null", 0x0000}, {"carriagertn", 0x000D}, {"space", 0x0020}, {"exclam", 0x0021},
    {"quotedbl", 0x0022}, {"numbersign", 0x0023}, {"dollar", 0x0024}, {"percent", 0x0025},
    {"ampersand", 0x0026}, {"quotesingle", 0x0027}, {"parenleft", 0x0028}, {"parenright", 0x0029},
    {"asterisk", 0x002A}, {"plus", 0x002B}, {"comma", 0x002C}, {"hyphen", 0x002D}, {"period", 0x002E},
    {"slash", 0x002F}, {"zero", 0x0030}, {"one", 0x0031}, {"two", 0x0032}, {"three", 0x0033},
    {"four", 0x0034}, {"five", 0x0035}, {"six", 0x0036}, {"seven", 0x0037}, {"eight", 0x0038},
    {"nine", 0x0039}, {"colon", 0x003A}, {"semicolon", 0x003B}, {"less", 0x003C}, {"equal", 0x003D},
    {"greater", 0x003E}, {"question", 0x003F}, {"at", 0x0040}, {"A", 0x0041}, {"B", 0x0042}, {"C", 0x0043},
    {"D", 0x0044}, {"E", 0x0045}, {"F", 0x0046}, {"G", 0x0047}, {"H", 0x0048}, {"I", 0x0049}, {"J", 0x004A},
    {"K", 0x004B}, {"L", 0x004C}, {"M", 0x004D}, {"N", 0x004E}, {"O", 0x004F}, {"P", 0x0050}, {"Q", 0x0051},
    {"R", 0x0052}, {"S", 0x0053}, {"T", 0x0054}, {"U", 0x0055}, {"V", 0x0056}, {"W", 0x0057}, {"X", 0x0058},
    {"Y", 0x0059}, {"Z", 0x005A}, {"bracketleft", 0x005B}, {"backslash", 0x005C}, {"bracketright", 0x005D},
    {"asciicircum", 0x005E}, {"underscore", 0x005F}, {"grave", 0x0060}, {"a", 0x0061}, {"b", 0x0062},
    {"c", 0x0063}, {"d", 0x0064}, {"e", 0x0065}, {"f", 0x0066}, {"g", 0x0067}, {"h", 0x0068}, {"i", 0x0069},
    {"j", 0x006A}, {"k", 0x006B}, {"l", 0x006C}, {"m", 0x006D}, {"n", 0x006E}, {"o", 0x006F}, {"p", 0x0070},
    {"q", 0x0071}, {"r", 0x0072}, {"s", 0x0073}, {"t", 0x0074}, {"u", 0x0075}, {"v", 0x0076}, {"w", 0x0077},
    {"x", 0x0078}, {"y", 0x0079}, {"z", 0x007A}, {"braceleft", 0x007B}, {"bar", 0x007C},
    {"braceright", 0x007D}, {"asciitilde", 0x007E}, {"Adieresis", 0x00C4}, {"Aring", 0x00C5},
    {"Ccedilla", 0x00C7}, {"Eacute", 0x00C9}, {"Ntilde", 0x00D1}, {"Odieresis", 0x00D6},
    {"Udieresis", 0x00DC}, {"aacute", 0x00E1}, {"agrave", 0x00E0}, {"acircumflex", 0x00E2},
    {"adieresis", 0x00E4}, {"atilde", 0x00E3}, {"aring", 0x00E5}, {"ccedilla", 0x00E7}, {"eacute", 0x00E9},
    {"egrave", 0x00E8}, {"ecircumflex", 0x00EA}, {"edieresis", 0x00EB}, {"iacute", 0x00ED},
    {"igrave", 0x00EC}, {"icircumflex", 0x00EE}, {"idieresis", 0x00EF}, {"ntilde", 0x00F1},
    {"oacute", 0x00F3}, {"ograve", 0x00F2}, {"ocircumflex", 0x00F4}, {"odieresis", 0x00F6},
    {"otilde", 0x00F5}, {"uacute", 0x00FA}, {"ugrave", 0x00F9}, {"ucircumflex", 0x00FB},
    {"udieresis", 0x00FC}, {"dagger", 0x2020}, {"degree", 0x00B0}, {"cent", 0x00A2}, {"sterling", 0x00A3},
    {"section", 0x00A7}, {"bullet", 0x2022}, {"paragraph", 0x00B6}, {"germandbls", 0x00DF},
    {"registered", 0x00AE}, {"copyright", 0x00A9}, {"trademark", 0x2122}, {"acute", 0x00B4},
    {"dieresis", 0x00A8}, {"notequal", 0x2260}, {"AE", 0x00C6}, {"Oslash", 0x00D8}, {"infinity", 0x221E},
    {"plusminus", 0x00B1}, {"lessequal", 0x2264}, {"greaterequal", 0x2265}, {"yen", 0x00A5}, {"mu", 0x00B5},
    {"partialdiff", 0x2202}, {"summation", 0x2211}, {"product", 0x220F}, {"pi", 0x03C0},
    {"integral", 0x222B}, {"ordfeminine", 0x00AA}, {"ordmasculine", 0x00BA}, {"Omega", 0x2126},
    {"ae", 0x00E6}, {"oslash", 0x00F8}, {"questiondown", 0x00BF}, {"exclamdown", 0x00A1},
    {"logicalnot", 0x00AC}, {"radical", 0x221A}, {"florin", 0x0192}, {"approxequal", 0x2248},
    {"Delta", 0x2206}, {"guillemotleft", 0x00AB}, {"guillemotright", 0x00BB}, {"ellipsis", 0x2026},
    {"nonbreakingspace", 0x00A0}, {"Agrave", 0x00C0}, {"Atilde", 0x00C3}, {"Otilde", 0x00D5}, {"OE", 0x0152},
    {"oe", 0x0153}, {"endash", 0x2013}, {"emdash", 0x2014}, {"quotedblleft", 0x201C},
    {"quotedblright", 0x201D}, {"quoteleft", 0x2018}, {"quoteright", 0x2019}, {"divide", 0x00F7},
    {"lozenge", 0x25CA}, {"ydieresis", 0x00FF}, {"Ydieresis", 0x0178}, {"fraction", 0x2044},
    {"currency", 0x00A4}, {"guilsinglleft", 0x2039}, {"guilsinglright", 0x203A}, {"fi", 0xFB01},
    {"fl", 0xFB02}, {"daggerdbl", 0x2021}, {"periodcentered", 0x00B7}, {"quotesinglbase", 0x201A},
    {"quotedblbase", 0x201E}, {"perthousand", 0x2030}, {"Acircumflex", 0x00C2}, {"Ecircumflex", 0x00CA},
    {"Aacute", 0x00C1}, {"Edieresis", 0x00CB}, {"Egrave", 0x00C8}, {"Iacute", 0x00CD},
    {"Icircumflex", 0x00CE}, {"Idieresis", 0x00CF}, {"Igrave", 0x00CC}, {"Oacute", 0x00D3},
    {"Ocircumflex", 0x00D4}, {"apple", 0xF8FF}, {"Ograve", 0x00D2}, {"Uacute", 0x00DA},
    {"Ucircumflex", 0x00DB}, {"Ugrave", 0x00D9}, {"dotlessi", 0x0131}, {"circumflex", 0x02C6},
    {"tilde", 0x02DC}, {"macron", 0x00AF}, {"breve", 0x02D8}, {"dotaccent", 0x02D9}, {"ring", 0x02DA},
    {"cedilla", 0x00B8}, {"hungarumlaut", 0x02DD}, {"ogonek", 0x02DB}, {"caron", 0x02C7}, {"Lslash", 0x0141},
    {"lslash", 0x0142}, {"Scaron", 0x0160}, {"scaron", 0x0161}, {"Zcaron", 0x017D}, {"zcaron", 0x017E},
    {"brokenbar", 0x00A6}, {"Eth", 0x00D0}, {"eth", 0x00F0}, {"Yacute", 0x00DD}, {"yacute", 0x00FD},
    {"Thorn", 0x00DE}, {"thorn", 0x00FE}, {"minus", 0x2212}, {"multiply", 0x00D7}, {"onesuperior", 0x00B9},
    {"twosuperior", 0x00B2}, {"threesuperior", 0x00B3}, {"onehalf", 0x00BD}, {"onequarter", 0x00BC},
    {"threequarters", 0x00BE}, {"franc", 0x20A3}, {"Gbreve", 0x011E}, {"gbreve", 0x011F},
    {"Idotaccent", 0x0130}, {"Scedilla", 0x015E}, {"scedilla", 0x015F}, {"Cacute", 0x0106},
    {"cacute", 0x0107}, {"Ccaron", 0x010C}, {"ccaron", 0x010D}, {"dcroat", 0x0111},
}};
// clang-format on

// Index of a standard name, -1 when the name is not one.
int standardGlyphIndex(std::string_view name);

}  // namespace fonts::tt
