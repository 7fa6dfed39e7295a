// The simulated controller and engine through the driver requests alone.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <condition_variable>
#include <fstream>
#include <sstream>

#include "machine/printer_sim.h"

namespace {

using platform::PrinterSim;

// The helpers write little-endian: put16(p, 0x140) stores 0x40 and then 0x01.
void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Collects the state words posted by the simulator's callback under a mutex; wait_for blocks with
// no time-out until at least n words have arrived.
struct Posted {
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint32_t> words;
  void wait_for(size_t n) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return words.size() >= n; });
  }
};

struct SimRig {
  std::filesystem::path dir;
  Posted posted;
  std::unique_ptr<PrinterSim> sim;
  std::vector<std::vector<uint8_t>> images;  // bytes as the writer received them, MSB first
  explicit SimRig(platform::SimFaults faults = {}) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvsim-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    platform::SimSettings s;
    s.outputFolder = dir;
    s.faults = faults;
    // 0x140 and 10 are read back later through the hardware-settings request.
    sim = std::make_unique<PrinterSim>(
        s, 0x140, 10,
        [this](uint32_t, uint32_t message, uint32_t lparam) {
          EXPECT_EQ(message, platform::kMsgFrameBufferState);
          std::lock_guard lock(posted.m);
          posted.words.push_back(lparam);
          posted.cv.notify_all();
        },
        [this](const std::filesystem::path&, const uint8_t* bits, uint32_t stride, uint32_t rows, bool msb, bool,
               std::string*) {
          // The writer copies stride × rows bytes and turns LSB-first data into MSB-first by
          // reversing each byte's bits; for example, 0x01 becomes 0x80.
          std::vector<uint8_t> v(bits, bits + size_t(stride) * rows);
          if (!msb)
            for (uint8_t& b : v) {
              uint8_t r = 0;
              for (int i = 0; i < 8; ++i)
                if (b & (1 << i)) r |= uint8_t(0x80 >> i);
              b = r;
            }
          images.push_back(v);
          return true;
        });
    uint8_t reg[8];
    // The block is two 32-bit values, 7 and the state message id, which registers where state
    // words are posted.
    put32(reg, 7);
    put32(reg + 4, platform::kMsgFrameBufferState);
    EXPECT_TRUE(sim->ioControl(platform::kQvhRegisterWindow, reg, 8, nullptr, 0));
  }
  ~SimRig() {
    sim.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // The page block places the address at byte 2, the byte size (wordsPerRow × 2 × rows) at 10,
  // words per row at 16, rows at 20 and the mode at 28, with everything else zero; the reply's
  // first byte is the accept flag.
  bool prepare(uint32_t address, uint16_t wordsPerRow, uint16_t rows, uint8_t mode) {
    uint8_t b[platform::kPageBlockSize] = {};
    put32(b + 2, address);
    put32(b + 10, uint32_t(wordsPerRow) * 2 * rows);
    put16(b + 16, wordsPerRow);
    put16(b + 20, rows);
    b[28] = mode;
    uint8_t ok[2] = {};
    EXPECT_TRUE(sim->ioControl(platform::kQvhPreparePage, b, sizeof b, ok, 2));
    return ok[0] != 0;
  }
};

TEST(PrinterSim, TransferReadsTheBitOrderOfItsModeAndPostsTheState) {
  SimRig rig;
  std::vector<uint8_t> frame(64, 0);
  frame[8] = 0x01;  // the leftmost pixel of the second 4-byte row in LSB-first order
  rig.sim->lockMemory(frame.data(), frame.size());
  ASSERT_TRUE(rig.prepare(8, 2, 2, platform::kTransferLsbFirst));
  rig.sim->ioControl(platform::kQvhStartTransfer, nullptr, 0, nullptr, 0);
  // Each transfer posts a running word and then a printed word, so the test waits for two words
  // per page before preparing the next one.
  rig.posted.wait_for(2);
  ASSERT_TRUE(rig.prepare(8, 2, 2, platform::kTransferMsbFirst));
  rig.sim->ioControl(platform::kQvhStartTransfer, nullptr, 0, nullptr, 0);
  rig.posted.wait_for(4);
  rig.sim->ioControl(platform::kQvhEndTransfer, nullptr, 0, nullptr, 0);
  EXPECT_EQ(rig.posted.words, (std::vector<uint32_t>{platform::kFbRunning, platform::kFbPrinted, platform::kFbRunning,
                                                     platform::kFbPrinted}));
  ASSERT_EQ(rig.images.size(), 2u);
  EXPECT_EQ(rig.images[0][0], 0x80);  // leftmost
  EXPECT_EQ(rig.images[1][0], 0x01);  // read as MSB first: the rightmost of the byte
}

TEST(PrinterSim, PageBlocksOutsideTheLentMemoryAreRefused) {
  SimRig rig;
  std::vector<uint8_t> frame(64, 0);
  EXPECT_FALSE(rig.prepare(0, 2, 2, platform::kTransferLsbFirst));  // nothing lent yet
  rig.sim->lockMemory(frame.data(), frame.size());
  // The block must fit inside the 64 lent bytes: 60 + 8 does not fit, 0xFFFFFFF0 would overflow,
  // zero words per row is refused, and 8 words by 4 rows fills the 64 bytes exactly.
  EXPECT_FALSE(rig.prepare(60, 2, 2, platform::kTransferLsbFirst));
  EXPECT_FALSE(rig.prepare(0xFFFFFFF0u, 2, 2, platform::kTransferLsbFirst));
  EXPECT_FALSE(rig.prepare(0, 0, 2, platform::kTransferLsbFirst));
  EXPECT_FALSE(rig.prepare(0, 2, 2, 7));  // no such transfer mode
  EXPECT_TRUE(rig.prepare(0, 8, 4, platform::kTransferLsbFirst));
  // A start without a prepared page, and requests with short buffers, do nothing.
  rig.sim->unlockMemory();
  // With the memory unlocked, this start posts nothing, as the final check shows.
  rig.sim->ioControl(platform::kQvhStartTransfer, nullptr, 0, nullptr, 0);
  uint8_t small[1];
  // A one-byte buffer is too short for the eight-byte command state, so the request fails.
  EXPECT_FALSE(rig.sim->ioControl(platform::kQvhCommandState, nullptr, 0, small, 1));
  EXPECT_FALSE(rig.sim->ioControl(platform::kQvhPreparePage, small, 1, small, 1));
  EXPECT_FALSE(rig.sim->ioControl(99, nullptr, 0, nullptr, 0));
  EXPECT_TRUE(rig.posted.words.empty());
}

TEST(PrinterSim, RegistersAndCommandsOfAFaultyEngine) {
  platform::SimFaults faults;
  faults.paperOut = 1;
  faults.commandTimeouts = 1;
  SimRig rig(faults);
  uint8_t printer[8];
  put32(printer, 1);
  put32(printer + 4, 1);
  rig.sim->ioControl(platform::kQvhSetPrinter, printer, 8, nullptr, 0);
  auto reg0 = [&] {
    // The port bytes are the little-endian 0x140 given to the constructor.
    uint8_t port[2] = {0x40, 0x01}, v = 0;
    rig.sim->ioControl(platform::kQvhReadPort, port, 2, &v, 1);
    return v;
  };
  auto command = [&](uint8_t c) {
    rig.sim->ioControl(platform::kQvhSendCommand, &c, 1, nullptr, 0);
    uint8_t state[8] = {};
    rig.sim->ioControl(platform::kQvhCommandState, nullptr, 0, state, 8);
    // Byte 0 of the state is the result code and byte 4 is the condition that was reported.
    return std::pair{int(state[0]), int(state[4])};
  };
  EXPECT_EQ(reg0(), 0x80 | 0x08 | 0x01);  // fine mode, a condition to report, on line
  // The single configured time-out consumes the first send, and the repeat completes with result
  // 1.
  EXPECT_EQ(command(1).first, 2);         // timed out
  EXPECT_EQ(command(1), (std::pair{1, 0x02}));
  EXPECT_EQ(command(2), (std::pair{1, 0x10}));  // paper out, reported once
  // Once paper out has been reported, register 0 loses its 0x08 flag.
  EXPECT_EQ(reg0(), 0x80 | 0x01);
  uint8_t hw[8] = {};
  rig.sim->ioControl(platform::kQvhHardwareSettings, nullptr, 0, hw, 8);
  // The hardware settings echo the constructor's 0x140 and 10.
  EXPECT_EQ(hw[0] | hw[1] << 8, 0x140);
  EXPECT_EQ(hw[4], 10);
}

}  // namespace
