#pragma once

#include <expected>
#include <functional>

#include "base/errors/io_error.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::threads {

// Starts a thread that is never joined, named and sized as a ScopedThread is. The body must
// catch what it throws (whatever escapes is dropped on the thread). A thread that cannot start
// is the system's error, and the body is dropped unrun.
std::expected<void, errors::IoError> start_detached(ScopedThread::Settings settings, std::function<void()> body);

}  // namespace quorvel::threads
