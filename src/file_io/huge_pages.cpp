#include "file_io/huge_pages.hpp"

#include <cstdint>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quorvel::file_io {

namespace {

// The pages of `page` bytes wholly inside a block, as a start and a length (zero when none).
[[maybe_unused]] std::pair<void*, std::size_t> whole_pages(void* block, std::size_t bytes, std::uintptr_t page) noexcept {
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = (begin + bytes) & ~(page - 1);
  if (block == nullptr || last <= first) return {nullptr, 0};
  return {reinterpret_cast<void*>(first), last - first};
}

}  // namespace

void prefer_huge_pages(void* block, std::size_t bytes) noexcept {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  if (bytes < 4 * huge_page) return;
  if (const auto [start, length] = whole_pages(block, bytes, huge_page); length) madvise(start, length, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

void give_back_pages(void* block, std::size_t bytes) noexcept {
#if defined(MADV_DONTNEED)
  static const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  // Advice only: memory not given back is merely kept.
  const auto [start, length] = whole_pages(block, bytes, static_cast<std::uintptr_t>(page));
  if (length) madvise(start, length, MADV_DONTNEED);
#else
  (void)block;
  (void)bytes;
#endif
}

}  // namespace quorvel::file_io
