/*
 * Counts the CPUs in the calling thread's affinity mask, answering 1 when it cannot be read.
 */
#include "base/threads/cores.hpp"

#include <sched.h>

#include <algorithm>

namespace quorvel::threads {

std::size_t usable_cores() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
}

}  // namespace quorvel::threads
