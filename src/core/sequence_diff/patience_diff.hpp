#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sequence_diff/edit_operation.hpp"

namespace quorvel::comparison::sequence_diff {

// The steps each search of a patience diff may take.
inline constexpr std::uint64_t PATIENCE_STEP_BUDGET = 50'000'000;

// The largest identity of both sequences plus 1; 0 when both are empty.
std::size_t identity_count(std::span<const Identity> left, std::span<const Identity> right) noexcept;

// For each identity below `size`, how often it occurs in `ids` (saturating).
std::vector<std::uint32_t> value_counts(std::span<const Identity> ids, std::size_t size);

// The positions of `ids`, ascending, whose identity occurs exactly once on each side.
std::vector<std::size_t> positions_where(std::span<const Identity> ids, std::span<const std::uint32_t> left_counts,
                                         std::span<const std::uint32_t> right_counts);

// (left position, right position); positions of the unique pairs fit in 32 bits: callers keep
// their sequences below 2^32 items.
using PositionPair = std::pair<std::uint32_t, std::uint32_t>;

// The pairs, in left order, of the identities that occur exactly once on each side.
std::vector<PositionPair> unique_pairs(std::span<const Identity> left, std::span<const Identity> right);

// The longest run of pairs (in left order) whose right positions rise.
std::vector<PositionPair> longest_rising_run(std::span<const PositionPair> pairs);

// The patience diff: the identities that occur once on each side are matched first (by a
// search over them), then the stretches between matched ones are searched in full; each search
// has a budget of PATIENCE_STEP_BUDGET steps. None when the cancel check answers stop, even at
// the end.
std::optional<EditScript> patience_diff(std::span<const Identity> left, std::span<const Identity> right,
                                        const CancelCheck& cancel);

// Interns two key lists into one table and runs the patience diff to completion.
EditScript bounded_diff(std::span<const std::string> left, std::span<const std::string> right);
EditScript bounded_diff(std::span<const std::string_view> left, std::span<const std::string_view> right);
EditScript bounded_diff(std::span<const std::size_t> left, std::span<const std::size_t> right);
// The same over identities a caller numbered already; they are numbered again only when they are
// sparse (some identity beyond the two counts), so that the work arrays stay the size of the lists.
EditScript bounded_diff(std::span<const Identity> left, std::span<const Identity> right);

}  // namespace quorvel::comparison::sequence_diff
