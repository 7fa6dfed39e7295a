// Interpreter memory: one block holding, in address order, a small static
// area (built-in name characters, stream records, start-up texts), the
// start-up region for permanent tables, and the VM block itself. Object
// memory grows up from the VM start, temporary blocks grow down from its
// end. Every address is a 32-bit offset into the block; address 0 is never a
// valid body. All access goes through bounds-checked views, so no address a
// job can construct reads or writes outside the block.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/object.h"

namespace core {

class Memory {
 public:
  static constexpr uint32_t kStaticSize = 128 * 1024;
  static constexpr uint32_t kReserve = 512;  // kept free for internal use
  static constexpr int kTempSlots = 82;
  static constexpr uint32_t kStartupFixed = 337432;

  // Path nodes of the node pool: 2500 per MiB of VM.
  static constexpr uint32_t pathNodeCount(uint32_t vmSize) { return ((vmSize >> 10) * 2500u) >> 10; }
  static constexpr uint32_t startupSize(uint32_t vmSize) { return 26 * pathNodeCount(vmSize) + kStartupFixed; }

  // Returns false when the block cannot be had (too large for 32-bit addresses
  // or refused by the allocator).
  // blockSize (0: vmSize) is the object memory actually reserved, pages
  // taken from the system as they are used; extraStartup adds to the
  // start-up region (the larger tables of language level 2).
  // withGlobal (level 2) reserves a global region of blockSize beside the
  // local one; the two together never hold more than blockSize.
  bool init(uint32_t vmSize, uint32_t blockSize = 0, uint32_t extraStartup = 0, bool withGlobal = false);

  // Bounds-checked raw views. An out-of-block range yields a zeroed scratch
  // area, so a damaged address can never touch host memory.
  uint8_t* bytes(Addr a, uint32_t n) {
    if (uint64_t(a) + n <= size_ && a != 0) return base_.get() + a;
    return scratch();
  }
  const uint8_t* bytes(Addr a, uint32_t n) const { return const_cast<Memory*>(this)->bytes(a, n); }
  bool valid(Addr a, uint32_t n) const { return a != 0 && uint64_t(a) + n <= size_; }

  Object loadObject(Addr a) const {
    Object o;
    std::memcpy(&o, bytes(a, 8), 8);
    return o;
  }
  void storeObject(Addr a, const Object& o) { std::memcpy(bytes(a, 8), &o, 8); }
  uint16_t load16(Addr a) const {
    uint16_t v;
    std::memcpy(&v, bytes(a, 2), 2);
    return v;
  }
  uint32_t load32(Addr a) const {
    uint32_t v;
    std::memcpy(&v, bytes(a, 4), 4);
    return v;
  }
  void store16(Addr a, uint16_t v) { std::memcpy(bytes(a, 2), &v, 2); }
  void store32(Addr a, uint32_t v) { std::memcpy(bytes(a, 4), &v, 4); }
  std::string_view text(Addr a, uint32_t n) const { return {reinterpret_cast<const char*>(bytes(a, n)), n}; }

  // Object memory (rounded to 4 bytes). allocObject keeps the 512-byte
  // reserve; allocInternal may use it. Both return 0 on failure (VMerror).
  // allocObject follows the allocation mode (global or local VM);
  // allocInternal is always local; allocInMode follows the mode without the
  // reserve (composite objects the scanner makes).
  Addr allocObject(uint32_t n);
  Addr allocInternal(uint32_t n);
  Addr allocInMode(uint32_t n) { return globalMode_ ? allocGlobal(n, 0) : allocInternal(n); }
  // Global VM (level 2): objects there are not undone by a restore to a
  // save level above 1. Without a global region (level 1) nothing is global.
  Addr allocGlobal(uint32_t n, uint32_t reserve = kReserve);
  bool globalMode() const { return globalMode_; }
  void setGlobalMode(bool on) { globalMode_ = on && globalStart_ != 0; }
  bool hasGlobal() const { return globalStart_ != 0; }
  // Local VM is the local block; the static area, the start-up region and
  // the global region are all permanent or global.
  bool isLocal(Addr a) const { return a >= vmStart_ && a < vmStart_ + blockSize_; }
  bool isGlobal(Addr a) const { return globalStart_ && a >= globalStart_ && a < globalEnd_; }
  Addr globalPointer() const { return globalAlloc_; }
  void resetGlobal(Addr a);
  uint32_t globalUsed() const { return globalAlloc_ - globalStart_; }
  // Temporary blocks, released in last-in first-out order by their mark
  // (the top limit read before the block was taken).
  Addr takeTemp(uint32_t n);
  void releaseTemp(Addr mark);
  Addr topLimit() const { return top_; }
  Addr allocPointer() const { return alloc_; }
  // Lowers the allocation pointer (restore); the pages freed go back to
  // the system once enough of them are (see releaseFreePages).
  void resetAllocation(Addr a) {
    if (alloc_ > usedHigh_) usedHigh_ = alloc_;
    alloc_ = a;
    releaseFreePages();
  }
  // Gives the pages of the free space that were used since the last call
  // back to the system (they read as zeros when next used), when that is
  // at least kReleaseThreshold: a host that ran one big job returns to its
  // size instead of keeping the job's high-water mark for good.
  void releaseFreePages();
  static constexpr uint32_t kReleaseThreshold = 1u << 20;
  uint32_t freeBytes() const { return top_ - alloc_ - globalUsed(); }

  // Permanent tables of start-up; prints the two console lines when full.
  Addr startupAlloc(uint32_t n);
  // Static data of the program (built-in name characters and texts).
  Addr addStatic(std::string_view data);
  Addr staticAlloc(uint32_t n);

  Addr vmStart() const { return vmStart_; }
  uint32_t vmSize() const { return vmSize_; }
  uint32_t blockSize() const { return blockSize_; }  // object memory reserved (at least vmSize)
  int tempBlocksHeld() const { return tempUsed_; }

 private:
  uint8_t* scratch();

  // calloc: the block's pages come zeroed from the system when first used,
  // so start-up does not write the whole block.
  std::unique_ptr<uint8_t, void (*)(void*)> base_{nullptr, std::free};
  uint64_t size_ = 0;    // whole block
  Addr staticPtr_ = 16;  // next free byte of the static area
  Addr startupStart_ = 0, startupPtr_ = 0, startupEnd_ = 0;
  Addr vmStart_ = 0;  // first byte of object memory
  uint32_t vmSize_ = 0;
  uint32_t blockSize_ = 0;
  Addr alloc_ = 0;     // object memory allocation pointer
  Addr top_ = 0;       // top limit (temporary blocks lie above)
  Addr usedHigh_ = 0;  // highest allocation pointer since the last release
  Addr usedLow_ = 0;   // lowest top limit since the last release
  struct TempSlot {
    Addr mark = 0, limit = 0;
  };
  Addr globalStart_ = 0, globalEnd_ = 0, globalAlloc_ = 0;
  Addr globalHigh_ = 0;  // highest global pointer since the last release
  bool globalMode_ = false;
  std::array<TempSlot, kTempSlots> temp_{};  // slots in use are 0..tempUsed_-1
  int tempUsed_ = 0;
  std::unique_ptr<uint8_t[]> scratch_;
};

constexpr uint32_t roundUp4(uint32_t n) { return (n + 3u) & ~3u; }

}  // namespace core
