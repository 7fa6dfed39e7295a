// The emulation's heap for character records and macro data. Every block
// counts as its request rounded up to 4 bytes plus an 8-byte header against
// a fixed budget, so downloads that would fill it fail cleanly (the
// character or the byte is dropped) instead of taking the machine's memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pcl {

inline constexpr size_t kDefaultHeapBudget = 4u << 20;

class Heap {
 public:
  explicit Heap(size_t budget) : budget_(budget) {}
  ~Heap() = default;
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  // Null when the budget does not hold the block.
  uint8_t* alloc(size_t n);
  void free(uint8_t* p);
  // Keeps the contents up to the smaller size; null (the old block kept)
  // when the budget does not hold the new size.
  uint8_t* resize(uint8_t* p, size_t n);

  // The size asked for a block of this heap.
  static size_t blockSize(const uint8_t* p);
  size_t used() const { return used_; }
  size_t budget() const { return budget_; }

 private:
  static size_t cost(size_t n) { return ((n + 3) & ~size_t(3)) + 8; }
  size_t budget_;
  size_t used_ = 0;
};

}  // namespace pcl
