// Hardware detection against the machine model: each outcome the model can describe.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "platform/ini.h"
#include "setup/detect.h"
#include "setup/models.h"
#include "tests/platform/test_root.h"

using namespace setup;
using platform::MachineModel;
using platform::MachinePorts;
using platform_test::TempRoot;

namespace {

// Rig routes PortIo's read and write callbacks to the simulated MachinePorts. The lambdas capture
// this, so a copied or moved Rig would still point at the old ports.
struct Rig {
  MachinePorts ports;
  PortIo io;
  explicit Rig(MachineModel m)
      : ports(std::move(m)),
        io{[this](uint16_t p) { return ports.in(p); }, [this](uint16_t p, uint8_t v) { ports.out(p, v); }, {}} {}
};

// This is a machine with the card at the given base, IRQ and product code; every other field keeps
// MachineModel's default.
MachineModel cardAt(uint16_t base, uint8_t irq, uint16_t product) {
  MachineModel m;
  m.cardIoBase = base;
  m.cardIrq = irq;
  m.cardProduct = product;
  return m;
}

// This is a machine without the card and with one parallel port, where a printer answers with the
// given code and IRQ; an IRQ of 0 means the port raises none.
MachineModel printerOn(uint16_t port, uint16_t code, uint8_t irq) {
  MachineModel m;
  m.card = false;
  m.parallelPorts = {port};
  m.printerPort = port;
  m.printerCode = code;
  m.printerIrq = irq;
  return m;
}

// One expected detection: the I/O base is compared only for a card, and a record of -1 means no
// product record was chosen.
struct DetectCase {
  const char* what;
  MachineModel machine;
  const char* soundInt;  // [sndblst.drv] int of SYSTEM.INI, nullptr: none
  HardwareKind kind;
  bool failed;
  int irq;
  uint16_t ioBase;
  int port;
  int record;
  std::vector<std::string> lines;
};

}  // namespace

TEST(Detect, OutcomesOfTheMachineModel) {
  MachineModel nothing;
  nothing.card = false;
  MachineModel printerWithoutPort = printerOn(0x378, 0x0006, 7);
  // With the only port removed, the printer is unreachable, so detection finds nothing.
  printerWithoutPort.parallelPorts.clear();
  // clang-format off
    const DetectCase cases[] = {
        {"card at 0x140", cardAt(0x140, 10, 0x2003), nullptr, HardwareKind::card, false, 10, 0x140, 0, 3, {}},
        {"card at 0x180", cardAt(0x180, 11, 0x2001), nullptr, HardwareKind::card, false, 11, 0x180, 0, 0, {}},
        {"card at 0x240", cardAt(0x240, 12, 0x2007), nullptr, HardwareKind::card, false, 12, 0x240, 0, 10, {}},
        {"card at 0x280", cardAt(0x280, 15, 0x200A), nullptr, HardwareKind::card, false, 15, 0x280, 0, 12, {}},
        {"old code 1 is 0x2001", cardAt(0x140, 10, 1), nullptr, HardwareKind::card, false, 10, 0x140, 0, 0, {}},
        {"old code 3 is 0x2003", cardAt(0x140, 10, 3), nullptr, HardwareKind::card, false, 10, 0x140, 0, 3, {}},
        {"bit 0x4000 cleared", cardAt(0x140, 10, 0x6002), nullptr, HardwareKind::card, false, 10, 0x140, 0, 7, {}},
        {"card IRQ 13 is not probed", cardAt(0x140, 13, 0x2003), nullptr, HardwareKind::card, false, 0, 0x140, 0, 3,
         {"Error: invalid IRQ"}},
        {"unknown product code", cardAt(0x140, 10, 0x2006), nullptr, HardwareKind::card, true, 10, 0x140, 0, -1,
         {"Could not find Product Code for this printer."}},
        {"card at a base never probed", cardAt(0x100, 10, 0x2003), nullptr, HardwareKind::none, true, 0, 0, 0, -1, {"LPV"}},
        {"nothing found", nothing, nullptr, HardwareKind::none, true, 0, 0, 0, -1, {"LPV"}},
        {"supported parallel printer", printerOn(0x378, 0x0006, 7), nullptr, HardwareKind::parallel, false, 7, 0, 1, 1,
         {"LPV"}},
        {"parallel printer on IRQ 5", printerOn(0x278, 0x0003, 5), nullptr, HardwareKind::parallel, false, 5, 0, 1, 5,
         {"LPV"}},
        {"unknown parallel printer", printerOn(0x378, 0x0011, 7), nullptr, HardwareKind::parallel, true, 7, 0, 1, -1,
         {"LPV", "Could not find Product Code for this printer."}},
        {"printer without a port", printerWithoutPort, nullptr, HardwareKind::none, true, 0, 0, 0, -1, {"LPV"}},
        {"port raises no IRQ", printerOn(0x378, 0x0008, 0), nullptr, HardwareKind::parallel, false, 7, 0, 1, 2,
         {"LPV", "Potential IRQ conflict"}},
        {"sound card on IRQ 7", printerOn(0x378, 0x0006, 7), "7", HardwareKind::parallel, false, 7, 0, 1, 1,
         {"LPV", "Potential IRQ conflict with SoundBlaster"}},
        {"sound card elsewhere", printerOn(0x378, 0x0006, 7), "5", HardwareKind::parallel, false, 7, 0, 1, 1, {"LPV"}},
    };
  // clang-format on
  for (const DetectCase& c : cases) {
    // Each case gets its own root, so the SYSTEM.INI written for one sound case never reaches the
    // next.
    SCOPED_TRACE(c.what);
    TempRoot t;
    // The sound driver's int entry is written only when a case names one. With IRQ 7 for both
    // printer and sound card, a conflict line is added; with 5 it is not.
    if (c.soundInt) {
      platform::Profile p(t.root());
      ASSERT_TRUE(p.writeString("SYSTEM.INI", "sndblst.drv", "int", std::string(c.soundInt)));
    }
    Rig rig(c.machine);
    const Hardware hw = detectHardware(rig.io, t.root());
    EXPECT_EQ(hw.kind, c.kind);
    EXPECT_EQ(hw.failed, c.failed);
    EXPECT_EQ(hw.irq, c.irq);
    if (c.kind == HardwareKind::card) { EXPECT_EQ(hw.ioBase, c.ioBase); }
    EXPECT_EQ(hw.port, c.port);
    EXPECT_EQ(hw.record, c.record);
    EXPECT_EQ(hw.lines, c.lines);
  }
}

// Only the first of the three returned slots is filled. The cases show it holds 0x278 over 0x378
// over 0x3BC whenever several are present, and that 0x2F8 is never taken.
TEST(Detect, ParallelPortsTheLastPresentBecomesPortOne) {
  struct Case {
    std::vector<uint16_t> present;
    uint16_t port1;
    // clang-format off
    } cases[] = {
        {{0x378}, 0x378}, {{0x3BC}, 0x3BC}, {{0x3BC, 0x278}, 0x278}, {{0x3BC, 0x378, 0x278}, 0x278}, {{}, 0},
        {{0x2F8}, 0},  // no parallel address
    };
  // clang-format on
  for (const Case& c : cases) {
    MachineModel m;
    m.card = false;
    m.parallelPorts = c.present;
    Rig rig(m);
    const auto ports = findParallelPorts(rig.io);
    EXPECT_EQ(ports[0], c.port1) << c.present.size();
    EXPECT_EQ(ports[1], 0);
    EXPECT_EQ(ports[2], 0);
  }
}

TEST(Detect, IdentificationReadsFifteenBits) {
  // Codes up to 0x7FFF, including the alternating patterns 0x5555 and 0x2AAA, must come back
  // whole, so each of the fifteen bits is read on its own.
  for (uint16_t code : {0x0000, 0x0006, 0x7FFF, 0x5555, 0x2AAA}) {
    Rig rig(printerOn(0x378, code, 7));
    EXPECT_EQ(identifyParallelPrinter(rig.io, 0x378), code);
    EXPECT_EQ(identifyParallelPrinter(rig.io, 0x278), -1);  // no port there
  }
  MachineModel portOnly;
  portOnly.card = false;
  Rig rig(portOnly);
  EXPECT_EQ(identifyParallelPrinter(rig.io, 0x378), -1);  // a port, no printer
}

TEST(Detect, KiteDuoGetsItsResolutionBitInRegisterTwo) {
  // Product 0x2004 selects record 6, and detection also writes the register at base + 2, whose
  // masked bits are then checked.
  Rig rig(cardAt(0x180, 10, 0x2004));
  const Hardware hw = detectHardware(rig.io, TempRoot().root());
  EXPECT_EQ(hw.record, 6);
  EXPECT_EQ(rig.ports.in(0x182) & 0x8F, 0);  // bit 7 of register 0 is clear: 0 >> 5
}

TEST(Detect, CardIrqProbeRestoresTheMask) {
  Rig rig(cardAt(0x140, 11, 0x2003));
  // The probe may change the mask at port 0xA1 while it looks for the IRQ, so a known value, 0x42,
  // is set first and must be there afterwards.
  rig.ports.out(0xA1, 0x42);
  EXPECT_EQ(probeCardIrq(rig.io, 0x140), 11);
  EXPECT_EQ(rig.ports.in(0xA1), 0x42);
}
