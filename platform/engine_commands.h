// The printer engine's single-byte commands (driver request kQvhSendCommand),
// by printer type: the page output sends them and the simulated printer
// answers them, so both sides take the numbers from here. A number means
// different things on engines of different types; the bits of the answers
// are described where they are read.
#pragma once

#include <cstdint>

namespace platform::engine {

// Printer types 1 and 4.
namespace type14 {
inline constexpr uint8_t kStatus = 1;           // 0x02 a condition is pending, 0x20 busy
inline constexpr uint8_t kCondition = 2;        // 0x04 cover, 0x08 engine, 0x10 paper out, 0x40 jam
inline constexpr uint8_t kConsumables = 4;      // 0x10 toner, 0x20 drum, 0x40 fuser
inline constexpr uint8_t kModel9SizeCheck = 7;  // model 9: 0x08 the paper size was refused
inline constexpr uint8_t kTray0Paper = 11;      // paper code << 1; model 9: the size code set last
inline constexpr uint8_t kTray1Paper = 13;      // paper code << 1
inline constexpr uint8_t kTray3Paper = 19;      // paper code << 1
inline constexpr uint8_t kWarmingUp = 31;       // 0x04 the engine warms up
inline constexpr uint8_t kTrayEquipment = 37;   // 0x40 optional tray, 0x20 flag A, 0x10 flag B
inline constexpr uint8_t kTrayFeedMode = 76;    // the feed command that follows takes from a tray
inline constexpr uint8_t kManualFeedMode = 79;  // the manual feed
inline constexpr uint8_t kFeedFirst = 81;       // the standard tray
inline constexpr uint8_t kFeedSecond = 82;      // model 1: manual feed; model 3: its feed; model 5: flag A's tray
inline constexpr uint8_t kFeedThird = 84;       // model 5: flag B's tray
inline constexpr uint8_t kModel9Resume = 93;    // model 9, sent without waiting for the answer
inline constexpr uint8_t kPaperSize = 157;      // the next byte is the engine's size code
inline constexpr uint8_t kDkterntd = 167;       // the next byte is the stored dkterntd value
}  // namespace type14

// Printer type 5.
namespace type5 {
inline constexpr uint8_t kStatus = 1;          // 0x40 a condition is pending, 0x08 idle
inline constexpr uint8_t kCondition = 2;       // 0x02 engine, 0x04 cover, 0x08 paper, 0x10 service, 0x20 toner
inline constexpr uint8_t kService = 11;        // 0x02 service, 0x04 warming up, 0x08 feed, 0x20 fan
inline constexpr uint8_t kConsumables = 14;    // 0x02 toner, 0x04 drum, 0x08 fuser ... 0x40 laser
inline constexpr uint8_t kTrayEquipment = 19;  // 0x02 optional tray, 0x04 multi-purpose tray
inline constexpr uint8_t kOutputTray = 21;     // 0x40 the output tray is full
inline constexpr uint8_t kTray0Paper = 22;     // paper code << 1
inline constexpr uint8_t kTray1Paper = 25;     // paper code << 1
inline constexpr uint8_t kFeedTray0 = 52;      // multi-purpose and manual feeds: by paper class
inline constexpr uint8_t kFeedOptionalTray = 55;
}  // namespace type5

}  // namespace platform::engine
