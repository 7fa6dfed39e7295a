/*
 * Lays out one zeroed block addressed by 32-bit offsets: a static area, a startup area, a VM block
 * where objects grow up from the bottom and temporary blocks down from the top, and an optional
 * global block after it. Each allocator bumps a pointer and returns 0 on failure. Local, global
 * and temporary space share one limit, the gap between alloc_ and top_, which must also cover
 * globalUsed(). Pages freed by releasing temp blocks or rewinding the global region go back to the
 * system once enough has been freed.
 */
#include "core/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>

namespace core {

namespace {
constexpr uint32_t kScratchSize = 70 * 1024;  // larger than any single view
}

bool Memory::init(uint32_t vmSize, uint32_t blockSize, uint32_t extraStartup, bool withGlobal) {
  vmSize &= ~3u;
  // A block size of 0 means one the size of the VM.
  blockSize = blockSize ? blockSize & ~3u : vmSize;
  uint64_t startup = uint64_t(startupSize(vmSize)) + roundUp4(extraStartup);
  uint64_t total = uint64_t(kStaticSize) + startup + blockSize + (withGlobal ? blockSize : 0);
  if (total > 0xFFFFFFF0ull) return false;  // addresses must stay 32-bit
  base_.reset(static_cast<uint8_t*>(std::calloc(size_t(total), 1)));
  scratch_.reset(new (std::nothrow) uint8_t[kScratchSize]());
  if (!base_ || !scratch_) return false;
  size_ = total;
  // Static allocation starts at 16, leaving address 0 free to mean failure.
  staticPtr_ = 16;
  startupStart_ = startupPtr_ = kStaticSize;
  startupEnd_ = Addr(kStaticSize + startup);
  vmStart_ = startupEnd_;
  vmSize_ = vmSize;
  alloc_ = vmStart_;
  blockSize_ = blockSize;
  top_ = Addr(vmStart_ + blockSize);
  usedHigh_ = alloc_;
  usedLow_ = top_;
  tempUsed_ = 0;
  globalStart_ = globalAlloc_ = globalHigh_ = withGlobal ? top_ : 0;
  globalEnd_ = withGlobal ? Addr(top_ + blockSize) : 0;
  globalMode_ = false;
  return true;
}

void Memory::releaseFreePages() {
  usedHigh_ = std::max(usedHigh_, alloc_);
  usedLow_ = std::min(usedLow_, top_);
  // Pages go back only when alloc_ or top_ has retreated by at least kReleaseThreshold from its
  // high-water mark.
  if (usedHigh_ - alloc_ < kReleaseThreshold && top_ - usedLow_ < kReleaseThreshold) return;
  const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
  // from is rounded up and to down, so pages still partly in use are kept.
  const uintptr_t from = (uintptr_t(base_.get()) + alloc_ + page - 1) & ~(page - 1);
  const uintptr_t to = (uintptr_t(base_.get()) + top_) & ~(page - 1);
  // The block is private anonymous memory: dropped pages come back zeroed.
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  usedHigh_ = alloc_;
  usedLow_ = top_;
}

uint8_t* Memory::scratch() {
  std::memset(scratch_.get(), 0, 64);  // reads of small fields see zeros
  return scratch_.get();
}

Addr Memory::allocObject(uint32_t n) {
  n = roundUp4(n);
  if (globalMode_) return allocGlobal(n);
  if (uint64_t(top_ - alloc_) < uint64_t(kReserve) + n + 1 + globalUsed()) return 0;  // (free - 512) <= n
  Addr a = alloc_;
  alloc_ += n;
  return a;
}

Addr Memory::allocInternal(uint32_t n) {
  n = roundUp4(n);
  // Unlike allocObject, no kReserve is kept back, so internal allocations can use the reserve.
  if (uint64_t(top_ - alloc_) <= uint64_t(n) + globalUsed()) return 0;
  Addr a = alloc_;
  alloc_ += n;
  return a;
}

Addr Memory::allocGlobal(uint32_t n, uint32_t reserve) {
  n = roundUp4(n);
  // The local and global regions share the one limit.
  if (!globalStart_ || uint64_t(top_ - alloc_) < uint64_t(reserve) + n + 1 + globalUsed()) return 0;
  // Besides the shared limit, the block must fit before globalEnd_.
  if (uint64_t(globalAlloc_) + n > globalEnd_) return 0;
  Addr a = globalAlloc_;
  globalAlloc_ += n;
  return a;
}

void Memory::resetGlobal(Addr a) {
  // Addresses outside the global region's used part are ignored.
  if (!globalStart_ || a < globalStart_ || a > globalAlloc_) return;
  globalHigh_ = std::max(globalHigh_, globalAlloc_);
  globalAlloc_ = a;
  if (globalHigh_ - globalAlloc_ < kReleaseThreshold) return;
  const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
  const uintptr_t from = (uintptr_t(base_.get()) + globalAlloc_ + page - 1) & ~(page - 1);
  const uintptr_t to = (uintptr_t(base_.get()) + globalHigh_) & ~(page - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  globalHigh_ = globalAlloc_;
}

Addr Memory::takeTemp(uint32_t n) {
  n = roundUp4(n);
  if (uint64_t(top_ - alloc_) <= uint64_t(n) + globalUsed() || tempUsed_ == kTempSlots) return 0;
  // Both fields hold top_ before this block; the block starts at the lowered top_.
  temp_[tempUsed_++] = {top_, top_};
  top_ -= n;
  return top_;
}

void Memory::releaseTemp(Addr mark) {
  usedLow_ = std::min(usedLow_, top_);
  for (int i = 0; i < tempUsed_; ++i) {
    if (temp_[i].mark != mark) continue;
    if (i == tempUsed_ - 1) {
      top_ = temp_[i].limit;
    } else {
      // The space returns once the blocks taken after this one are released.
      temp_[i + 1].limit = temp_[i].limit;
      // Example: blocks A then B are taken; releasing A passes A's limit to B, so releasing B
      // later restores top_ to where it stood before A.
      for (int j = i; j < tempUsed_ - 1; ++j) temp_[j] = temp_[j + 1];
    }
    temp_[--tempUsed_] = {};
    if (tempUsed_ == 0) releaseFreePages();
    return;
  }
}

Addr Memory::startupAlloc(uint32_t n) {
  n = roundUp4(n);
  // At least one byte must stay free, so a request equal to what is left fails too.
  if (startupEnd_ - startupPtr_ <= n) {
    std::fprintf(stderr, "Fatal Error : fardata() cannot allocate enough memory\n");
    std::fprintf(stderr, "fardata() needs an additional %d bytes\n", int(n - (startupEnd_ - startupPtr_)));
    return 0;
  }
  Addr a = startupPtr_;
  startupPtr_ += n;
  return a;
}

Addr Memory::staticAlloc(uint32_t n) {
  if (kStaticSize - staticPtr_ < n) return 0;
  Addr a = staticPtr_;
  staticPtr_ += roundUp4(n);
  return a;
}

Addr Memory::addStatic(std::string_view data) {
  Addr a = staticAlloc(uint32_t(data.size()));
  if (a) std::memcpy(base_.get() + a, data.data(), data.size());
  return a;
}

}  // namespace core
