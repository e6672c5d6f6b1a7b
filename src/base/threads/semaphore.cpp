#include "base/threads/semaphore.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace quorvel::threads {

namespace {

// Sleeps while the word still holds `expected`; any wake, signal or change of the word returns.
void wait_while(std::atomic<int>& word, int expected) noexcept {
  (void)::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void wake_one(std::atomic<int>& word) noexcept {
  (void)::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

bool Semaphore::try_take() noexcept {
  int free = free_.load(std::memory_order_acquire);
  while (free > 0)
    if (free_.compare_exchange_weak(free, free - 1, std::memory_order_acquire, std::memory_order_acquire)) return true;
  return false;
}

void Semaphore::acquire() noexcept {
  // Slots are held for moments: a waiter first looks again for a while, as sleeping and being
  // woken costs both sides a call to the system.
  for (int round = 0; round < 16; ++round) {
    if (try_take()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  for (int round = 0; round < 12; ++round) {
    if (try_take()) return;
    std::this_thread::yield();
  }
  for (;;) {
    if (try_take()) return;
    // Counted as waiting before the last look at the count: a give-back either sees the waiter
    // and wakes it, or comes before that look, which then finds the slot.
    waiting_.fetch_add(1, std::memory_order_seq_cst);
    if (free_.load(std::memory_order_seq_cst) == 0) wait_while(free_, 0);
    waiting_.fetch_sub(1, std::memory_order_relaxed);
  }
}

void Semaphore::release() noexcept {
  free_.fetch_add(1, std::memory_order_seq_cst);
  if (waiting_.load(std::memory_order_seq_cst) > 0) wake_one(free_);
}

}  // namespace quorvel::threads
