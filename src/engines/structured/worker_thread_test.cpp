/*
 * Checks that work handed to a worker runs on a thread with the set name and stack, and that
 * failures reach the caller by the right road.
 */
#include "engines/structured/worker_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <new>
#include <stdexcept>
#include <string>

namespace quorvel::comparison::structured {
namespace {

TEST(WorkerThread, NamedWithTheFirstFifteenBytesAndALargeStack) {
  auto seen = run_on_worker([] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attributes;
    std::size_t stack = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &stack);
      pthread_attr_destroy(&attributes);
    }
    return std::pair{std::string(name), stack};
  });
  ASSERT_TRUE(seen);
  // Linux holds 15 bytes of a thread name and a terminator, so the last three letters of the
  // 18-byte name are cut.
  EXPECT_EQ(seen->first, "quorvel-structu");
  EXPECT_GE(seen->second, worker_stack_bytes);
}

TEST(WorkerThread, SideBySideGivesBothResultsAndTheWorkersFailureAsAnError) {
  auto both = side_by_side([] { return 1; }, [] { return std::string("two"); });
  ASSERT_TRUE(both);
  EXPECT_EQ(both->first, 1);
  EXPECT_EQ(both->second, "two");
  auto failed = side_by_side([] { return 1; }, []() -> int { throw std::bad_alloc(); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "The comparison stopped unexpectedly: std::bad_alloc");
  // `first` runs on the calling thread, so its exception leaves the call as it is instead of
  // turning into an error value.
  EXPECT_THROW((void)side_by_side([]() -> int { throw std::runtime_error("here"); }, [] { return 2; }),
               std::runtime_error);
}

}  // namespace
}  // namespace quorvel::comparison::structured
