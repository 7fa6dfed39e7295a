/*
 * Implements the budgeted heap. Each block is a malloc'd region with a 16-byte header in front
 * that holds the requested size, and the pointer handed out points just past that header. alloc,
 * free and resize keep used_ equal to the summed cost() of the live blocks, so a request is
 * refused when its cost would pass the budget.
 */
#include "pcl/heap.h"

#include <cstdlib>
#include <cstring>

namespace pcl {

namespace {
// The block's header holds its requested size; the data follow it.
constexpr size_t kHeader = 16;
size_t& sizeOf(uint8_t* p) { return *reinterpret_cast<size_t*>(p - kHeader); }
}  // namespace

size_t Heap::blockSize(const uint8_t* p) { return *reinterpret_cast<const size_t*>(p - kHeader); }

uint8_t* Heap::alloc(size_t n) {
  // n is checked against the budget before cost(n) is computed, so a huge n cannot wrap cost() to
  // a small value.
  if (n > budget_ || cost(n) > budget_ - used_) return nullptr;
  auto* raw = static_cast<uint8_t*>(std::malloc(kHeader + n));
  if (!raw) return nullptr;
  used_ += cost(n);
  uint8_t* p = raw + kHeader;
  sizeOf(p) = n;
  return p;
}

void Heap::free(uint8_t* p) {
  if (!p) return;
  used_ -= cost(sizeOf(p));
  std::free(p - kHeader);
}

uint8_t* Heap::resize(uint8_t* p, size_t n) {
  if (!p) return alloc(n);
  const size_t old = sizeOf(p);
  // Growth is charged only for the rise in cost, so a shrink or same-cost resize always passes the
  // budget check.
  if (n > budget_ || (cost(n) > cost(old) && cost(n) - cost(old) > budget_ - used_)) return nullptr;
  auto* raw = static_cast<uint8_t*>(std::realloc(p - kHeader, kHeader + n));
  if (!raw) return nullptr;
  used_ = used_ - cost(old) + cost(n);
  uint8_t* q = raw + kHeader;
  sizeOf(q) = n;
  return q;
}

}  // namespace pcl
