#include "base/file_io/mapped_file.hpp"

#include <array>
#include <csignal>
#include <cstring>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

#include "base/threads/scoped_thread.hpp"

namespace quorvel::file_io {

namespace {

// Mappings the fault handler knows: the range of each, and whether a fault cut it short. A slot is
// free while its start is 0. The handler only reads starts and ends and sets the flag.
constexpr std::size_t SLOTS = 16;
struct Slot {
  std::atomic<std::uintptr_t> start{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cut{false};
};
std::array<Slot, SLOTS> slots;
std::mutex slots_mutex;
std::size_t live = 0;
// Read once, outside the handler.
std::uintptr_t page_size = 4096;
struct sigaction before {};

void on_bus_error(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t page = page_size;
  for (Slot& slot : slots) {
    const std::uintptr_t start = slot.start.load(std::memory_order_acquire);
    if (start == 0 || at < start || at >= slot.end.load(std::memory_order_acquire)) continue;
    // Zeros from the faulting page to the mapping's end, in place of the pages the file lost; the
    // read that faulted then goes on.
    const std::uintptr_t from = at & ~(page - 1);
    void* zeros = ::mmap(reinterpret_cast<void*>(from), slot.end.load(std::memory_order_relaxed) - from, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) break;
    slot.cut.store(true, std::memory_order_release);
    return;
  }
  // Not a fault of ours: handled as it would have been without us.
  if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
    before.sa_sigaction(signal, info, context);
    return;
  }
  if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN && before.sa_handler != nullptr) {
    before.sa_handler(signal);
    return;
  }
  ::sigaction(SIGBUS, &before, nullptr);
}

// From this size on, a mapping's page table is filled in two halves at once once it is registered:
// filling it is most of what a mapping costs.
constexpr std::size_t POPULATED_IN_HALVES = 16'777'216;

void populate(void* start, std::size_t length) noexcept {
#if defined(MADV_POPULATE_READ)
  // A system without the advice, or a file cut short meanwhile, leaves the rest to fault in as read.
  (void)::madvise(start, length, MADV_POPULATE_READ);
#else
  (void)start;
  (void)length;
#endif
}

void populate_in_halves(void* start, std::size_t length) noexcept {
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::size_t half = (length / 2) & ~(static_cast<std::size_t>(page > 0 ? page : 4096) - 1);
  auto* later = static_cast<std::byte*>(start) + half;
  threads::run_beside("map-populate", [start, half] { populate(start, half); },
                      [later, rest = length - half] { populate(later, rest); });
}

}  // namespace

std::shared_ptr<const MappedFile> MappedFile::map(int fd, std::uint64_t size) noexcept {
  if (size == 0 || size > SIZE_MAX) return nullptr;
  const auto length = static_cast<std::size_t>(size);
  // Populated at once: the page table filled in one call costs far less than a fault a page. No
  // read can fault before the mapping is registered, so two files are mapped at once.
  const bool halves = length >= POPULATED_IN_HALVES;
  void* start = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | (halves ? 0 : MAP_POPULATE), fd, 0);
  if (start == MAP_FAILED) return nullptr;
  std::shared_ptr<const MappedFile> mapped = registered(start, length);
  if (mapped && halves) populate_in_halves(start, length);
  return mapped;
}

std::shared_ptr<const MappedFile> MappedFile::registered(void* start, std::size_t length) noexcept {
  const std::lock_guard lock(slots_mutex);
  std::size_t free_slot = SLOTS;
  for (std::size_t i = 0; i < SLOTS; ++i) {
    if (slots[i].start.load(std::memory_order_relaxed) == 0) {
      free_slot = i;
      break;
    }
  }
  bool handled = live > 0;
  if (free_slot != SLOTS && !handled) {
    if (const long page = ::sysconf(_SC_PAGESIZE); page > 0) page_size = static_cast<std::uintptr_t>(page);
    struct sigaction handler {};
    handler.sa_sigaction = on_bus_error;
    handler.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&handler.sa_mask);
    handled = ::sigaction(SIGBUS, &handler, &before) == 0;
  }
  if (free_slot == SLOTS || !handled) {
    ::munmap(start, length);
    return nullptr;
  }
  Slot& slot = slots[free_slot];
  slot.cut.store(false, std::memory_order_relaxed);
  slot.end.store(reinterpret_cast<std::uintptr_t>(start) + length, std::memory_order_relaxed);
  slot.start.store(reinterpret_cast<std::uintptr_t>(start), std::memory_order_release);
  ++live;
  try {
    return std::shared_ptr<const MappedFile>(new MappedFile(start, length, free_slot));
  } catch (...) {
    slot.start.store(0, std::memory_order_release);
    ::munmap(start, length);
    if (--live == 0) ::sigaction(SIGBUS, &before, nullptr);
    return nullptr;
  }
}

bool MappedFile::cut_short() const noexcept { return slots[slot_].cut.load(std::memory_order_acquire); }

MappedFile::~MappedFile() {
  const std::lock_guard lock(slots_mutex);
  slots[slot_].start.store(0, std::memory_order_release);
  ::munmap(start_, size_);
  if (--live == 0) ::sigaction(SIGBUS, &before, nullptr);
}

}  // namespace quorvel::file_io
