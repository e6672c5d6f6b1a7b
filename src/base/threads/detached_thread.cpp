/*
 * Hands a body and its name to a new detached pthread through one heap record. The starting side
 * owns that record until pthread_create succeeds; from then on the thread owns it and frees it
 * once the body has ended.
 */
#include "base/threads/detached_thread.hpp"

#include <pthread.h>

#include <memory>

namespace quorvel::threads {

namespace {

struct Detached {
  std::function<void()> body;
  char name[kernel_name_bytes + 1] = {};
};

void* run_detached(void* argument) noexcept {
  const std::unique_ptr<Detached> state(static_cast<Detached*>(argument));
  (void)pthread_setname_np(pthread_self(), state->name);  // a name only helps debugging
  try {
    state->body();
  } catch (...) {
    // The body answers for itself; nothing may leave a detached thread.
  }
  return nullptr;
}

}  // namespace

std::expected<void, errors::IoError> start_detached(ScopedThread::Settings settings, std::function<void()> body) {
  auto state = std::make_unique<Detached>();
  state->body = std::move(body);
  // copy() writes no terminator; the last of the 16 bytes stays zero from the initializer and ends
  // the name.
  settings.name.substr(0, kernel_name_bytes).copy(state->name, kernel_name_bytes);
  pthread_attr_t attributes;
  if (const int e = pthread_attr_init(&attributes); e != 0) return std::unexpected(errors::IoError::from_errno(e));
  int e = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (e == 0 && settings.stack_bytes != 0) e = pthread_attr_setstacksize(&attributes, settings.stack_bytes);
  pthread_t handle{};
  if (e == 0) e = pthread_create(&handle, &attributes, run_detached, state.get());
  pthread_attr_destroy(&attributes);
  // The record is still owned here, so returning frees it together with the unrun body.
  if (e != 0) return std::unexpected(errors::IoError::from_errno(e));
  (void)state.release();  // the thread owns it now
  return {};
}

}  // namespace quorvel::threads
