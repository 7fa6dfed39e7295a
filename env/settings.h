// The printer settings of statusdict: the persistent settings block,
// reloaded from its built-in image at start-up and after every job, and
// the settings kept for the life of the process.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace env {

inline constexpr size_t kPersistentSize = 512;

// Fields of the persistent block.
namespace persistent {
inline constexpr size_t kManualFeedTimeout = 164;  // 32-bit
inline constexpr size_t kJobTimeout = 181;         // 32-bit
inline constexpr size_t kScratch = 185;            // 64 bytes of eescratch
inline constexpr size_t kScratchSize = 64;
inline constexpr size_t kWaitTimeout = 400;  // 32-bit
inline constexpr size_t kPageType = 404;     // bits 0-6; bit 7 kept
}  // namespace persistent

// One channel's configuration record.
struct ChannelConfig {
  int8_t emulation = 0;
  uint8_t protocol = 0;
  uint16_t baud = 0;
  uint8_t parity = 0, flowControl = 0, dataBits = 0, stopBits = 0;
  std::string appleTalkType, appleTalkZone;  // at most 31 characters each
};
inline constexpr int kChannelCount = 3;  // %9pin, %25pin, %coaxial
inline constexpr int kDefaultChannelRecords = 8;

inline constexpr size_t kPrinterNameMax = 32;
inline constexpr size_t kIdleFontsMax = 150;
inline constexpr int kMarginTableSize = 32;

// What the settings read from the page device and page output. Until those
// install their own answers, the defaults are a letter page at 300 dpi of a
// printer whose model is not yet known.
struct DeviceLink {
  std::function<int()> engineCode = [] { return 0; };  // 0: not yet known
  std::function<int()> modelNumber = [] { return 0; };
  std::function<std::pair<int, int>()> currentResolution = [] { return std::pair{300, 300}; };
  std::function<std::pair<int, int>()> defaultResolution = [] { return std::pair{300, 300}; };
  std::function<int()> paperType = [] { return 0; };  // -1: cannot be read
  std::function<void(int)> setTrayState = [](int) {};
  // Share of black pixels of the current device raster in percent.
  std::function<double()> coverage = [] { return 0.0; };
  // Paper width and height in inches of page types 0..23.
  std::function<std::pair<float, float>(int)> paperInches;
};

struct Settings {
  Settings();

  // Persistent block.
  std::array<uint8_t, kPersistentSize> block{};
  static const std::array<uint8_t, kPersistentSize>& builtInImage();
  // Back to the built-in image; clears the debug switch too.
  void reloadPersistent();
  uint32_t block32(size_t offset) const;
  void setBlock32(size_t offset, uint32_t v);

  // Settings for the life of the process.
  std::array<char, kPrinterNameMax + 1> printerName{};
  int32_t margins[2] = {0, 0};
  uint16_t pageStackOrder = 0, doStartPage = 0, blinkValue = 0;
  uint32_t serialBaud = 0;
  uint8_t serialOptions = 0;
  uint16_t channelTimeouts[4] = {0, 0, 0, 0};  // serial, parallel, AppleTalk, TCP/IP
  uint16_t pdlFlag = 0, pdlValue = 0;
  std::string netware[3];  // fields of 48, 48 and 128 bytes
  float defaultFrequency = 0.0f, defaultAngle = 0.0f;
  uint16_t gammaAdjust = 0, fineXGray = 0, fastHalftone = 0, capEnable = 0;
  std::array<float, kMarginTableSize> marginX{}, marginY{};
  uint8_t debugSwitch = 0;
  uint32_t lastCondition = 0;
  std::vector<int32_t> idleFonts;
  std::array<ChannelConfig, kChannelCount> channels{};
  std::array<std::array<ChannelConfig, kDefaultChannelRecords>, kChannelCount> defaultChannels{};

  // The access string that setstatus compares (a setting; empty: never matches).
  std::string debugAccess;
  // Locked setters work only at server state 0 (after exitserver). Until
  // the job server answers, every job counts as encapsulated.
  std::function<int()> serverState = [] { return 1; };
  // The job server's "set job status" with a job state text.
  std::function<void(std::string_view state)> setJobState;

  DeviceLink device;
};

// Paper width and height of the page table, in inches.
std::pair<float, float> pageTableInches(int pageType);

// Limits the margin adjustments of page types 0..23 to their paper.
void limitMarginAdjustments(Settings& s);

// The printer's default halftone frequency for the current engine and resolution.
float printerDefaultFrequency(const Settings& s);

// Status code of printerstatus for a paper type.
int printerStatusCode(int paperType);

}  // namespace env
