#include "comparison/csv/large_array.hpp"

#include <sys/mman.h>

#include <cstdlib>

namespace quorvel::comparison::csv {

namespace {

constexpr std::size_t HUGE_PAGE = 2 * 1024 * 1024;

}  // namespace

void* allocate_large(std::size_t bytes) {
  if (bytes < HUGE_PAGE) return ::operator new(bytes);
  const std::size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
  void* memory = std::aligned_alloc(HUGE_PAGE, rounded);
  if (memory == nullptr) throw std::bad_alloc();
  // Advice only: where it is refused the array is as good, just slower to touch.
  ::madvise(memory, rounded, MADV_HUGEPAGE);
  return memory;
}

void free_large(void* memory, std::size_t bytes) noexcept {
  if (bytes < HUGE_PAGE)
    ::operator delete(memory);
  else
    std::free(memory);
}

}  // namespace quorvel::comparison::csv
