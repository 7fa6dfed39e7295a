// The printers the setup program knows: the model table and its look-up.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace setup {

struct ModelRecord {
  std::string_view name;  // shown in the hardware dialog and written as the device description
  uint16_t product_code;  // codes with bit 0x2000 are controller-card printers
  bool supported;
};

inline constexpr std::array<ModelRecord, 13> model_table{{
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
constexpr std::optional<int> find_model(uint16_t product_code) {
  for (size_t i = 0; i < model_table.size(); ++i)
    if (model_table[i].supported && model_table[i].product_code == product_code) return int(i);
  return std::nullopt;
}

}  // namespace setup
