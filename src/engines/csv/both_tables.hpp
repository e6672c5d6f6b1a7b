#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <utility>

#include "formats/csv/table.hpp"
#include "base/errors/app_error.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::csv {

// Below this many rows a second thread costs more than it saves.
inline constexpr std::size_t PARALLEL_TABLE_ROWS = 16'384;

// f(left) and f(right), the right one on a second thread when it is large enough to gain.
template <class T, class F>
std::pair<T, T> for_both_tables(const Table& left, const Table& right, F f) {
  std::optional<T> right_result;
  std::expected<threads::ScopedThread, errors::AppError> thread = threads::ScopedThread();
  if (right.row_count() >= PARALLEL_TABLE_ROWS) thread = threads::ScopedThread::start({}, [&] { right_result = f(right); });
  T left_result = f(left);
  // A thread that cannot start or that failed: the right side here.
  if (!thread || !thread->join() || !right_result) right_result = f(right);
  return {std::move(left_result), std::move(*right_result)};
}

}  // namespace quorvel::comparison::csv
