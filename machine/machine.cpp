/*
 * Reads, checks and writes a small INI description of simulated PC hardware: an adapter card, its
 * interrupt and product code, and up to eight parallel ports, one of which may hold a printer.
 * Then it emulates that hardware's I/O ports. setMachineKey is the only place a value is
 * validated: readMachine maps INI section and name pairs onto its keys, and formatMachine writes
 * the same entries back, so a saved model reads in unchanged. MachinePorts answers in and out on
 * the interrupt controllers' ports, the card's registers and each parallel port's three registers.
 * Each card or parallel write recomputes the pending interrupt requests through raiseLines.
 */
#include "machine/machine.h"

#include <algorithm>
#include <cstdio>

#include "platform/file_store.h"
#include "platform/ini.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The size limit passed to readFile for the machine file.
constexpr size_t kMaxMachineBytes = 64 * 1024;
// The "ports" key rejects a ninth address.
constexpr size_t kMaxParallelPorts = 8;

// Spaces and tabs are trimmed from both ends, and a leading 0x or 0X selects hex; otherwise the
// text is decimal. "0x140" gives 320. "0x" alone is read as decimal, so its 'x' fails.
std::optional<uint32_t> parseNumber(const std::string& text, uint32_t limit) {
  std::string t = text;
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.erase(t.begin());
  if (t.empty()) return std::nullopt;
  int base = 10;
  size_t at = 0;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) base = 16, at = 2;
  uint64_t v = 0;
  for (; at < t.size(); ++at) {
    char c = t[at];
    // Any character that is not a hex digit maps to 99, which is at least any base and so is
    // rejected. Hex letters in decimal text fail the same way, since 10 >= 10.
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : 99;
    if (d >= base) return std::nullopt;
    v = v * uint64_t(base) + uint64_t(d);
    // Checking after every digit keeps v below limit*16+16, so the 64-bit value can never
    // overflow.
    if (v > limit) return std::nullopt;
  }
  return uint32_t(v);
}

// An empty value counts as none too.
bool isNone(const std::string& v) { return v == "none" || v == "None" || v == "NONE" || v.empty(); }

std::string hex(uint32_t v, int digits) {
  char b[16];
  // hex(0x378, 3) gives "0x378" and hex(6, 4) gives "0x0006", in upper-case digits.
  std::snprintf(b, sizeof b, "0x%0*X", digits, v);
  return b;
}

}  // namespace

// Each branch assigns to m only after its value passes, so on false the model is unchanged. If
// error is given, it receives "key=value:" followed by what was expected.
bool setMachineKey(MachineModel& m, const std::string& key, const std::string& value, std::string* error) {
  auto bad = [&](const std::string& what) {
    if (error) *error = key + "=" + value + ": " + what;
    return false;
  };
  auto number = [&](uint32_t limit) { return parseNumber(value, limit); };
  if (key == "card") {
    if (isNone(value)) {
      m.card = false;
      return true;
    }
    auto v = number(0xFFF8);
    if (!v) return bad("an I/O base (0x140) or none");
    m.card = true;
    m.cardIoBase = uint16_t(*v);
  } else if (key == "irq") {
    auto v = number(15);
    if (!v) return bad("an IRQ 0..15");
    m.cardIrq = uint8_t(*v);
  } else if (key == "product") {
    // The code is read back by cardRead as five 3-bit groups, so 15 bits is the whole of it.
    auto v = number(0x7FFF);
    if (!v) return bad("a 15-bit product code (0x2003)");
    m.cardProduct = uint16_t(*v);
  } else if (key == "ports") {
    std::vector<uint16_t> ports;
    if (!isNone(value)) {
      size_t at = 0;
      // The <= bound lets a piece after a trailing comma be parsed. "0x378," then fails on its
      // empty second piece. "0x378,0x278" ends with at at 12, which is past the size of 11.
      while (at <= value.size()) {
        size_t comma = value.find(',', at);
        if (comma == std::string::npos) comma = value.size();
        auto v = parseNumber(value.substr(at, comma - at), 0xFFFC);
        if (!v) return bad("port addresses separated by commas (0x378,0x278) or none");
        // The count is checked before the push, so eight addresses pass and the ninth is rejected.
        if (ports.size() == kMaxParallelPorts) return bad("at most 8 ports");
        ports.push_back(uint16_t(*v));
        at = comma + 1;
      }
    }
    m.parallelPorts = ports;
  } else if (key == "printer") {
    if (isNone(value)) {
      m.printerPort = 0;
      return true;
    }
    auto v = number(0xFFFC);
    // 0 is refused because a printerPort of 0 means no printer.
    if (!v || *v == 0) return bad("a parallel port address or none");
    m.printerPort = uint16_t(*v);
  } else if (key == "printer-code") {
    auto v = number(0x7FFF);
    if (!v) return bad("a 15-bit identification (0x0006)");
    m.printerCode = uint16_t(*v);
  } else if (key == "printer-irq") {
    auto v = number(15);
    if (!v) return bad("an IRQ 0..15 (0: none)");
    m.printerIrq = uint8_t(*v);
  } else {
    if (error)
      *error = "unknown machine key " + key + " (card, irq, product, ports, printer, printer-code, printer-irq)";
    return false;
  }
  return true;
}

// A missing file yields the default model. Other read failures and INI parse errors return nullopt
// with the reason. Rows are applied in order, absent entries keep their defaults, and the first
// bad value stops the read.
std::optional<MachineModel> readMachine(const Root& root, std::string* error) {
  MachineModel m;
  std::string text, why;
  fs::path file = root.dir / std::string(kMachineFileName);
  switch (readFile(file, kMaxMachineBytes, text, &why)) {
    case ReadStatus::missing: return m;
    case ReadStatus::ok: break;
    default:
      if (error) *error = file.string() + ": " + why;
      return std::nullopt;
  }
  IniDocument doc;
  if (!IniDocument::parse(text, kMachineFileName, doc, error)) return std::nullopt;
  struct Row {
    const char* section;
    const char* name;
    const char* key;
  };
  // The same section and name pairs that formatMachine writes.
  static constexpr Row rows[] = {
      {"Card", "IOBase", "card"},
      {"Card", "IRQ", "irq"},
      {"Card", "ProductCode", "product"},
      {"Parallel", "Ports", "ports"},
      {"Parallel", "Printer", "printer"},
      {"Parallel", "PrinterCode", "printer-code"},
      {"Parallel", "PrinterIRQ", "printer-irq"},
  };
  for (const Row& r : rows) {
    auto v = doc.get(r.section, r.name);
    if (!v) continue;
    if (!setMachineKey(m, r.key, *v, &why)) {
      if (error) *error = std::string(kMachineFileName) + " [" + r.section + "] " + r.name + ": " + why;
      return std::nullopt;
    }
  }
  return m;
}

// Turned-off settings are written as "none" (card off, no ports, printerPort 0), which
// setMachineKey maps back to the same state.
std::string formatMachine(const MachineModel& m) {
  std::string ports;
  for (uint16_t p : m.parallelPorts) ports += (ports.empty() ? "" : ",") + hex(p, 3);
  std::string out = "; The hardware of the simulated PC (qvctl machine changes it).\n[Card]\n";
  out += "IOBase=" + (m.card ? hex(m.cardIoBase, 3) : std::string("none")) + "\n";
  out += "IRQ=" + std::to_string(m.cardIrq) + "\n";
  out += "ProductCode=" + hex(m.cardProduct, 4) + "\n";
  out += "\n[Parallel]\nPorts=" + (ports.empty() ? std::string("none") : ports) + "\n";
  out += "Printer=" + (m.printerPort ? hex(m.printerPort, 3) : std::string("none")) + "\n";
  out += "PrinterCode=" + hex(m.printerCode, 4) + "\n";
  out += "PrinterIRQ=" + std::to_string(m.printerIrq) + "\n";
  return out;
}

bool writeMachine(const Root& root, const MachineModel& m, std::string* error) {
  std::error_code ec;
  fs::create_directories(root.dir, ec);
  if (ec) {
    if (error) *error = "cannot create " + root.dir.string() + ": " + ec.message();
    return false;
  }
  return replaceFile(root.dir / std::string(kMachineFileName), formatMachine(m), error);
}

// ---- port reads and writes ----

MachinePorts::MachinePorts(MachineModel model) : model_(std::move(model)) {
  // Every configured address becomes a Parallel. Those whose base equals printerPort carry the
  // printer.
  for (uint16_t base : model_.parallelPorts) {
    Parallel p;
    p.base = base;
    p.printer = model_.printerPort == base;
    ports_.push_back(p);
  }
}

// Each port spans base..base+2, and reg is set to 0 for data, 1 for status or 2 for control. If
// ranges overlap, the first port in the list wins.
MachinePorts::Parallel* MachinePorts::parallelAt(uint16_t port, int* reg) {
  for (Parallel& p : ports_)
    if (port >= p.base && port <= p.base + 2) {
      *reg = port - p.base;
      return &p;
    }
  return nullptr;
}

// Card registers: 0 shows bits 0x04 and 0x40 and the resolution mode in bit 7; 1 and 2 show
// what was written outside bits 4-6; bits 4-6 of registers 1, 2, 3, 4 and 6 carry the product
// code, three bits each (register 6 the highest). Bit 0x20 written to register 1 raises the
// card's interrupt line.
uint8_t MachinePorts::cardRead(int reg) {
  // With product 0x2003, register 1 shows 0x30 in bits 4-6, registers 2, 3 and 4 show 0, and
  // register 6 shows 0x20.
  const uint16_t code = model_.cardProduct;
  auto group = [&](int shift) { return uint8_t(((code >> shift) & 7) << 4); };
  switch (reg) {
    case 0: return uint8_t(0x44 | (cardModeHigh_ ? 0x80 : 0));
    case 1: return uint8_t((cardReg_[1] & 0x8F) | group(0));
    case 2: return uint8_t((cardReg_[2] & 0x8F) | group(3));
    case 3: return group(6);
    case 4: return group(9);
    case 6: return group(12);
    default: return 0;
  }
}

void MachinePorts::cardWrite(int reg, uint8_t value) {
  // Only registers 0-2 are stored; writes to 3-6 are dropped.
  if (reg < 0 || reg > 2) return;
  cardReg_[reg] = value;
}

uint8_t MachinePorts::parallelStatus(const Parallel& p) const {
  // A port with no printer attached reads 0x7F.
  if (!p.printer) return 0x7F;
  // Select-in (control bit 0x08) answers on status bit 0x10, inverted.
  uint8_t s = uint8_t(0x80 | 0x08 | ((p.control & 0x08) ? 0 : 0x10));
  // ID mode needs control bits 0x02 and 0x08 set and 0x01 clear, and data 0..4 picks a 3-bit group
  // of printerCode. With code 0x0006 and data 0, s starts at 0x88, is masked to 0, and the group 6
  // adds 0x80 and 0x20, giving 0xA0.
  const bool idMode = (p.control & 0x0A) == 0x0A && !(p.control & 0x01);
  if (idMode && p.data <= 4) {
    const int group = (model_.printerCode >> (3 * p.data)) & 7;
    s = uint8_t(s & ~0xA8);
    if (group & 4) s |= 0x80;
    if (group & 2) s |= 0x20;
    if (group & 1) s |= 0x08;
  }
  return s;
}

// request_ is rebuilt from nothing on each call. An IRQ of 8-15 sets its bit on the second
// controller and also bit 0x04 on the first. A printerIrq of 0 never raises a line.
void MachinePorts::raiseLines() {
  auto raise = [&](int irq) {
    if (irq >= 0 && irq < 8)
      request_[0] |= uint8_t(1 << irq);
    else if (irq >= 8 && irq < 16)
      request_[1] |= uint8_t(1 << (irq - 8)), request_[0] |= 0x04;
  };
  request_ = {0, 0};
  if (model_.card && (cardReg_[1] & 0x20)) raise(model_.cardIrq);
  for (const Parallel& p : ports_)
    if (p.printer && model_.printerIrq && (p.control & 0x10) && (p.control & 0x02)) raise(model_.printerIrq);
}

uint8_t MachinePorts::in(uint16_t port) {
  // The request register is readable only while the last recorded command was 0x0A; otherwise the
  // read gives 0.
  if (port == 0x20 || port == 0xA0) {
    const int c = port == 0xA0;
    return ocw3_[size_t(c)] == 0x0A ? request_[size_t(c)] : 0;
  }
  if (port == 0x21 || port == 0xA1) return mask_[port == 0xA1];
  // The card covers base..base+6 and is tested before the parallel ports, so it wins where they
  // overlap.
  if (model_.card && port >= model_.cardIoBase && port <= model_.cardIoBase + 6)
    return cardRead(port - model_.cardIoBase);
  int reg = 0;
  if (Parallel* p = parallelAt(port, &reg)) {
    if (reg == 0) return p->data;
    if (reg == 1) return parallelStatus(*p);
    return p->control;
  }
  return 0xFF;  // nothing answers: the bus floats
}

void MachinePorts::out(uint16_t port, uint8_t value) {
  if (port == 0x20 || port == 0xA0) {
    // Only writes whose bits 0x18 read 01 and whose 0x02 bit is set are kept, masked to 0x0B.
    // Every other write to these ports is ignored.
    if ((value & 0x18) == 0x08 && (value & 0x02)) ocw3_[port == 0xA0] = uint8_t(value & 0x0B);
    return;
  }
  if (port == 0x21 || port == 0xA1) {
    mask_[port == 0xA1] = value;
    return;
  }
  if (model_.card && port >= model_.cardIoBase && port <= model_.cardIoBase + 6) {
    cardWrite(port - model_.cardIoBase, value);
    raiseLines();
    return;
  }
  int reg = 0;
  if (Parallel* p = parallelAt(port, &reg)) {
    if (reg == 0) p->data = value;
    // Only the low six control bits are kept.
    if (reg == 2) p->control = uint8_t(value & 0x3F);
    // A data write recomputes the lines too, although only control bits 0x10 and 0x02 take part in
    // raising them.
    raiseLines();
  }
}

}  // namespace platform
