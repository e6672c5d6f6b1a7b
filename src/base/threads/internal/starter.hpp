#pragma once

#include <pthread.h>

#include "base/threads/scoped_thread.hpp"

namespace quorvel::threads::internal {

// Starts threads through a given creation call, so that tests can make the start fail.
struct Starter {
  using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static std::expected<ScopedThread, errors::AppError> start(CreateThread create, ScopedThread::Settings settings,
                                                             std::function<void()> body);
};

}  // namespace quorvel::threads::internal
