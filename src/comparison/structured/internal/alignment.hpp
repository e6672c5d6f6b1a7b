#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "comparison/structured/arrays.hpp"

namespace quorvel::comparison::structured {

// Each alignment search gives up after this many steps (a pass of the search costs twice its
// number plus two, every item a snake slides over one more); what it has not resolved by then is
// reported as one block of left items replaced by right items.
inline constexpr std::size_t alignment_step_budget = 50'000'000;
// The same for the tolerance alignment, whose steps each test two items for likeness.
inline constexpr std::size_t likeness_alignment_step_budget = 5'000'000;

// comparison::text has the line engine's patience diff, but it sits above the JSON reader
// (through the language catalog), which sits above this module: using it would close a cycle.
// The patience alignment of two lists of item hashes: equal hashes pair, items unique on both
// sides anchor the search. Runs of deletions and insertions that meet become replacements.
EditScript bounded_diff(const std::vector<std::uint64_t>& left, const std::vector<std::uint64_t>& right);

// A shortest-edit-script search over two lists of `left_count` and `right_count` items that pairs
// items for which `same` holds, within `budget` steps.
EditScript myers_diff(std::size_t left_count, std::size_t right_count,
                      const std::function<bool(std::size_t, std::size_t)>& same, std::size_t budget);

}  // namespace quorvel::comparison::structured
