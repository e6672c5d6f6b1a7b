#include "base/threads/late_release.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

namespace quorvel::threads {

namespace {

constexpr const char* release_thread_name = "quorvel-release";

struct Running {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t count = 0;
};

// Never destroyed: a release may end while the process exits.
Running& running() {
  static Running* const state = new Running;
  return *state;
}

void ended() noexcept {
  Running& state = running();
  {
    std::lock_guard lock(state.mutex);
    --state.count;
  }
  state.ended.notify_all();
}

void wait_at_exit() { (void)wait_for_releases(exit_wait); }

}  // namespace

void release_elsewhere(std::shared_ptr<void> value) noexcept {
  static const bool waits_at_exit = std::atexit(wait_at_exit) == 0;
  if (!waits_at_exit) return;  // the value goes with this frame
  Running& state = running();
  {
    std::lock_guard lock(state.mutex);
    ++state.count;
  }
  try {
    std::thread([held = std::move(value)]() mutable {
      (void)pthread_setname_np(pthread_self(), release_thread_name);  // a name only helps debugging
      held.reset();
      ended();
    }).detach();
  } catch (...) {
    // No thread: the value went with the body that was never run.
    ended();
  }
}

bool wait_for_releases(std::chrono::milliseconds limit) noexcept {
  Running& state = running();
  std::unique_lock lock(state.mutex);
  return state.ended.wait_for(lock, limit, [&] { return state.count == 0; });
}

}  // namespace quorvel::threads
