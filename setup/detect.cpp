// Detection follows the order the installation has always used: the parallel ports first,
// then a controller card at its I/O bases, and only when no card answers a printer on a
// parallel port. Every write to a parallel register is issued twice, as slow ports need.
#include "setup/detect.h"

#include "platform/ini.h"
#include "setup/models.h"

namespace setup {

namespace {

// Addresses are tried in this order.
constexpr uint16_t kParallelAddresses[] = {0x3BC, 0x378, 0x278};
// 0x140 comes twice: the first look at the default base, then the list of bases.
constexpr uint16_t kCardBases[] = {0x140, 0x140, 0x180, 0x240, 0x280};
// As bits of the second PIC these lines are 2, 3, 4 and 7 (irq - 8).
constexpr int kCardIrqs[] = {10, 11, 12, 15};

constexpr uint16_t kPic1Command = 0x20, kPic2Command = 0xA0, kPic2Mask = 0xA1;
// On an 8259 this command makes the next read of the command port return the interrupt request
// register.
constexpr uint8_t kReadRequestRegister = 0x0A;

void out2(PortIo& io, uint16_t port, uint8_t v) {
  io.out(port, v);
  io.out(port, v);
}

// Control register bit changes of the parallel port (each write twice).
void controlClear(PortIo& io, uint16_t p, uint8_t bits) {
  // Read-modify-write of the control register at p + 2, with the result written twice.
  out2(io, uint16_t(p + 2), uint8_t(io.in(uint16_t(p + 2)) & ~bits));
}
void controlSet(PortIo& io, uint16_t p, uint8_t bits) {
  out2(io, uint16_t(p + 2), uint8_t(io.in(uint16_t(p + 2)) | bits));
}

// Puts zero on the data lines, clears control bit 3 and sets bit 1, then pulses data value 4
// between two zeros.
void enterIdentification(PortIo& io, uint16_t p) {
  out2(io, p, 0);
  out2(io, uint16_t(p + 2), uint8_t((io.in(uint16_t(p + 2)) & ~0x08) | 0x02));
  out2(io, p, 4);
  out2(io, p, 0);
}

}  // namespace

std::array<uint16_t, 3> findParallelPorts(PortIo& io) {
  std::array<uint16_t, 3> ports{0, 0, 0};
  for (uint16_t a : kParallelAddresses) {
    const uint8_t v = io.in(a);
    // A port counts as present only if its data register reads back first the complement and then
    // the original value. The original value is written back last.
    io.out(a, uint8_t(~v));
    if (io.in(a) != uint8_t(~v)) continue;
    io.out(a, v);
    if (io.in(a) != v) continue;
    ports[0] = a;  // the last port present is port 1
  }
  return ports;
}

bool probeCard(PortIo& io, uint16_t base) {
  const uint16_t r0 = base, r1 = uint16_t(base + 1), r2 = uint16_t(base + 2);
  uint8_t v = io.in(r0);
  // Register 0 must have bit 2 set and at least one of bits 5 and 6 before the reset write.
  if (!(v & 0x04) || !(v & 0x60)) return false;
  io.out(r0, 0);
  v = io.in(r0);
  if ((v & 0x44) != 0x44 || (v & 0x20)) return false;
  // Bit 7 after the reset is kept, and shifted right by 5 it lands on bit 2 of register 2. For
  // example, 0x80 gives 0x04, so the first write below is 0x06.
  const uint8_t bit7 = v & 0x80;
  io.out(r2, uint8_t((bit7 >> 5) | 0x02));
  v = io.in(r0);
  if ((v & 0x80) != bit7 || (v & 0x44) != 0x44 || (v & 0x30)) return false;
  io.out(r2, uint8_t(bit7 >> 5));
  v = io.in(r0);
  if ((v & 0x80) != bit7 || (v & 0x44) != 0x44 || (v & 0x20)) return false;
  io.out(r2, uint8_t(((io.in(r0) >> 5) & 0x04) | 0x80));
  io.out(r1, 0);
  // An empty delay function is skipped.
  if (io.delay) io.delay();
  io.out(r0, 0);
  return true;
}

int probeCardIrq(PortIo& io, uint16_t base) {
  const uint8_t mask = io.in(kPic2Mask);
  uint8_t probeBits = 0;
  // probeBits is 0x04 | 0x08 | 0x10 | 0x80 = 0x9C. Masking these lines keeps the test request away
  // from the CPU, while the request register still records it.
  for (int irq : kCardIrqs) probeBits |= uint8_t(1 << (irq - 8));
  io.out(kPic2Mask, uint8_t(mask | probeBits));
  io.out(kPic2Command, kReadRequestRegister);
  const uint8_t before = io.in(kPic2Command);
  io.out(uint16_t(base + 1), 0x20);
  io.out(kPic2Command, kReadRequestRegister);
  const uint8_t after = io.in(kPic2Command);
  io.out(kPic2Mask, mask);
  io.out(uint16_t(base + 1), 0);
  // Only bits that were newly raised count. Two raised lines, such as 0x18, match no entry and
  // give 0.
  const uint8_t raised = uint8_t(after & ~before & probeBits);
  for (int irq : kCardIrqs)
    if (raised == uint8_t(1 << (irq - 8))) return irq;
  return 0;
}

uint16_t readCardProduct(PortIo& io, uint16_t base) {
  uint16_t code = 0;
  // Bits 4..6 of each register give 3 bits, with register 6 supplying the highest. The 15-bit
  // result then loses bit 14.
  for (int reg : {6, 4, 3, 2, 1}) code = uint16_t((code << 3) | ((io.in(uint16_t(base + reg)) >> 4) & 7));
  return uint16_t(code & ~0x4000);
}

int identifyParallelPrinter(PortIo& io, uint16_t p) {
  const uint16_t status = uint16_t(p + 1), control = uint16_t(p + 2);
  enterIdentification(io, p);
  int id = -1;
  const uint8_t kept = io.in(control);
  out2(io, control, uint8_t(kept | 0x08));
  // A printer answers only if status bit 4 reads low while control bit 3 is set, and high while it
  // is clear.
  const bool selectLow = !(io.in(status)&0x10);
  out2(io, control, uint8_t(kept & ~0x08));
  const bool selectHigh = io.in(status)&0x10;
  out2(io, control, kept);
  if (selectLow && selectHigh) {
    out2(io, control, uint8_t((io.in(control) & ~0x01) | 0x0A));
    id = 0;
    // Data values 4 down to 0 each yield 3 bits: status bit 7 becomes bit 2, bit 5 becomes bit 1,
    // and bit 3 becomes bit 0. The first read ends up highest.
    for (int n = 4; n >= 0; --n) {
      out2(io, p, uint8_t(n));
      const uint8_t s = io.in(status);
      id = (id << 3) | ((s >> 5) & 4) | ((s >> 4) & 2) | ((s >> 3) & 1);
    }
  }
  // Whether or not a printer answered, control bit 2 is driven low and then high.
  controlClear(io, p, 0x04);
  controlSet(io, p, 0x04);
  return id;
}

int probeParallelIrq(PortIo& io, uint16_t p) {
  const uint16_t control = uint16_t(p + 2);
  // Both values are written back near the end of the probe.
  const uint8_t keptData = io.in(p), keptControl = io.in(control);
  controlClear(io, p, 0x10);
  enterIdentification(io, p);
  out2(io, control, uint8_t((io.in(control) & ~0x01) | 0x0A));
  out2(io, p, 0);
  controlSet(io, p, 0x01);
  controlClear(io, p, 0x01);
  controlClear(io, p, 0x0A);
  out2(io, p, uint8_t(~io.in(p)));
  controlSet(io, p, 0x10);
  io.out(kPic1Command, kReadRequestRegister);
  const uint8_t before = io.in(kPic1Command);
  controlSet(io, p, 0x02);
  io.out(kPic1Command, kReadRequestRegister);
  const uint8_t after = io.in(kPic1Command);
  int irq = 0;
  const uint8_t differ = uint8_t((before ^ after) & 0xF8);
  for (int n = 3; n <= 7; ++n)
    if (differ == uint8_t(1 << n)) irq = n;
  controlClear(io, p, 0x10);
  out2(io, p, keptData);
  out2(io, control, keptControl);
  controlClear(io, p, 0x04);
  controlSet(io, p, 0x04);
  return irq;
}

Hardware detectHardware(PortIo& io, const platform::Root& root) {
  Hardware hw;
  const std::array<uint16_t, 3> ports = findParallelPorts(io);
  // The first base that answers wins, and the loop stops there.
  for (uint16_t base : kCardBases) {
    if (!probeCard(io, base)) continue;
    hw.kind = HardwareKind::card;
    hw.ioBase = base;
    hw.irq = probeCardIrq(io, base);
    // A probe result of 0 also adds this line.
    if (hw.irq != 10 && hw.irq != 11 && hw.irq != 12 && hw.irq != 15) hw.lines.push_back("Error: invalid IRQ");
    hw.productCode = readCardProduct(io, base);
    if (hw.productCode == 1) hw.productCode = 0x2001;
    if (hw.productCode == 3) hw.productCode = 0x2003;
    break;
  }
  // "LPV" is added whenever no card answered, before any printer is looked for.
  if (hw.kind == HardwareKind::none) {
    hw.lines.push_back("LPV");
    for (int n = 1; n <= 3; ++n) {
      const uint16_t p = ports[size_t(n - 1)];
      if (p == 0) continue;
      const int id = identifyParallelPrinter(io, p);
      if (id < 0) continue;
      hw.kind = HardwareKind::parallel;
      hw.port = n;
      hw.productCode = uint16_t(id & ~0x4000);
      platform::Profile profile(root);
      // A SoundBlaster on IRQ 7 with port 1, or on IRQ 5 with port 2, is taken as the printer's
      // line without probing.
      const int sound = profile.getInt("SYSTEM.INI", "sndblst.drv", "int", 0);
      if ((sound == 7 && n == 1) || (sound == 5 && n == 2)) {
        hw.lines.push_back("Potential IRQ conflict with SoundBlaster");
        hw.irq = sound;
      } else {
        hw.irq = probeParallelIrq(io, p);
        if (hw.irq == 0) {
          hw.lines.push_back("Potential IRQ conflict");
          // When no line is found, port 2 is given IRQ 5 and the other ports IRQ 7.
          hw.irq = n == 2 ? 5 : 7;
        }
      }
      break;
    }
  }
  // failed stays true when nothing was found.
  if (hw.kind == HardwareKind::none) return hw;
  if (auto record = findModel(hw.productCode)) {
    hw.record = *record;
    hw.failed = false;
    // For record 6 on a card, register 2 gets bit 7 of register 0 moved to bit 2, the same value
    // probeCard writes without bit 1.
    if (*record == 6 && hw.kind == HardwareKind::card)
      io.out(uint16_t(hw.ioBase + 2), uint8_t((io.in(hw.ioBase) & 0x80) >> 5));
  } else {
    hw.lines.push_back("Could not find Product Code for this printer.");
  }
  return hw;
}

}  // namespace setup
