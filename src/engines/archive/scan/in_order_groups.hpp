#pragma once

#include <cstddef>
#include <functional>

#include "engines/archive/scan/entry_table.hpp"

namespace quorvel::comparison::archive {

// Does group `group` into slot `slot`; `stop` turns true once the results are no longer wanted.
// Runs on any thread of the pool, and must not throw.
using GroupWork = std::function<void(std::size_t group, std::size_t slot, const CancelCheck& stop)>;
// Takes a done group from its slot, on the calling thread; false stops the run.
using GroupTake = std::function<bool(std::size_t group, std::size_t slot)>;

// How many groups may be done ahead of the one taken next: the slots `in_order_groups` writes.
std::size_t in_order_window();

// Groups 0 to `groups` - 1 done on the process's pool, the calling thread doing some while it
// waits, and taken in order on the calling thread as each is done: group g goes into slot
// g % `in_order_window()`, which is free again once taken. Stops early when `take` says so or
// `cancelled` does (asked on the calling thread only, at least every 10 ms while it waits); no
// work runs any more when it returns. Whether `cancelled` stopped it.
bool in_order_groups(std::size_t groups, const GroupWork& work, const GroupTake& take, const CancelCheck& cancelled);

}  // namespace quorvel::comparison::archive
