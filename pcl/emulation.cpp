#include "pcl/emulation.h"

#include <cstring>

#include "pcl/internal.h"

namespace pcl {

namespace {
// The largest page bitmap (legal: 300 bytes × 4080 rows).
constexpr size_t kLargestPage = 1224000;
}  // namespace

Emulation::Emulation(size_t heapBudget) : heap(heapBudget) {}

Emulation::~Emulation() {
  for (FontSlot& s : slots) freeSlot(*this, s);
  freeMacros(*this);
}

void lendBitmap(Emulation& e, uint8_t* base, size_t capacity) {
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

void startEmulation(Emulation& e) {
  if (!e.bitmap) lendBitmap(e, nullptr, 0);
  initialDefaults(e.builtIn);
  e.defaults = e.builtIn;
  e.defaultsMade = true;
  e.current = e.defaults;
  e.pageMarked = false;
  resetPage(e);
}

}  // namespace pcl
