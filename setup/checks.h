// The checks of the hardware dialog and the destination dialog.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace setup {

inline constexpr std::string_view kIrqRefused = "Possible IRQ values are in the range 10 to 15.\nPlease, try again.";
inline constexpr std::string_view kIoBaseRefused =
    "Possible I/O values are 140, 180, 240, and 280.\nPlease, try again.";

// The IRQ field, decimal: 10 to 15.
std::optional<int> parseIrqField(std::string_view text);
// The I/O base field, hexadecimal without prefix: 140, 180, 240 or 280.
std::optional<uint16_t> parseIoBaseField(std::string_view text);

// A destination folder as typed: a drive letter, a colon and a backslash, then folder names
// without the characters a file name cannot hold. Returns it with a trailing backslash, or
// nullopt when it is no valid folder.
std::optional<std::string> validFolder(std::string_view text);

}  // namespace setup
