#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "comparison/structured/arrays.hpp"

namespace quorvel::comparison::structured {

// The tolerance alignment gives up after this many steps (a pass of the search costs twice its
// number plus two, every item a snake slides over, that is every likeness test, one more); what
// it has not resolved by then is one block of left items replaced by right items.
inline constexpr std::size_t likeness_alignment_step_budget = 5'000'000;

// A shortest-edit-script search over two lists of `left_count` and `right_count` items that pairs
// items for which `same` holds, within `budget` steps; runs of deletions and insertions that meet
// become replacements.
EditScript myers_diff(std::size_t left_count, std::size_t right_count,
                      const std::function<bool(std::size_t, std::size_t)>& same, std::size_t budget);

}  // namespace quorvel::comparison::structured
