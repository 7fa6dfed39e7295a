// Macros: definition by recording, execute, call with the page state
// saved, the overlay run at every page eject, and deletion.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pcl/internal.h"

namespace pcl {

namespace {

// Returns null when the current slot is out of range or free, so every command ignores a missing
// macro.
Macro* currentMacro(Emulation& e) {
  const int s = e.current.macroSlot;
  if (s < 0 || s >= kMacroSlots || e.macros[size_t(s)].free()) return nullptr;
  return &e.macros[size_t(s)];
}

void freeData(Emulation& e, Macro& m) {
  e.heap.free(m.data);
  m.data = nullptr;
  m.length = m.capacity = 0;
}

// The slot is freed by giving it id 0xFFFF. The overlay is cancelled when it pointed at this slot.
void deleteMacro(Emulation& e, int slot) {
  Macro& m = e.macros[size_t(slot)];
  freeData(e, m);
  m.id = 0xFFFF;
  m.flags = 0;
  if (e.overlaySlot == slot) e.overlaySlot = 0xFFFF;
}

// Feeds a macro's bytes to the parser. The bytes are copied first: the
// macro may delete or redefine itself while it runs. Macros running inside
// macros stop at a depth, and the bytes macros feed a job are bounded.
void runMacro(Emulation& e, const Macro& m) {
  // A run that is too deep or longer than the job's remaining allowance does not happen at all.
  // The length is charged before running, so nested runs draw on the same allowance.
  if (e.runDepth >= kMaxMacroRunDepth || m.length > e.macroBytesLeft) return;
  e.macroBytesLeft -= m.length;
  std::vector<uint8_t> bytes(m.data, m.data + m.length);
  ++e.runDepth;
  parseNested(e, bytes.data(), bytes.size());
  --e.runDepth;
}

}  // namespace

// Ids outside 0 to 32767 are ignored. A slot already holding the id is reused, else the lowest
// free slot takes it. With no slot free, the current macro stays unchanged.
void macroId(Emulation& e, int id) {
  if (id < 0 || id > 32767) return;
  int slot = -1;
  for (int i = 0; i < kMacroSlots && slot < 0; ++i)
    if (e.macros[size_t(i)].id == id) slot = i;
  for (int i = 0; i < kMacroSlots && slot < 0; ++i)
    if (e.macros[size_t(i)].free()) slot = i;
  if (slot < 0) return;
  e.macros[size_t(slot)].id = uint16_t(id);
  e.current.macroId = uint16_t(id);
  e.current.macroSlot = int16_t(slot);
}

// The op codes: 0 restarts recording into the current macro and 1 stops it. 2 executes and 3
// calls. 4 and 5 set and clear the overlay. 6 deletes all macros holding data, 7 only those
// without flag bit 0, and 8 the current one. 9 and 10 clear and set flag bit 0, which keeps a
// macro through resetMacros.
void macroControl(Emulation& e, int op) {
  Macro* m = currentMacro(e);
  const bool hasData = m && m->data && m->length > 0;
  switch (op) {
    case 0:
      if (!m) return;
      m->flags = 0;
      freeData(e, *m);
      e.recording = true;
      break;
    case 1: e.recording = false; break;
    case 2:
      if (hasData) runMacro(e, *m);
      break;
    case 3: {
      if (!hasData || e.nesting >= kMacroNesting) return;
      // A call saves the page record at its nesting level and restores it afterwards, so the
      // macro's page changes do not last. Fonts are then reselected for the restored criteria.
      const int depth = e.nesting++;
      e.callSave[size_t(depth)] = e.current;
      runMacro(e, *m);
      e.current = e.callSave[size_t(depth)];
      e.nesting = depth;
      selectBoth(e);
      break;
    }
    case 4:
      if (m) e.overlaySlot = uint16_t(e.current.macroSlot);
      break;
    case 5: e.overlaySlot = 0xFFFF; break;
    case 6:
    case 7:
      for (int i = 0; i < kMacroSlots; ++i) {
        const Macro& k = e.macros[size_t(i)];
        if (!k.free() && k.data && k.length && (op == 6 || !(k.flags & 1))) deleteMacro(e, i);
      }
      break;
    case 8:
      if (hasData) deleteMacro(e, e.current.macroSlot);
      break;
    case 9:
      if (hasData) m->flags &= uint16_t(~1u);
      break;
    case 10:
      if (hasData) m->flags |= 1;
      break;
    default: break;
  }
}

void recordBytes(Emulation& e, const uint8_t* data, size_t n) {
  Macro* m = currentMacro(e);
  if (!m) return;
  for (size_t i = 0; i < n; ++i) {
    if (m->length == m->capacity) {
      // Capacity grows in 512-byte steps; this check keeps capacity + 512 within 32 bits.
      if (m->capacity > UINT32_MAX - 512) return;
      uint8_t* grown = e.heap.resize(m->data, m->capacity + 512);
      if (!grown) return;  // the byte is dropped
      m->data = grown;
      m->capacity += 512;
    }
    m->data[m->length++] = data[i];
  }
}

// The overlay runs on the default page record but keeps the current copies, paper and orientation,
// and the page record is restored afterwards. overlayRunning stops an eject inside the overlay
// from running it again.
void runOverlay(Emulation& e) {
  if (e.overlaySlot >= kMacroSlots || e.overlayRunning) return;
  const Macro& m = e.macros[e.overlaySlot];
  if (m.free() || !m.data || !m.length) return;
  e.overlayRunning = true;
  e.overlaySave = e.current;
  PageRecord& c = e.current;
  c = e.defaults;
  c.copies = e.overlaySave.copies;
  c.paperSource = e.overlaySave.paperSource;
  c.paperIndex = e.overlaySave.paperIndex;
  c.orientation = e.overlaySave.orientation;
  runMacro(e, m);
  e.current = e.overlaySave;
  e.overlayRunning = false;
}

void cancelOverlay(Emulation& e) { e.overlaySlot = 0xFFFF; }

void resetMacros(Emulation& e) {
  cancelOverlay(e);
  for (int i = 0; i < kMacroSlots; ++i) {
    const Macro& m = e.macros[size_t(i)];
    // Only macros with flag bit 0 survive a reset.
    if (!m.free() && !(m.flags & 1)) deleteMacro(e, i);
  }
}

void freeMacros(Emulation& e) {
  for (int i = 0; i < kMacroSlots; ++i) deleteMacro(e, i);
}

}  // namespace pcl
