#include "comparison/folder/engine/large_blocks.hpp"

#include <sys/mman.h>

namespace quorvel::comparison::folder {

void* map_large_block(std::size_t bytes) noexcept {
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  // Only advice: where the system has no huge pages to give, the block keeps small ones.
  (void)::madvise(block, bytes, MADV_HUGEPAGE);
  return block;
}

void unmap_large_block(void* block, std::size_t bytes) noexcept { (void)::munmap(block, bytes); }

}  // namespace quorvel::comparison::folder
