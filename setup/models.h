// The printers the setup program knows: the model table and its look-up.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace setup {

struct ModelRecord {
  std::string_view name;  // shown in the hardware dialog and written as the device description
  uint16_t productCode;   // codes with bit 0x2000 are controller-card printers
  bool supported;
};

inline constexpr std::array<ModelRecord, 13> kModelTable{{
    {"Dravik Egret", 0x2001, true},
    {"Dravik Gannet", 0x0006, true},
    {"Dravik Plover", 0x0008, true},
    {"Ostrel Kite", 0x2003, true},
    {"Ostrel Wren Ultra", 0x0005, true},
    {"Ostrel Wren", 0x0003, true},
    {"Ostrel Kite Duo", 0x2004, true},
    {"Ostrel Kite Plus", 0x2002, true},
    {"Ostrel Wren Plus", 0x0002, true},
    {"", 0x2003, false},
    {"Ostrel Heron", 0x2007, true},
    {"", 0x2006, false},
    {"Dravik Tern", 0x200A, true},
}};

// The index of the supported record with this product code.
constexpr std::optional<int> findModel(uint16_t productCode) {
  for (size_t i = 0; i < kModelTable.size(); ++i)
    if (kModelTable[i].supported && kModelTable[i].productCode == productCode) return int(i);
  return std::nullopt;
}

}  // namespace setup
