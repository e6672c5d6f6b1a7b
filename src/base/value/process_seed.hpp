#pragma once

#include <cstdint>

namespace quorvel::value {

// One random draw per process, for the seeds of hash tables, so that keys cannot be chosen to
// collide; no result depends on it. Without an entropy source the clock stands in.
std::uint64_t process_seed() noexcept;

}  // namespace quorvel::value
