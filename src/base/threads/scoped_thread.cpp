/*
 * Runs a body on a joinable pthread and carries what it throws back to the joining side as an
 * error. One heap State links the two: the starter fills it, run_body works from it on the new
 * thread, and finish() joins, empties and frees it. join(), the destructor and move assignment all
 * go through finish(). run_beside builds on this to split work between two threads.
 */
#include "base/threads/scoped_thread.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "base/threads/internal/starter.hpp"

namespace quorvel::threads {

namespace {

constexpr auto not_started_message = "a comparison thread could not be started: {}";
constexpr auto stopped_message = "The comparison stopped unexpectedly: {}";
constexpr std::string_view unknown_failure = "an unknown failure";

}  // namespace

struct ScopedThread::State {
  std::function<void()> body;
  char name[kernel_name_bytes + 1] = {};
  // Written on the thread before it ends and read after pthread_join, which orders the two, so no
  // lock is needed.
  std::exception_ptr thrown;
  pthread_t handle{};
};

namespace {

void* run_body(void* argument) noexcept {
  auto* state = static_cast<ScopedThread::State*>(argument);
  (void)pthread_setname_np(pthread_self(), state->name);  // a name only helps debugging
  try {
    state->body();
  } catch (...) {
    state->thrown = std::current_exception();
  }
  return nullptr;
}

errors::AppError not_started(int number) {
  return errors::AppError::native(fmt::format(not_started_message, errors::io_reason(errors::IoError::from_errno(number))));
}

}  // namespace

errors::AppError stopped_by(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return errors::AppError::native(fmt::format(stopped_message, e.what()));
  } catch (...) {
    return errors::AppError::native(fmt::format(stopped_message, unknown_failure));
  }
}

std::expected<ScopedThread, errors::AppError> internal::Starter::start(CreateThread create,
                                                                     ScopedThread::Settings settings,
                                                                     std::function<void()> body) {
  auto state = std::make_unique<ScopedThread::State>();
  state->body = std::move(body);
  settings.name.substr(0, kernel_name_bytes).copy(state->name, kernel_name_bytes);
  pthread_attr_t attributes;
  if (const int e = pthread_attr_init(&attributes); e != 0) return std::unexpected(not_started(e));
  int e = settings.stack_bytes == 0 ? 0 : pthread_attr_setstacksize(&attributes, settings.stack_bytes);
  if (e == 0) e = create(&state->handle, &attributes, run_body, state.get());
  pthread_attr_destroy(&attributes);
  if (e != 0) return std::unexpected(not_started(e));
  // From here the handle owns the state. Its heap address stays the same when the ScopedThread is
  // moved, so the running body does not notice a move.
  return ScopedThread(state.release());
}

std::expected<ScopedThread, errors::AppError> ScopedThread::start(Settings settings, std::function<void()> body) {
  return internal::Starter::start(::pthread_create, settings, std::move(body));
}

ScopedThread::ScopedThread(ScopedThread&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

ScopedThread& ScopedThread::operator=(ScopedThread&& other) noexcept {
  // Replacing a thread first waits for its body, since overwriting the pointer would lose both
  // handle and state. What that body threw is dropped.
  if (this != &other) {
    (void)finish();
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

ScopedThread::~ScopedThread() { (void)finish(); }

std::exception_ptr ScopedThread::finish() noexcept {
  if (state_ == nullptr) return nullptr;
  pthread_join(state_->handle, nullptr);
  // Leaving null behind makes a second finish() return at once instead of joining the same handle
  // twice.
  const std::unique_ptr<State> state(std::exchange(state_, nullptr));
  return std::move(state->thrown);
}

std::expected<void, errors::AppError> ScopedThread::join() {
  if (const std::exception_ptr thrown = finish()) return std::unexpected(stopped_by(thrown));
  return {};
}

void run_beside(std::string_view name, const std::function<void()>& here, const std::function<void()>& there) {
  std::optional<ScopedThread> helper;
  try {
    // Starting allocates; running out of memory here counts as having no helper, and both halves
    // then run on this thread in turn.
    if (auto started = ScopedThread::start({name}, there)) helper = std::move(*started);
  } catch (const std::bad_alloc&) {
  }
  // If this throws, the helper's destructor still joins before the exception leaves the function.
  here();
  // This second run is outside the catch above, so what it throws reaches the caller.
  if (!helper || !helper->join()) there();
}

}  // namespace quorvel::threads
