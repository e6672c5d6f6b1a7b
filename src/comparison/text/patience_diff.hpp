#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comparison/text/edit_operation.hpp"

namespace quorvel::comparison::text {

// The largest identity of both sequences plus 1; 0 when both are empty.
std::size_t identity_count(std::span<const LineId> left, std::span<const LineId> right) noexcept;

// For each identity below `size`, how often it occurs in `ids` (saturating).
std::vector<std::uint32_t> value_counts(std::span<const LineId> ids, std::size_t size);

// The positions of `ids`, ascending, whose identity occurs exactly once on each side.
std::vector<std::size_t> positions_where(std::span<const LineId> ids, std::span<const std::uint32_t> left_counts,
                                         std::span<const std::uint32_t> right_counts);

// (left position, right position); positions of the unique-line pairs fit in 32 bits, as the
// sequences they stand in for are lines of texts.
using PositionPair = std::pair<std::uint32_t, std::uint32_t>;

// The pairs, in left order, of the identities that occur exactly once on each side.
std::vector<PositionPair> unique_pairs(std::span<const LineId> left, std::span<const LineId> right);

// The patience diff: the identities that occur once on each side are matched first (by a line
// search over them), then the stretches between matched ones are searched in full; each search
// has a budget of 50,000,000 steps. None when the cancel check answers stop, even at the end.
std::optional<EditScript> patience_diff(std::span<const LineId> left, std::span<const LineId> right,
                                        const CancelCheck& cancel);

// Interns two key lists into one table and runs the patience diff to completion.
EditScript bounded_diff(std::span<const std::string> left, std::span<const std::string> right);
EditScript bounded_diff(std::span<const std::string_view> left, std::span<const std::string_view> right);
EditScript bounded_diff(std::span<const std::size_t> left, std::span<const std::size_t> right);

// Interns two key lists and aligns them with the line alignment under its step budget (with
// the unique-line fallback). Asks the cancel check once first: an empty script when it says stop.
EditScript diff_keys_with_budget(std::span<const std::string> left, std::span<const std::string> right,
                                 const CancelCheck& cancel);
EditScript diff_keys_with_budget(std::span<const std::string_view> left, std::span<const std::string_view> right,
                                 const CancelCheck& cancel);

}  // namespace quorvel::comparison::text
