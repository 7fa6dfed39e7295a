// The hardware dialog's checks and the destination folder check.
#include <gtest/gtest.h>

#include "setup/checks.h"

using namespace setup;

// Only decimal 10 to 15 is accepted, with surrounding spaces allowed. Letters, a hex prefix, a
// sign and a zero-padded twelve-digit number give no value, which value_or turns into 0.
TEST(HardwareChecks, IrqField) {
  const std::pair<const char*, int> cases[] = {
      {"10", 10}, {"13", 13},  {"15", 15}, {" 12 ", 12},        {"9", 0}, {"16", 0}, {"", 0},
      {"1O", 0},  {"0x0a", 0}, {"-10", 0}, {"000000000011", 0},
  };
  for (auto [text, want] : cases) {
    auto v = parseIrqField(text);
    EXPECT_EQ(v.value_or(0), want) << text;
  }
}

// The text is read as hex without a prefix, and only 140, 180, 240 and 280 pass.
TEST(HardwareChecks, IoBaseField) {
  const std::pair<const char*, int> cases[] = {
      {"140", 0x140}, {"180", 0x180}, {"240", 0x240}, {"280", 0x280}, {"100", 0},
      {"2F8", 0},     {"0x140", 0},   {"", 0},        {"1400", 0},    {"320", 0},
  };
  for (auto [text, want] : cases) {
    auto v = parseIoBaseField(text);
    EXPECT_EQ(v.value_or(0), want) << text;
  }
}

TEST(DestinationCheck, Folders) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\DRAVIK20", "C:\\DRAVIK20\\"},  // the trailing backslash is added
      {"C:\\DRAVIK20\\", "C:\\DRAVIK20\\"},
      {"d:\\Programs\\Dravik 2", "d:\\Programs\\Dravik 2\\"},
      {"C:\\", "C:\\"},
      {"C:", nullptr},
      {"DRAVIK20", nullptr},
      {"/tmp/x", nullptr},
      {"C:\\a\\\\b", nullptr},
      {"C:\\..\\x", nullptr},
      {"C:\\a<b", nullptr},
      {"C:\\a|b", nullptr},
      {"1:\\x", nullptr},
      {"", nullptr},
  };
  for (auto [text, want] : cases) {
    // A valid folder comes back ending in exactly one backslash; anything refused gives no value.
    auto v = validFolder(text);
    if (want)
      EXPECT_EQ(v.value_or("(refused)"), want) << text;
    else
      EXPECT_FALSE(v) << text;
  }
  // A folder of 303 characters is refused for its length alone.
  EXPECT_FALSE(validFolder("C:\\" + std::string(300, 'a')));
}
