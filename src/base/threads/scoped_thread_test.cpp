/*
 * Exercises ScopedThread from start to join: the name and stack a body sees, the errors made from
 * what it throws, starts that are refused, and the joins hidden in assignment and destruction. It
 * also checks that run_beside repeats a failed half. A replacement creation call passed to Starter
 * makes one refusal certain, without exhausting the system's threads.
 */
#include "base/threads/scoped_thread.hpp"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>

#include "base/threads/internal/starter.hpp"

namespace quorvel::threads {
namespace {

TEST(ScopedThread, RunsTheBodyNamedAndWithItsStack) {
  std::string name;
  std::size_t stack = 0;
  // Asks for 64 MiB. The body writes plain locals of the test, which are read after join() has
  // ended the thread.
  auto thread = ScopedThread::start({"quorvel-structured", 64 << 20}, [&] {
    char seen[32] = {};
    pthread_getname_np(pthread_self(), seen, sizeof seen);
    name = seen;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &stack);
      pthread_attr_destroy(&attributes);
    }
  });
  ASSERT_TRUE(thread);
  EXPECT_TRUE(thread->join());
  EXPECT_EQ(name, "quorvel-structu");
  EXPECT_GE(stack, std::size_t{64} << 20);
}

TEST(ScopedThread, WhatTheBodyThrowsComesBackAsAnError) {
  struct Case {
    std::function<void()> body;
    std::string message;
  };
  // The thrown int is no std::exception and has no what(), so it takes the fallback text.
  const Case cases[] = {
      {[] { throw std::bad_alloc(); }, "The comparison stopped unexpectedly: std::bad_alloc"},
      {[] { throw std::runtime_error("stop"); }, "The comparison stopped unexpectedly: stop"},
      {[] { throw 7; }, "The comparison stopped unexpectedly: an unknown failure"},
  };
  for (const Case& c : cases) {
    auto thread = ScopedThread::start({"failing"}, c.body);
    ASSERT_TRUE(thread);
    const auto joined = thread->join();
    ASSERT_FALSE(joined) << c.message;
    EXPECT_EQ(joined.error().kind(), errors::AppError::Kind::NativeTaskFailed);
    EXPECT_EQ(joined.error().message(), c.message);
    EXPECT_TRUE(thread->join());  // once joined, nothing is left to report
  }
}

TEST(ScopedThread, AThreadThatCannotStartIsAnError) {
  // Reports failure by returning the error number, as pthread_create does, instead of setting
  // errno.
  const auto refuse = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; };
  bool ran = false;
  auto refused = internal::Starter::start(refuse, {"refused"}, [&] { ran = true; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "a comparison thread could not be started: resource temporarily unavailable");
  EXPECT_FALSE(ran);
  // A stack the system cannot give is refused before any thread exists.
  auto tiny = ScopedThread::start({"tiny", 1}, [] {});
  ASSERT_FALSE(tiny);
  EXPECT_EQ(tiny.error().message(), "a comparison thread could not be started: invalid argument");
}

TEST(ScopedThread, RunBesideRunsBothHalvesAndAFailedOneAgainHere) {
  std::atomic<int> here{0};
  std::atomic<int> there{0};
  run_beside("beside", [&] { ++here; }, [&] { ++there; });
  EXPECT_EQ(here.load(), 1);
  EXPECT_EQ(there.load(), 1);
  // A half that throws on its thread runs again here, from its start.
  int tries = 0;
  bool finished = false;
  // A plain counter is enough: the failed run is joined before the second begins, so the two never
  // overlap.
  run_beside("beside", [] {}, [&] {
    if (++tries == 1) throw std::runtime_error("first try");
    finished = true;
  });
  EXPECT_EQ(tries, 2);
  EXPECT_TRUE(finished);
}

TEST(ScopedThread, DroppingOrReplacingAThreadJoinsIt) {
  std::atomic<int> finished{0};
  {
    auto first = ScopedThread::start({"first"}, [&] { ++finished; });
    ASSERT_TRUE(first);
    ScopedThread held = std::move(*first);
    auto second = ScopedThread::start({"second"}, [&] { ++finished; });
    ASSERT_TRUE(second);
    // The assignment joins the first thread before taking the second, so the first increment is
    // certain by the next line. The second thread may or may not have run yet, hence at least 1
    // and not exactly 1.
    held = std::move(*second);
    EXPECT_GE(finished.load(), 1);
  }
  // The end of the scope joined the second thread through held; first and second were moved from
  // and had nothing left to join.
  EXPECT_EQ(finished.load(), 2);
  EXPECT_TRUE(ScopedThread().join());
}

}  // namespace
}  // namespace quorvel::threads
