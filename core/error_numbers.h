// Error numbers of the language, in the fixed order of errordict.
#pragma once

#include <cstdint>
#include <string_view>

namespace core {

// The values are indices into kErrorNames, and errorName reads a name by casting the value to int,
// so a new error needs its name at the same position in that table and the counts below raised to
// match.
enum class Error : uint16_t {
  none = 0,
  dictfull = 1,
  dictstackoverflow = 2,
  dictstackunderflow = 3,
  execstackoverflow = 4,
  handleerror = 5,
  interrupt = 6,
  invalidaccess = 7,
  invalidexit = 8,
  invalidfileaccess = 9,
  invalidfont = 10,
  invalidrestore = 11,
  ioerror = 12,
  limitcheck = 13,
  nocurrentpoint = 14,
  rangecheck = 15,
  stackoverflow = 16,
  stackunderflow = 17,
  syntaxerror = 18,
  timeout = 19,
  typecheck = 20,
  undefined = 21,
  undefinedfilename = 22,
  undefinedresult = 23,
  unmatchedmark = 24,
  unregistered = 25,
  VMerror = 26,
  // Language level 2 only.
  configurationerror = 27,
  undefinedresource = 28,
};
// The counts leave out none: the level 1 errors are numbers 1 through 26, dictfull to VMerror, and
// kErrorNames has kErrorCount2 + 1 entries because index 0 belongs to none.
inline constexpr int kErrorCount = 26;   // the errors of level 1
inline constexpr int kErrorCount2 = 28;  // and of level 2

// clang-format off
inline constexpr std::string_view kErrorNames[kErrorCount2 + 1] = {
    "",
    "dictfull",         "dictstackoverflow", "dictstackunderflow", "execstackoverflow", "handleerror",
    "interrupt",        "invalidaccess",     "invalidexit",        "invalidfileaccess", "invalidfont",
    "invalidrestore",   "ioerror",           "limitcheck",         "nocurrentpoint",    "rangecheck",
    "stackoverflow",    "stackunderflow",    "syntaxerror",        "timeout",           "typecheck",
    "undefined",        "undefinedfilename", "undefinedresult",    "unmatchedmark",     "unregistered",
    "VMerror",          "configurationerror", "undefinedresource",
};
// clang-format on

constexpr std::string_view errorName(Error e) { return kErrorNames[static_cast<int>(e)]; }

}  // namespace core
