// Large blocks on huge pages.
//
// On the hosts this tool runs on, the first touch of each 4 KiB page can cost tens of
// microseconds, so a text, tree or list of megabytes spends more time in page faults than in the
// work done on it. Every allocation of at least `large_block` bytes is therefore made of whole
// 2 MiB pages, aligned and marked for transparent huge pages; smaller ones are left to malloc.
// This costs at most one partly used huge page per large block. The blocks are ordinary malloc
// memory: the standard delete frees them.
//
// Smaller blocks come from malloc's heap, set up at start-up to grow in large steps, each marked
// for huge pages as it arrives, and to keep what is freed for reuse rather than hand it back and
// fault it in again; blocks under `large_block` no longer get mappings of their own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && defined(MADV_HUGEPAGE)

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t large_block = std::size_t{1} << 20;
constexpr std::size_t heap_step = std::size_t{32} << 20;
// Blocks from malloc below this come from the heap; larger ones get mappings of their own.
constexpr std::size_t mapped_block = 2 * huge_page;

std::uintptr_t round_up(std::uintptr_t address, std::size_t unit) noexcept { return (address + unit - 1) & ~(unit - 1); }

std::uintptr_t heap_end() noexcept { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }

// The end of the heap as far as it is marked for huge pages.
std::atomic<std::uintptr_t> advised_end{0};

// Marks the heap grown since the last call.
void advise_heap() noexcept {
  const auto advised = advised_end.load(std::memory_order_relaxed);
  const auto end = heap_end();
  if (end == advised) return;
  if (end > advised) {
    const std::uintptr_t from = round_up(advised, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
    if (end > from) madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);
  }
  advised_end.store(end, std::memory_order_relaxed);
}

// Threads other than the first allocate from heaps of their own, which glibc places each in a
// reservation of this size and alignment and grows inside it; marking the whole reservation
// covers the heap as it grows. (Were the layout other, this would only mark other memory.)
constexpr std::uintptr_t thread_heap_reservation = std::uintptr_t{64} << 20;

// MADV_COLLAPSE (Linux 6.1), which the C library's headers may not name yet; older kernels
// refuse it.
constexpr int collapse = 25;

// The reservation this thread last marked.
thread_local std::uintptr_t marked_reservation = 0;

// A block that ends below the marked end comes from the heap as marked; one above the heap comes
// from a thread's own heap; else the heap has grown. Blocks taken before the set-up are left.
void advise_heap_growth(const void* block, std::size_t size) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const auto advised = advised_end.load(std::memory_order_relaxed);
  if (advised == 0 || address + size <= advised) return;
  const std::uintptr_t reservation = address & ~(thread_heap_reservation - 1);
  if (reservation == marked_reservation) return;
  if (address < heap_end()) {
    advise_heap();
    return;
  }
  madvise(reinterpret_cast<void*>(reservation), thread_heap_reservation, MADV_HUGEPAGE);
  // Setting the heap up gave its first huge page small pages; it becomes one huge page now.
  madvise(reinterpret_cast<void*>(reservation), huge_page, collapse);
  marked_reservation = reservation;
}

// Runs before main, on one thread.
struct HeapSetup {
  HeapSetup() noexcept {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(mapped_block));
    mallopt(M_TOP_PAD, static_cast<int>(heap_step));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * heap_step));
    // The huge page the heap ends in has small pages already, and would keep getting them. A
    // block that is never used fills its free rest, so that the heap grows from the next one.
    const std::uintptr_t end = heap_end();
    const std::uintptr_t top = end - mallinfo2().keepcost;
    constexpr std::size_t margin = 64;
    const std::uintptr_t boundary = round_up(end, huge_page);
    if (boundary - top > margin) filler = std::malloc(boundary - top - margin);
    advised_end.store(end, std::memory_order_relaxed);
    advise_heap();
  }
  void* filler = nullptr;
};
const HeapSetup heap_setup;

void* allocate(std::size_t size) noexcept {
  if (size < large_block) {
    void* block = std::malloc(size == 0 ? 1 : size);
    advise_heap_growth(block, size);
    return block;
  }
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
