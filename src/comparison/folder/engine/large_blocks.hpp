#pragma once

#include <cstddef>
#include <new>

namespace quorvel::comparison::folder {

// Blocks at least this large are mapped on their own and asked for huge pages.
inline constexpr std::size_t large_block_floor = 4u << 20;

// A block of at least `bytes` whose pages the system may back with huge pages; null when it
// cannot be mapped. Freed with `unmap_large_block` and the same size.
void* map_large_block(std::size_t bytes) noexcept;
void unmap_large_block(void* block, std::size_t bytes) noexcept;

// Gives large arrays huge pages: a comparison's records run to a kilobyte a pair, and faulting in
// a hundred megabytes page by page costs more than comparing the pairs. Small arrays come from
// the usual heap.
template <typename T>
struct LargeBlockAllocator {
  using value_type = T;
  LargeBlockAllocator() noexcept = default;
  template <typename U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = count * sizeof(T);
    if (bytes < large_block_floor) return static_cast<T*>(::operator new(bytes, std::align_val_t{alignof(T)}));
    void* block = map_large_block(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t count) noexcept {
    const std::size_t bytes = count * sizeof(T);
    if (bytes < large_block_floor) {
      ::operator delete(block, std::align_val_t{alignof(T)});
    } else {
      unmap_large_block(block, bytes);
    }
  }
  template <typename U>
  friend bool operator==(const LargeBlockAllocator&, const LargeBlockAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace quorvel::comparison::folder
