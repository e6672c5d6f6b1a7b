#pragma once

#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "errors/app_error.hpp"

namespace quorvel::comparison::structured {

// Structured work recurses once per nesting level in readers, walk and writers; this stack holds
// the deepest nesting the system accepts.
inline constexpr std::size_t worker_stack_bytes = 268'435'456;
inline constexpr std::string_view worker_thread_name = "quorvel-structured";

// A scoped thread named "quorvel-structured" with a 256 MiB stack. The destructor joins it.
class WorkerThread {
 public:
  // Starts `job`; the error names the system's reason when the thread cannot be started.
  static std::expected<WorkerThread, errors::AppError> start(std::function<void()> job);

  WorkerThread(WorkerThread&& other) noexcept;
  WorkerThread& operator=(WorkerThread&&) = delete;
  WorkerThread(const WorkerThread&) = delete;
  ~WorkerThread();

  // Waits for the job; an exception that ended it is raised again here.
  void join();

  struct State;

 private:
  explicit WorkerThread(State* state) noexcept : state_(state) {}
  State* state_;
};

// Runs `job` on a worker thread and waits for it; the caller's thread does nothing meanwhile.
template <typename Job>
auto run_on_worker(Job&& job) -> std::expected<std::invoke_result_t<Job&>, errors::AppError> {
  std::optional<std::invoke_result_t<Job&>> result;
  auto thread = WorkerThread::start([&] { result.emplace(job()); });
  if (!thread) return std::unexpected(std::move(thread.error()));
  thread->join();
  return std::move(*result);
}

// Runs `second` on a new worker thread while `first` runs on the calling thread; both results.
template <typename First, typename Second>
auto side_by_side(First&& first, Second&& second)
    -> std::expected<std::pair<std::invoke_result_t<First&>, std::invoke_result_t<Second&>>, errors::AppError> {
  std::optional<std::invoke_result_t<Second&>> other;
  auto thread = WorkerThread::start([&] { other.emplace(second()); });
  if (!thread) return std::unexpected(std::move(thread.error()));
  std::optional<std::invoke_result_t<First&>> mine;
  std::exception_ptr failure;
  try {
    mine.emplace(first());
  } catch (...) {
    failure = std::current_exception();
  }
  thread->join();
  if (failure) std::rethrow_exception(failure);
  return std::pair{std::move(*mine), std::move(*other)};
}

}  // namespace quorvel::comparison::structured
