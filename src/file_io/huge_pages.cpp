/*
 * Advises the kernel to back the aligned inner part of a large block with huge pages, where the
 * platform offers that.
 */
#include "file_io/huge_pages.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorvel::file_io {

void prefer_huge_pages(void* block, std::size_t bytes) noexcept {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  if (block == nullptr || bytes < 4 * huge_page) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  // Rounds the start up and the end down: 8 MiB starting at 5 MiB gives the range 6 to 12 MiB.
  const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t last = (begin + bytes) & ~(huge_page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

}  // namespace quorvel::file_io
