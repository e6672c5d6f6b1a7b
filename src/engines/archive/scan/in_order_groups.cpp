#include "engines/archive/scan/in_order_groups.hpp"

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel::comparison::archive {

namespace {

constexpr auto wait_slice = std::chrono::milliseconds(10);
// Enough groups ahead that no thread waits for a slot while one slow group is being done.
constexpr std::size_t groups_per_thread = 4;

std::size_t pool_threads() { return static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency())); }

class Run {
 public:
  Run(std::size_t groups, const GroupWork& work, const CancelCheck& cancelled)
      : groups_(groups),
        window_(in_order_window()),
        helpers_(pool_threads() - 1),
        work_(work),
        cancelled_(cancelled),
        done_(std::make_unique<std::atomic<bool>[]>(window_)),
        limit_(window_) {}

  // No task may outlive the slots and the work it reads.
  ~Run() {
    stop_.store(true);
    tasks_.wait();
  }

  bool take_all(const GroupTake& take) {
    const CancelCheck own_stop = [this] {
      if (!stop_.load(std::memory_order_relaxed) && cancelled_()) stop_.store(true);
      return stop_.load(std::memory_order_relaxed);
    };
    call_helpers();
    for (std::size_t group = 0; group < groups_; ++group) {
      std::atomic<bool>& done = done_[group % window_];
      while (!done.load(std::memory_order_acquire)) {
        if (auto claimed = claim()) {
          do_group(*claimed, own_stop);
          continue;
        }
        std::unique_lock lock(mutex_);
        signal_.wait_for(lock, wait_slice, [&] { return done.load(std::memory_order_acquire); });
        lock.unlock();
        // Once stopped, nobody takes up a group not begun.
        if (own_stop()) return true;
      }
      if (own_stop()) return true;
      if (!take(group, group % window_)) return false;
      done.store(false, std::memory_order_relaxed);
      // The slot is free for the group a window later from here on.
      limit_.store(group + 1 + window_, std::memory_order_release);
      call_helpers();
    }
    return false;
  }

 private:
  std::optional<std::size_t> claim() {
    std::size_t group = next_.load(std::memory_order_relaxed);
    while (!stop_.load(std::memory_order_relaxed) && group < groups_ && group < limit_.load(std::memory_order_acquire))
      if (next_.compare_exchange_weak(group, group + 1, std::memory_order_acq_rel)) return group;
    return std::nullopt;
  }

  void do_group(std::size_t group, const CancelCheck& stop) {
    work_(group, group % window_, stop);
    done_[group % window_].store(true, std::memory_order_release);
    std::lock_guard lock(mutex_);
    signal_.notify_one();
  }

  // Helpers leave when the window is full; as groups are taken, the missing ones are called back.
  void call_helpers() {
    while (active_.load(std::memory_order_relaxed) < helpers_ && next_.load(std::memory_order_relaxed) < groups_ &&
           next_.load(std::memory_order_relaxed) < limit_.load(std::memory_order_relaxed)) {
      active_.fetch_add(1, std::memory_order_relaxed);
      tasks_.run([this] {
        const CancelCheck stop = [this] { return stop_.load(std::memory_order_relaxed); };
        while (auto claimed = claim()) do_group(*claimed, stop);
        active_.fetch_sub(1, std::memory_order_relaxed);
      });
    }
  }

  const std::size_t groups_;
  const std::size_t window_;
  const std::size_t helpers_;
  const GroupWork& work_;
  const CancelCheck& cancelled_;
  std::unique_ptr<std::atomic<bool>[]> done_;
  std::atomic<std::size_t> next_ = 0;   // the next group nobody does yet
  std::atomic<std::size_t> limit_;      // groups from here wait for their slot
  std::atomic<std::size_t> active_ = 0;  // helpers on the pool
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::condition_variable signal_;
  tbb::task_group tasks_;
};

}  // namespace

std::size_t in_order_window() { return groups_per_thread * pool_threads(); }

bool in_order_groups(std::size_t groups, const GroupWork& work, const GroupTake& take, const CancelCheck& cancelled) {
  Run run(groups, work, cancelled);
  return run.take_all(take);
}

}  // namespace quorvel::comparison::archive
