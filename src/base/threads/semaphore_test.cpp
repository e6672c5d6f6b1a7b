#include "base/threads/semaphore.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::threads {
namespace {

// Many threads take slots for moments of uneven length: never more than the slots are held at
// once, and the last take of all ends, which a waiter left asleep beside a free slot would stop.
TEST(Semaphore, NeverMoreHoldersThanSlotsAndEveryTakeEnds) {
  for (const int slots : {1, 4}) {
    Semaphore semaphore(slots);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<long> done{0};
    constexpr int threads = 32;
    constexpr int rounds = 3'000;
    auto work = std::async(std::launch::async, [&] {
      std::vector<std::thread> pool;
      for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
          for (int i = 0; i < rounds; ++i) {
            semaphore.acquire();
            const int now = inside.fetch_add(1) + 1;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            if ((i + t) % 7 == 0) std::this_thread::yield();
            inside.fetch_sub(1);
            semaphore.release();
            done.fetch_add(1);
          }
        });
      for (std::thread& thread : pool) thread.join();
    });
    if (work.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
      // A waiter asleep beside a free slot never ends: the future would wait for it at scope exit.
      std::fprintf(stderr, "Semaphore: %ld of %ld takes ended in two minutes\n", done.load(), long{threads} * rounds);
      std::_Exit(1);
    }
    EXPECT_EQ(done.load(), long{threads} * rounds);
    EXPECT_LE(most.load(), slots);
    EXPECT_GE(most.load(), 1);
  }
}

TEST(Semaphore, AWaiterWakesWhenASlotIsGivenBack) {
  Semaphore semaphore(1);
  semaphore.acquire();
  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    semaphore.acquire();
    taken = true;
    semaphore.release();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(taken.load());
  semaphore.release();
  waiter.join();
  EXPECT_TRUE(taken.load());
}

}  // namespace
}  // namespace quorvel::threads
