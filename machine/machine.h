// The machine model: the hardware of the simulated PC, kept in ROOT/machine.ini.
//
// It says which controller card sits at which I/O base with which IRQ and product code,
// which parallel ports exist, and which printer answers on which port with which
// identification and interrupt line:
//
//   [Card]                         [Parallel]
//   IOBase=0x140   (none: no card)  Ports=0x378      (addresses present, comma separated)
//   IRQ=10                          Printer=0x378    (the port a printer answers on; none)
//   ProductCode=0x2003              PrinterCode=0x0006
//                                   PrinterIRQ=7     (the line its port raises; 0: none)
//
// A root without the file has the default machine: the card at 0x140 with IRQ 10 and
// product code 0x2003, one parallel port at 0x378 and no printer on it.
//
// MachinePorts answers the port reads and writes of the setup program's detection from the
// model: the card's registers, the parallel ports' data, status and control registers, and the
// request and mask registers of the two interrupt controllers. The simulated printer behind
// the driver takes the card's I/O base from the same model.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/root.h"

namespace platform {

inline constexpr std::string_view kMachineFileName = "machine.ini";

struct MachineModel {
  bool card = true;                            // a controller card is fitted
  uint16_t cardIoBase = 0x140;                 // its I/O base (registers base+0 .. base+6)
  uint8_t cardIrq = 10;                        // the line it raises
  uint16_t cardProduct = 0x2003;               // 15-bit product code its registers 6, 4, 3, 2, 1 give
  std::vector<uint16_t> parallelPorts{0x378};  // parallel port addresses present
  uint16_t printerPort = 0;                    // the port a parallel printer answers on; 0: none
  uint16_t printerCode = 0;                    // its 15-bit identification
  uint8_t printerIrq = 7;                      // the line its port raises; 0: none
};

// Reads ROOT/machine.ini (missing file: the default machine). A damaged file or a bad value
// gives nullopt and *error.
std::optional<MachineModel> readMachine(const Root& root, std::string* error);
// Writes ROOT/machine.ini whole.
bool writeMachine(const Root& root, const MachineModel& model, std::string* error);
// The file's text for a model.
std::string formatMachine(const MachineModel& model);
// Sets one key ("card", "irq", "product", "ports", "printer", "printer-code", "printer-irq")
// from its text form; false and *error for an unknown key or a bad value.
bool setMachineKey(MachineModel& model, const std::string& key, const std::string& value, std::string* error);

// Port reads and writes of the simulated PC, answered from a machine model.
class MachinePorts {
 public:
  explicit MachinePorts(MachineModel model);

  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);

  const MachineModel& model() const { return model_; }

 private:
  struct Parallel {
    uint16_t base = 0;
    uint8_t data = 0, control = 0x0C;
    bool printer = false;
  };
  Parallel* parallelAt(uint16_t port, int* reg);
  uint8_t cardRead(int reg);
  void cardWrite(int reg, uint8_t value);
  uint8_t parallelStatus(const Parallel& p) const;
  void raiseLines();

  MachineModel model_;
  std::vector<Parallel> ports_;
  uint8_t cardReg_[3]{0, 0, 0};              // what was written to card registers 0..2
  bool cardModeHigh_ = false;                // register 0 bit 7
  std::array<uint8_t, 2> mask_{0, 0};        // interrupt masks of the first and second controller
  std::array<uint8_t, 2> ocw3_{0x0A, 0x0A};  // what a read of port 0x20 / 0xA0 returns
  std::array<uint8_t, 2> request_{0, 0};     // request registers
};

}  // namespace platform
