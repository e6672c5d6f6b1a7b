/*
 * Allocates big arrays on 2 MiB boundaries and asks Linux to back them with huge pages; smaller
 * ones use plain operator new.
 */
#include "comparison/csv/large_array.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace quorvel::comparison::csv {

namespace {

constexpr std::size_t HUGE_PAGE = 2 * 1024 * 1024;

}  // namespace

void* allocate_large(std::size_t bytes) {
  if (bytes < HUGE_PAGE) return ::operator new(bytes);
  // aligned_alloc is given a multiple of the alignment: 3 MiB becomes 4 MiB.
  const std::size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
  void* memory = std::aligned_alloc(HUGE_PAGE, rounded);
  if (memory == nullptr) throw std::bad_alloc();
  prefer_huge_pages(memory, rounded);
  return memory;
}

void prefer_huge_pages(const void* memory, std::size_t bytes) noexcept {
  const auto start = reinterpret_cast<std::uintptr_t>(memory);
  // Rounds the start up and the end down, so the advice covers only whole huge pages inside the
  // range.
  const std::uintptr_t first = (start + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
  const std::uintptr_t last = (start + bytes) / HUGE_PAGE * HUGE_PAGE;
  // Advice only: where it is refused the memory is as good, just slower to touch.
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// The size must be the one passed to allocate_large, since it alone tells which allocator the
// memory came from.
void free_large(void* memory, std::size_t bytes) noexcept {
  if (bytes < HUGE_PAGE)
    ::operator delete(memory);
  else
    std::free(memory);
}

}  // namespace quorvel::comparison::csv
