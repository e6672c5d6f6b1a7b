#pragma once

#include <cstddef>
#include <functional>

#include "engines/structured/walk.hpp"

namespace quorvel::comparison::structured {

// A list of pairs from this long on is worth threads of its own.
inline constexpr std::size_t pairs_worth_runs = 256;

// One pair of a list: appends its records, false once the list's walk is to end (the cap).
using PairVisit = std::function<bool(std::size_t, Differences&)>;

// Walks pairs 0 to count - 1 in order. A long list met outside another one walked so is cut into
// runs walked at once on worker threads, each into a list of its own, and the lists are appended
// in order. Should they pass the cap together, or a run fail, the list is walked again in order on
// this thread: the records are always those of a walk in order.
void walk_pairs(std::size_t count, Differences& differences, const PairVisit& visit);

}  // namespace quorvel::comparison::structured
