#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace quorvel::comparison::csv {

// Memory for arrays of millions of elements (cells, rows, keys), backed by huge pages where the
// system grants them: touching such an array page by page otherwise costs more than filling it.
void* allocate_large(std::size_t bytes);
void free_large(void* memory, std::size_t bytes) noexcept;

// Asks for huge pages under the whole 2 MiB pages of memory not yet touched, such as a large
// vector's reserved room.
void prefer_huge_pages(const void* memory, std::size_t bytes) noexcept;

template <class T>
struct LargeArrayAllocator {
  using value_type = T;

  LargeArrayAllocator() noexcept = default;
  template <class U>
  LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_large(n * sizeof(T)));
  }
  void deallocate(T* memory, std::size_t n) noexcept { free_large(memory, n * sizeof(T)); }

  template <class U>
  friend bool operator==(const LargeArrayAllocator&, const LargeArrayAllocator<U>&) noexcept {
    return true;
  }
};

template <class T>
using LargeVector = std::vector<T, LargeArrayAllocator<T>>;

}  // namespace quorvel::comparison::csv
