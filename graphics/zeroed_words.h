// Zeroed 32-bit words for page-sized buffers. They come from the system as
// untouched zero pages, so whoever holds one pays only for the rows that are
// painted; a large buffer asks for huge pages, since first touches of small
// pages cost more than painting does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace graphics {

class ZeroedWords {
 public:
  ZeroedWords() = default;
  ~ZeroedWords() { release(); }
  ZeroedWords(const ZeroedWords&) = delete;
  ZeroedWords& operator=(const ZeroedWords&) = delete;

  // Replaces the buffer with `words` zeroed words; false when out of memory.
  bool allocate(size_t words);
  uint32_t* data() const { return data_; }
  bool empty() const { return data_ == nullptr; }

 private:
  void release();

  uint32_t* data_ = nullptr;
  void* map_ = nullptr;
  size_t mapBytes_ = 0;
};

}  // namespace graphics
