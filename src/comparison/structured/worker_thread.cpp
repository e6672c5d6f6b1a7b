/*
 * Runs a job on a POSIX thread with a stack size of its own and carries an exception from the job
 * back to whoever joins. The thread and its owner share one heap-allocated State, whose address
 * stays the same when the WorkerThread is moved.
 */
#include "comparison/structured/worker_thread.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <cstring>
#include <memory>
#include <string>

namespace quorvel::comparison::structured {

namespace {

constexpr std::string_view thread_not_started = "a comparison thread could not be started: {}";
// The kernel keeps at most 15 bytes of a thread's name.
constexpr std::size_t kernel_name_bytes = 15;

}  // namespace

struct WorkerThread::State {
  std::function<void()> job;
  std::exception_ptr failure;
  pthread_t handle{};
  bool joined = false;
};

namespace {

void* run_job(void* argument) {
  auto* state = static_cast<WorkerThread::State*>(argument);
  // A longer name would be refused as a whole, so it is cut to "quorvel-structu".
  const std::string name(worker_thread_name.substr(0, kernel_name_bytes));
  (void)pthread_setname_np(pthread_self(), name.c_str());  // a name is only a help for debugging
  try {
    state->job();
  } catch (...) {
    // An exception leaving a thread's start function would end the process, so it is kept for
    // join.
    state->failure = std::current_exception();
  }
  return nullptr;
}

errors::AppError not_started(int number) {
  return errors::AppError::native(fmt::format(thread_not_started, errors::os_error_words(number, std::strerror(number))));
}

}  // namespace

std::expected<WorkerThread, errors::AppError> WorkerThread::start(std::function<void()> job) {
  auto state = std::make_unique<State>();
  state->job = std::move(job);
  pthread_attr_t attributes;
  if (int e = pthread_attr_init(&attributes); e != 0) return std::unexpected(not_started(e));
  int e = pthread_attr_setstacksize(&attributes, worker_stack_bytes);
  if (e == 0) e = pthread_create(&state->handle, &attributes, run_job, state.get());
  pthread_attr_destroy(&attributes);
  if (e != 0) return std::unexpected(not_started(e));
  // Ownership passes to the WorkerThread only once the thread runs; on the error paths the
  // unique_ptr frees the state.
  return WorkerThread(state.release());
}

WorkerThread::WorkerThread(WorkerThread&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }

void WorkerThread::join() {
  if (!state_ || state_->joined) return;
  pthread_join(state_->handle, nullptr);
  // Set before the rethrow, so that the destructor does not join a second time during unwinding.
  state_->joined = true;
  if (state_->failure) std::rethrow_exception(std::exchange(state_->failure, nullptr));
}

WorkerThread::~WorkerThread() {
  if (!state_) return;
  // A failure that was never collected through join is dropped here, as a destructor must not
  // throw.
  if (!state_->joined) {
    pthread_join(state_->handle, nullptr);
    state_->joined = true;
  }
  delete state_;
}

}  // namespace quorvel::comparison::structured
