#include "base/file_io/huge_pages.hpp"

#include <algorithm>
#include <cstdint>

#include <sys/mman.h>

namespace quorvel::file_io {

namespace {

constexpr std::uintptr_t huge_page = huge_page_bytes;
constexpr std::uintptr_t round_down(std::uintptr_t at, std::uintptr_t page) { return at & ~(page - 1); }
constexpr std::uintptr_t round_up(std::uintptr_t at, std::uintptr_t page) { return round_down(at + page - 1, page); }

// Advice only: where huge pages are off, the memory stays ordinary.
void advise(std::uintptr_t first, std::uintptr_t last) noexcept {
#if defined(MADV_HUGEPAGE)
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)first;
  (void)last;
#endif
}

}  // namespace

void prefer_huge_pages(void* block, std::size_t bytes) noexcept {
  if (block == nullptr || bytes < huge_page_floor) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  advise(round_up(begin, huge_page), round_down(begin + bytes, huge_page));
}

HugeBlock map_huge_pages(std::size_t bytes) noexcept {
  if (bytes > SIZE_MAX / 2) return {};
  const std::size_t size = round_up(bytes, huge_page);
  void* mapped = mmap(nullptr, size + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return {};
  const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = round_up(begin, huge_page);
  // The unaligned ends go back at once.
  if (aligned > begin) munmap(mapped, aligned - begin);
  const std::uintptr_t end = begin + size + huge_page;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  advise(aligned, aligned + size);
  return {reinterpret_cast<std::byte*>(aligned), size};
}

void fault_in(void* block, std::size_t bytes) noexcept {
#if defined(MADV_POPULATE_WRITE)
  constexpr std::uintptr_t page = 4096;
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = round_up(begin, page);
  const std::uintptr_t last = round_down(begin + bytes, page);
  if (block == nullptr) return;
  // A huge page at a time: the call holds the process's memory map for reading while it runs, and
  // between calls a thread that waits to map memory (a new thread's stack, a large allocation)
  // gets its turn.
  for (std::uintptr_t at = first; at < last;) {
    const std::uintptr_t next = std::min(round_down(at + huge_page, huge_page), last);
    if (madvise(reinterpret_cast<void*>(at), next - at, MADV_POPULATE_WRITE) != 0) return;
    at = next;
  }
#else
  (void)block;
  (void)bytes;
#endif
}

std::size_t give_back_pages(void* block, std::size_t bytes) noexcept {
  constexpr std::uintptr_t page = 4096;
  if (block == nullptr) return 0;
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = round_up(begin, page);
  const std::uintptr_t last = round_down(begin + bytes, page);
  if (last <= first || madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) return 0;
  return last - first;
}

void unmap_huge_pages(const HugeBlock& block) noexcept {
  if (block.bytes != nullptr) munmap(block.bytes, block.size);
}

}  // namespace quorvel::file_io
