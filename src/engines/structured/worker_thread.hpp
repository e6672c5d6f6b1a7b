#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/errors/app_error.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::structured {

// Structured work recurses once per nesting level in readers, walk and writers; this stack holds
// the deepest nesting the system accepts.
inline constexpr std::size_t worker_stack_bytes = 268'435'456;
inline constexpr std::string_view worker_thread_name = "quorvel-structured";
inline constexpr threads::ScopedThread::Settings worker_settings{worker_thread_name, worker_stack_bytes};

// Runs `job` on a worker thread and waits for it; the caller's thread does nothing meanwhile.
// What the job throws comes back as an error.
template <typename Job>
auto run_on_worker(Job&& job) -> std::expected<std::invoke_result_t<Job&>, errors::AppError> {
  std::optional<std::invoke_result_t<Job&>> result;
  auto thread = threads::ScopedThread::start(worker_settings, [&] { result.emplace(job()); });
  if (!thread) return std::unexpected(std::move(thread.error()));
  if (auto joined = thread->join(); !joined) return std::unexpected(std::move(joined.error()));
  return std::move(*result);
}

// Runs `second` on a new worker thread while `first` runs on the calling thread; both results.
// What `second` throws comes back as an error; what `first` throws leaves once the worker ended.
template <typename First, typename Second>
auto side_by_side(First&& first, Second&& second)
    -> std::expected<std::pair<std::invoke_result_t<First&>, std::invoke_result_t<Second&>>, errors::AppError> {
  std::optional<std::invoke_result_t<Second&>> other;
  auto thread = threads::ScopedThread::start(worker_settings, [&] { other.emplace(second()); });
  if (!thread) return std::unexpected(std::move(thread.error()));
  std::invoke_result_t<First&> mine = first();
  if (auto joined = thread->join(); !joined) return std::unexpected(std::move(joined.error()));
  return std::pair{std::move(mine), std::move(*other)};
}

}  // namespace quorvel::comparison::structured
