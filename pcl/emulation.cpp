/*
 * Creates, starts, tears down and copies an emulation's state. Each emulation takes a serial
 * number, which copyEmulation uses to tell whether a target already holds an unchanged copy of a
 * source's fonts. In that case the target skips freeing and re-allocating them. Font characters
 * and macro bodies live in each emulation's own heap, so copying reallocates them block by block
 * and reports whether every block fitted. startEmulation needs a bitmap; when none was lent it
 * supplies its own, then builds the defaults and does the first reset.
 */
#include "pcl/emulation.h"

#include <atomic>
#include <cstring>

#include "pcl/internal.h"

namespace pcl {

namespace {
// The largest page bitmap (legal: 300 bytes × 4080 rows).
constexpr size_t kLargestPage = 1224000;
}  // namespace

Emulation::Emulation(size_t heapBudget) : heap(heapBudget) {
  // The atomic counter gives each emulation a distinct serial even when they are built on
  // different threads.
  static std::atomic<uint64_t> serials{0};
  serial = ++serials;
}

Emulation::~Emulation() {
  // Slots and macros hold blocks in this emulation's heap, so they are released before it goes.
  for (FontSlot& s : slots) freeSlot(*this, s);
  freeMacros(*this);
}

void lendBitmap(Emulation& e, uint8_t* base, size_t capacity) {
  // A lent or newly allocated bitmap is not counted as clear; the capacity argument is used only
  // for a lent one.
  e.clearBytes = 0;
  if (base) {
    e.bitmap = base;
    e.bitmapCapacity = capacity;
    return;
  }
  e.ownBitmap.assign(kLargestPage, 0);
  e.bitmap = e.ownBitmap.data();
  e.bitmapCapacity = e.ownBitmap.size();
}

namespace {

uint8_t* copyBlock(Heap& heap, const uint8_t* block) {
  // This returns null for a null block or when the heap cannot hold the copy; callers compare the
  // result with the source to tell these cases apart.
  if (!block) return nullptr;
  const size_t n = Heap::blockSize(block);
  uint8_t* p = heap.alloc(n);
  if (p) std::memcpy(p, block, n);
  return p;
}

}  // namespace

bool copyEmulation(Emulation& to, const Emulation& from) {
  // Copying an emulation onto itself changes nothing.
  if (&to == &from) return true;
  // The fonts are copied unless to holds a copy of them that neither side changed since.
  const bool sameFonts = to.fontsCopiedFrom == from.serial && to.fontsCopiedEdits == from.fontEdits &&
                         to.fontEdits == to.fontEditsAfterCopy;
  if (!sameFonts)
    for (FontSlot& s : to.slots) freeSlot(to, s);
  freeMacros(to);
  // The bitmap: whatever to painted is cleared.
  if (to.bitmap) clearBitmap(to);
  to.pageMarked = false;
  to.downloadFile = from.downloadFile;
  to.pagesPrinted = from.pagesPrinted;
  to.stopped = from.stopped;
  to.current = from.current;
  to.defaults = from.defaults;
  to.builtIn = from.builtIn;
  to.defaultsMade = from.defaultsMade;
  to.x = from.x;
  to.y = from.y;
  to.cursorStack = from.cursorStack;
  to.cursorDepth = from.cursorDepth;
  to.parser = from.parser;
  to.raster = from.raster;
  to.activeSlot[0] = from.activeSlot[0];
  to.activeSlot[1] = from.activeSlot[1];
  to.inUse = from.inUse;
  to.internalMark = from.internalMark;
  to.recording = from.recording;
  to.overlaySlot = from.overlaySlot;
  to.nesting = from.nesting;
  to.callSave = from.callSave;
  to.overlayRunning = from.overlayRunning;
  to.overlaySave = from.overlaySave;
  to.runDepth = from.runDepth;
  to.macroBytesLeft = from.macroBytesLeft;
  bool whole = true;
  for (size_t i = 0; i < to.slots.size() && !sameFonts; ++i) {
    const FontSlot& s = from.slots[i];
    FontSlot& d = to.slots[i];
    d.id = s.id;
    d.status = s.status;
    d.descriptor = s.descriptor;
    for (size_t c = 0; c < s.chars.size(); ++c) {
      d.chars[c] = reinterpret_cast<CharRecord*>(copyBlock(to.heap, reinterpret_cast<const uint8_t*>(s.chars[c])));
      // The copy is whole only if every character that exists in the source was allocated.
      whole = whole && (d.chars[c] || !s.chars[c]);
    }
  }
  if (!sameFonts) {
    // A partial copy records serial 0, so a later copy from the same source will not treat it as
    // current.
    to.fontsCopiedFrom = whole ? from.serial : 0;
    to.fontsCopiedEdits = from.fontEdits;
    // Bumping the target's own counter and keeping its new value lets a later copy detect edits to
    // the target.
    to.fontEditsAfterCopy = ++to.fontEdits;
  }
  for (size_t i = 0; i < to.macros.size(); ++i) {
    to.macros[i] = from.macros[i];
    to.macros[i].data = copyBlock(to.heap, from.macros[i].data);
    if (from.macros[i].data && !to.macros[i].data) {
      // A macro that could not be copied is left empty.
      to.macros[i].length = to.macros[i].capacity = 0;
      whole = false;
    }
  }
  return whole;
}

void startEmulation(Emulation& e) {
  // The built-in defaults are built first, then copied into both the default and current records
  // before the first reset.
  if (!e.bitmap) lendBitmap(e, nullptr, 0);
  initialDefaults(e.builtIn);
  e.defaults = e.builtIn;
  e.defaultsMade = true;
  e.current = e.defaults;
  e.pageMarked = false;
  resetPage(e);
}

}  // namespace pcl
