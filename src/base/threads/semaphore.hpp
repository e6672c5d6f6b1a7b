#pragma once

#include <atomic>

namespace quorvel::threads {

// A count of free slots that threads take and give back, waiting in the kernel only while none is
// free. The standard library's semaphore of this toolchain can leave a waiter asleep while a slot
// is free (it wakes waiters only when the count leaves zero, and a waiter may go to sleep
// expecting another value), so that a pool's last task never ends; this one wakes a waiter on
// every give-back that finds one.
class Semaphore {
 public:
  explicit Semaphore(int slots) noexcept : free_(slots) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  void acquire() noexcept;
  void release() noexcept;

 private:
  bool try_take() noexcept;

  // The system's wait compares a 32-bit word.
  std::atomic<int> free_;
  std::atomic<int> waiting_{0};
};

}  // namespace quorvel::threads
