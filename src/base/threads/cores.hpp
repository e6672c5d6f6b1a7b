#pragma once

#include <cstddef>

namespace quorvel::threads {

// The cores this process may run on (at least one), as its affinity allows.
std::size_t usable_cores() noexcept;

}  // namespace quorvel::threads
