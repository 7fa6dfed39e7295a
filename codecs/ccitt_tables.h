// The code tables of the fax Recommendations (T.4 one-dimensional run codes,
// T.4/T.6 two-dimensional mode codes), written once as short code lists and
// expanded at compile time into the look-up tables the decoder uses:
//  - run codes: a 256-entry table on the next 8 bits per colour; a code
//    longer than 8 bits (up to 13) points to a 32-entry table on the 5 bits
//    after them;
//  - mode codes: a 256-entry table on the next 8 bits, which also reads up
//    to eight V0 codes (leading 1 bits) and the double pass code 00010001
//    in one look-up.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace filters::ccitt {

struct Code {
  std::string_view bits;  // '0' and '1', first bit first
  uint16_t run;
};

// White run codes: terminating (0-63), make-up (64-1728).
// clang-format off
inline constexpr Code kWhiteCodes[] = {
    {"00110101", 0},     {"000111", 1},       {"0111", 2},         {"1000", 3},         {"1011", 4},
    {"1100", 5},         {"1110", 6},         {"1111", 7},         {"10011", 8},        {"10100", 9},
    {"00111", 10},       {"01000", 11},       {"001000", 12},      {"000011", 13},      {"110100", 14},
    {"110101", 15},      {"101010", 16},      {"101011", 17},      {"0100111", 18},     {"0001100", 19},
    {"0001000", 20},     {"0010111", 21},     {"0000011", 22},     {"0000100", 23},     {"0101000", 24},
    {"0101011", 25},     {"0010011", 26},     {"0100100", 27},     {"0011000", 28},     {"00000010", 29},
    {"00000011", 30},    {"00011010", 31},    {"00011011", 32},    {"00010010", 33},    {"00010011", 34},
    {"00010100", 35},    {"00010101", 36},    {"00010110", 37},    {"00010111", 38},    {"00101000", 39},
    {"00101001", 40},    {"00101010", 41},    {"00101011", 42},    {"00101100", 43},    {"00101101", 44},
    {"00000100", 45},    {"00000101", 46},    {"00001010", 47},    {"00001011", 48},    {"01010010", 49},
    {"01010011", 50},    {"01010100", 51},    {"01010101", 52},    {"00100100", 53},    {"00100101", 54},
    {"01011000", 55},    {"01011001", 56},    {"01011010", 57},    {"01011011", 58},    {"01001010", 59},
    {"01001011", 60},    {"00110010", 61},    {"00110011", 62},    {"00110100", 63},
    {"11011", 64},       {"10010", 128},      {"010111", 192},     {"0110111", 256},    {"00110110", 320},
    {"00110111", 384},   {"01100100", 448},   {"01100101", 512},   {"01101000", 576},   {"01100111", 640},
    {"011001100", 704},  {"011001101", 768},  {"011010010", 832},  {"011010011", 896},  {"011010100", 960},
    {"011010101", 1024}, {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600},
    {"011000", 1664},    {"010011011", 1728},
};
// clang-format on

// Black run codes: terminating (0-63), make-up (64-1728).
// clang-format off
inline constexpr Code kBlackCodes[] = {
    {"0000110111", 0},     {"010", 1},            {"11", 2},             {"10", 3},
    {"011", 4},            {"0011", 5},           {"0010", 6},           {"00011", 7},
    {"000101", 8},         {"000100", 9},         {"0000100", 10},       {"0000101", 11},
    {"0000111", 12},       {"00000100", 13},      {"00000111", 14},      {"000011000", 15},
    {"0000010111", 16},    {"0000011000", 17},    {"0000001000", 18},    {"00001100111", 19},
    {"00001101000", 20},   {"00001101100", 21},   {"00000110111", 22},   {"00000101000", 23},
    {"00000010111", 24},   {"00000011000", 25},   {"000011001010", 26},  {"000011001011", 27},
    {"000011001100", 28},  {"000011001101", 29},  {"000001101000", 30},  {"000001101001", 31},
    {"000001101010", 32},  {"000001101011", 33},  {"000011010010", 34},  {"000011010011", 35},
    {"000011010100", 36},  {"000011010101", 37},  {"000011010110", 38},  {"000011010111", 39},
    {"000001101100", 40},  {"000001101101", 41},  {"000011011010", 42},  {"000011011011", 43},
    {"000001010100", 44},  {"000001010101", 45},  {"000001010110", 46},  {"000001010111", 47},
    {"000001100100", 48},  {"000001100101", 49},  {"000001010010", 50},  {"000001010011", 51},
    {"000000100100", 52},  {"000000110111", 53},  {"000000111000", 54},  {"000000100111", 55},
    {"000000101000", 56},  {"000001011000", 57},  {"000001011001", 58},  {"000000101011", 59},
    {"000000101100", 60},  {"000001011010", 61},  {"000001100110", 62},  {"000001100111", 63},
    {"0000001111", 64},    {"000011001000", 128}, {"000011001001", 192}, {"000001011011", 256},
    {"000000110011", 320}, {"000000110100", 384}, {"000000110101", 448}, {"0000001101100", 512},
    {"0000001101101", 576}, {"0000001001010", 640}, {"0000001001011", 704}, {"0000001001100", 768},
    {"0000001001101", 832}, {"0000001110010", 896}, {"0000001110011", 960}, {"0000001110100", 1024},
    {"0000001110101", 1088}, {"0000001110110", 1152}, {"0000001110111", 1216}, {"0000001010010", 1280},
    {"0000001010011", 1344}, {"0000001010100", 1408}, {"0000001010101", 1472}, {"0000001011010", 1536},
    {"0000001011011", 1600}, {"0000001100100", 1664}, {"0000001100101", 1728},
};
// clang-format on

// Extended make-up codes (1792-2560), the same for both colours.
// clang-format off
inline constexpr Code kExtendedCodes[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};
// clang-format on

inline constexpr int kMaxCodeBits = 13;
inline constexpr int kSecondBits = kMaxCodeBits - 8;
inline constexpr int kSubtables = 24;  // 8-bit prefixes of codes longer than 8 bits, per colour

enum RunKind : uint8_t {
  kInvalid = 0,
  kTerminating,  // run 0-63: the run ends
  kMakeUp,       // run of 64 or more: a further code of the same colour follows
  kLonger,       // the code is longer than 8 bits: run = subtable
  kZeros,        // eight zero bits (the start of an EOL)
};

struct RunEntry {
  uint16_t run = 0;
  uint8_t bits = 0;
  uint8_t kind = kInvalid;
};

struct RunTable {
  std::array<RunEntry, 256> first{};
  std::array<RunEntry, kSubtables << kSecondBits> second{};
  int subtables = 0;
};

namespace detail {

constexpr uint32_t value(std::string_view bits) {
  uint32_t v = 0;
  for (char c : bits) v = v << 1 | uint32_t(c == '1');
  return v;
}

constexpr void add(RunTable& t, const Code& c) {
  const int n = int(c.bits.size());
  const uint32_t v = value(c.bits);
  const uint8_t kind = c.run < 64 ? kTerminating : kMakeUp;
  // A code that overlaps another breaks the prefix rule: the lists are wrong.
  if (n <= 8) {
    const uint32_t base = v << (8 - n);
    for (uint32_t k = 0; k < (1u << (8 - n)); ++k) {
      if (t.first[base + k].kind != kInvalid) throw "run codes overlap";
      t.first[base + k] = {c.run, uint8_t(n), kind};
    }
    return;
  }
  const uint32_t head = v >> (n - 8);
  RunEntry& e = t.first[head];
  if (e.kind != kLonger) {
    if (e.kind != kInvalid) throw "run codes overlap";
    if (t.subtables == kSubtables) throw "too many long-code prefixes";
    e = {uint16_t(t.subtables++), 8, kLonger};
  }
  const uint32_t tail = (v & ((1u << (n - 8)) - 1)) << (kMaxCodeBits - n);
  for (uint32_t k = 0; k < (1u << (kMaxCodeBits - n)); ++k) {
    RunEntry& s = t.second[(size_t(e.run) << kSecondBits) + tail + k];
    if (s.kind != kInvalid) throw "run codes overlap";
    s = {c.run, uint8_t(n), kind};
  }
}

template <size_t N>
constexpr RunTable build(const Code (&codes)[N], bool white) {
  RunTable t;
  for (const Code& c : codes) add(t, c);
  for (const Code& c : kExtendedCodes) add(t, c);
  // Eight zero bits start no run code: in a white run they begin an EOL.
  if (white) t.first[0] = {0, 8, kZeros};
  return t;
}

}  // namespace detail

inline constexpr RunTable kWhiteRuns = detail::build(kWhiteCodes, true);
inline constexpr RunTable kBlackRuns = detail::build(kBlackCodes, false);

// Two-dimensional modes.
// clang-format off
enum Mode : uint8_t {
  kModeInvalid = 0,
  kV0,          // count: how many V0 codes the byte holds
  kVR1, kVR2, kVR3,
  kVL1, kVL2, kVL3,
  kHorizontal,
  kPass,        // count 2 for 00010001
  kExtension,   // 0000001: extensions, uncompressed mode
  kEolInRow,    // 00000000
};
// clang-format on

struct ModeEntry {
  uint8_t mode = kModeInvalid;
  uint8_t bits = 0;
  uint8_t count = 1;
};

namespace detail {

constexpr std::array<ModeEntry, 256> buildModes() {
  struct ModeCode {
    std::string_view bits;
    Mode mode;
  };
  // clang-format off
  constexpr ModeCode codes[] = {
      {"011", kVR1}, {"000011", kVR2}, {"0000011", kVR3}, {"010", kVL1}, {"000010", kVL2}, {"0000010", kVL3},
      {"001", kHorizontal}, {"0001", kPass}, {"0000001", kExtension}, {"00000001", kEolInRow},
      {"00000000", kEolInRow},
  };
  // clang-format on
  std::array<ModeEntry, 256> t{};
  for (const ModeCode& c : codes) {
    const int n = int(c.bits.size());
    const uint32_t base = value(c.bits) << (8 - n);
    for (uint32_t k = 0; k < (1u << (8 - n)); ++k) t[base + k] = {uint8_t(c.mode), uint8_t(n), 1};
  }
  for (int b = 0x80; b < 256; ++b) {
    int ones = 0;
    while (ones < 8 && (b << ones & 0x80)) ++ones;
    t[size_t(b)] = {kV0, uint8_t(ones), uint8_t(ones)};
  }
  t[0x11] = {kPass, 8, 2};
  return t;
}

}  // namespace detail

inline constexpr std::array<ModeEntry, 256> kModes = detail::buildModes();

}  // namespace filters::ccitt
