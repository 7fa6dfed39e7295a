// The registry as text: the REGEDIT4 export format, parsed into keys and values and written back.
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\Software\Veltrane\Dravik 2.0\QVOX]
//   "VM"=dword:01800000
//   "Name"="text"
//   "Data"=hex:01,02
//
// Strings hold their terminating NUL as Windows stores them; a string that cannot be written
// between quotes (control characters, no single trailing NUL) is written as hex(1):.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegType : uint32_t {  // the numbers are the Windows value types
  none = 0,
  string = 1,
  expandString = 2,
  binary = 3,
  dword = 4,
  multiString = 7,
};

struct RegValue {
  std::string name;  // "" is the key's default value ("@" in the file)
  RegType type = RegType::none;
  std::vector<uint8_t> data;
};

struct RegKeyData {
  std::string path;              // "HKEY_LOCAL_MACHINE\Software\...", spelled as first created
  std::vector<RegValue> values;  // in file order
};

struct RegistryData {
  std::vector<RegKeyData> keys;  // in file order

  RegKeyData* findKey(std::string_view path);
  const RegKeyData* findKey(std::string_view path) const;
  // True when the key or any key below it exists (parents of a written key exist implicitly).
  bool keyExists(std::string_view path) const;
  // Adds the key and its missing parents; returns the key.
  RegKeyData& createKey(std::string_view path);
};

// Case-insensitive comparison of key and value names, as Windows compares them.
bool regNameEqual(std::string_view a, std::string_view b);

// Canonical form of a key path: hive names spelled out (HKLM -> HKEY_LOCAL_MACHINE), no empty
// components. Returns "" when the path does not begin with a known hive.
std::string canonicalKeyPath(std::string_view path);

// Parses REGEDIT4 text. On failure returns false and sets *error to "<fileName> line <n>: <what>".
bool parseRegistryText(std::string_view text, std::string_view fileName, RegistryData& out, std::string* error);

std::string formatRegistryText(const RegistryData& data);

// A value's data for display: "text", dword:0000012c, hex:01,02.
std::string formatValueData(const RegValue& value);

}  // namespace platform
