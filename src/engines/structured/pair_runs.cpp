#include "engines/structured/pair_runs.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <vector>

#include "engines/structured/worker_thread.hpp"
#include "base/threads/cores.hpp"

namespace quorvel::comparison::structured {

namespace {

// Runs per thread, so that a thread done early takes another while a slow one ends its own.
constexpr std::size_t runs_per_thread = 8;
constexpr std::size_t most_threads = 8;

// Set on a thread walking a run: the lists below it are walked in order.
thread_local bool walking_a_run = false;

void walk_in_order(std::size_t count, Differences& differences, const PairVisit& visit) {
  for (std::size_t i = 0; i < count; ++i)
    if (!visit(i, differences)) return;
}

}  // namespace

void walk_pairs(std::size_t count, Differences& differences, const PairVisit& visit) {
  // The cores are asked for (a system call) only by a list that may be cut into runs, not by
  // each of the many lists walked inside a run.
  if (walking_a_run || count < pairs_worth_runs) {
    walk_in_order(count, differences, visit);
    return;
  }
  const std::size_t thread_count = std::min(threads::usable_cores(), most_threads);
  if (thread_count < 2) {
    walk_in_order(count, differences, visit);
    return;
  }
  const std::size_t run_count = thread_count * runs_per_thread;
  std::vector<Differences> lists(run_count);
  std::atomic<std::size_t> next_run{0};
  auto take_runs = [&] {
    walking_a_run = true;
    for (std::size_t r; (r = next_run.fetch_add(1, std::memory_order_relaxed)) < run_count;) {
      const std::size_t to = count * (r + 1) / run_count;
      for (std::size_t i = count * r / run_count; i < to; ++i)
        if (!visit(i, lists[r])) break;
    }
    walking_a_run = false;
  };
  bool walked = true;
  {
    // A helper that cannot start leaves its runs to the others.
    std::vector<threads::ScopedThread> helpers;
    for (std::size_t k = 1; k < thread_count; ++k)
      if (auto started = threads::ScopedThread::start(worker_settings, take_runs)) helpers.push_back(std::move(*started));
    try {
      take_runs();
    } catch (...) {
      walking_a_run = false;
      walked = false;
    }
    for (auto& helper : helpers)
      if (!helper.join()) walked = false;
  }
  std::size_t total = differences.size();
  for (const Differences& list : lists) total += list.size();
  if (!walked || total > difference_cap) {
    walk_in_order(count, differences, visit);
    return;
  }
  differences.reserve(total);
  for (Differences& list : lists)
    differences.insert(differences.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
}

}  // namespace quorvel::comparison::structured
