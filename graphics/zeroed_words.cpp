#include "graphics/zeroed_words.h"

#include <sys/mman.h>

namespace graphics {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}

bool ZeroedWords::allocate(size_t words) {
  release();
  if (words == 0 || words > SIZE_MAX / 4 - kHugePage) return false;
  const size_t bytes = words * 4;
  // Mapped one huge page larger, so that the buffer can start on a huge
  // page boundary.
  const size_t mapBytes = bytes + (bytes >= kHugePage / 2 ? kHugePage : 0);
  void* map = ::mmap(nullptr, mapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return false;
  map_ = map;
  mapBytes_ = mapBytes;
  uintptr_t start = reinterpret_cast<uintptr_t>(map);
  if (mapBytes != bytes) {
    start = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);  // a hint; without it, small pages
#endif
  }
  data_ = reinterpret_cast<uint32_t*>(start);
  return true;
}

void ZeroedWords::release() {
  if (map_) ::munmap(map_, mapBytes_);
  map_ = nullptr;
  mapBytes_ = 0;
  data_ = nullptr;
}

}  // namespace graphics
