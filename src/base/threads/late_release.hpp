#pragma once

#include <chrono>
#include <memory>

namespace quorvel::threads {

// How long process exit waits for releases still running.
inline constexpr std::chrono::seconds exit_wait{10};

// Drops a large value on a thread of its own, so that the caller goes on without waiting for its
// memory to be given back; on the calling thread when no thread can start. Process exit waits for
// the releases still running (at most `exit_wait`), so that none is cut short and a leak checker
// sees all memory given back.
void release_elsewhere(std::shared_ptr<void> value) noexcept;

// Waits until no release is running or the time is up; whether none is.
bool wait_for_releases(std::chrono::milliseconds limit) noexcept;

}  // namespace quorvel::threads
