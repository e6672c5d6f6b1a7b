#pragma once

#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <string_view>

#include "base/errors/app_error.hpp"

namespace quorvel::threads {

// Linux keeps at most this many bytes of a thread's name.
inline constexpr std::size_t kernel_name_bytes = 15;

namespace internal {
struct Starter;
}  // namespace internal

// A thread that is joined before it is dropped. What its body throws (std::bad_alloc included)
// is caught on the thread and handed back by join() as an error.
class ScopedThread {
 public:
  struct Settings {
    std::string_view name;        // cut to 15 bytes for the kernel
    std::size_t stack_bytes = 0;  // 0: the system's default
  };

  // No thread: join() succeeds at once.
  ScopedThread() noexcept = default;

  // Starts the body; a thread that cannot be started is an error that names the system's reason.
  static std::expected<ScopedThread, errors::AppError> start(Settings settings, std::function<void()> body);

  ScopedThread(ScopedThread&& other) noexcept;
  ScopedThread& operator=(ScopedThread&& other) noexcept;
  ScopedThread(const ScopedThread&) = delete;
  ScopedThread& operator=(const ScopedThread&) = delete;
  // Joins; an error no one asked for is dropped.
  ~ScopedThread();

  // Waits for the body: the error made of what it threw, if it threw.
  std::expected<void, errors::AppError> join();

  struct State;

 private:
  friend struct internal::Starter;
  explicit ScopedThread(State* state) noexcept : state_(state) {}
  // Joins and frees the thread; what its body threw, if anything.
  std::exception_ptr finish() noexcept;
  State* state_ = nullptr;
};

// The error for an exception that ended a thread's body.
errors::AppError stopped_by(const std::exception_ptr& thrown);

// Runs `there` on a thread named `name` while `here` runs on this one, and waits for both: the
// two halves of one piece of work. `there` runs here afterwards when its thread cannot start or
// ends by throwing, so it must be safe to run again from its start.
void run_beside(std::string_view name, const std::function<void()>& here, const std::function<void()>& there);

}  // namespace quorvel::threads
