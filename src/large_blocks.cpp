// Large blocks on huge pages.
//
// On the hosts this tool runs on, the first touch of each 4 KiB page can cost tens of
// microseconds, so a text, tree or list of megabytes spends more time in page faults than in the
// work done on it. Every allocation of at least `large_block` bytes is therefore made of whole
// 2 MiB pages, aligned and marked for transparent huge pages; smaller ones are left to malloc.
// This costs at most one partly used huge page per large block. The blocks are ordinary malloc
// memory: the standard delete frees them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && defined(MADV_HUGEPAGE)

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t large_block = std::size_t{1} << 20;

void* allocate(std::size_t size) noexcept {
  if (size < large_block) return std::malloc(size == 0 ? 1 : size);
  if (size > SIZE_MAX - huge_page) return nullptr;
  const std::size_t whole = (size + huge_page - 1) & ~(huge_page - 1);
  void* block = nullptr;
  if (posix_memalign(&block, huge_page, whole) != 0) return nullptr;
  madvise(block, whole, MADV_HUGEPAGE);
  return block;
}

void* allocate_or_throw(std::size_t size) {
  for (;;) {
    if (void* block = allocate(size)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

// The nothrow forms give the new handler its chances too, as the standard ones do.
void* allocate_or_null(std::size_t size) noexcept {
  try {
    return allocate_or_throw(size);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

#endif
