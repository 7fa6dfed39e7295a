// Hardware detection: the parallel ports, the controller card with its interrupt line, and a
// printer on a parallel port, found by reading and writing I/O ports.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/root.h"

namespace setup {

// The port reads and writes detection makes (the machine, or a test's script).
struct PortIo {
  std::function<uint8_t(uint16_t port)> in;
  std::function<void(uint16_t port, uint8_t value)> out;
  std::function<void()> delay;  // the short pause of the card reset; may be empty
};

enum class HardwareKind { card = 1, parallel = 2, none = 3 };

struct Hardware {
  HardwareKind kind = HardwareKind::none;
  int irq = 0;
  uint16_t ioBase = 0;  // card: its I/O base
  int port = 0;         // parallel printer: port number 1..3
  uint16_t productCode = 0;
  int record = -1;                 // index into kModelTable; -1: not found
  bool failed = true;              // nothing found, or a product code not in the table
  std::vector<std::string> lines;  // the error and warning texts, one per line, in order
};

// The parallel port addresses of ports 1..3 (0: no port).
std::array<uint16_t, 3> findParallelPorts(PortIo& io);
// Probes a controller card at base; true when it answers.
bool probeCard(PortIo& io, uint16_t base);
// The card's interrupt line among 10, 11, 12 and 15; 0 when not exactly one was raised.
int probeCardIrq(PortIo& io, uint16_t base);
// The card's product code from registers 6, 4, 3, 2 and 1.
uint16_t readCardProduct(PortIo& io, uint16_t base);
// The 15-bit identification of a printer on the parallel port at address p; -1: none.
int identifyParallelPrinter(PortIo& io, uint16_t p);
// The interrupt line the parallel port at address p raises (3..7); 0: none found.
int probeParallelIrq(PortIo& io, uint16_t p);

// The whole detection. SYSTEM.INI of the root's Windows folder is read for the sound card rule.
Hardware detectHardware(PortIo& io, const platform::Root& root);

}  // namespace setup
