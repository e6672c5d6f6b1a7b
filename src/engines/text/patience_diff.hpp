#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/sequence_diff/patience_diff.hpp"
#include "engines/text/edit_operation.hpp"

// The patience diff and the bounded diffs of the sequence-diff core, under the line engine's
// names, and the bounded diffs that use the line alignment.
namespace quorvel::comparison::text {

using sequence_diff::bounded_diff;
using sequence_diff::identity_count;
using sequence_diff::longest_rising_run;
using sequence_diff::patience_diff;
using sequence_diff::PositionPair;
using sequence_diff::positions_where;
using sequence_diff::unique_pairs;
using sequence_diff::value_counts;

// Interns two key lists and aligns them with the line alignment under its step budget (with
// the unique-line fallback). Asks the cancel check once first: an empty script when it says stop.
EditScript diff_keys_with_budget(std::span<const std::string> left, std::span<const std::string> right,
                                 const CancelCheck& cancel);
EditScript diff_keys_with_budget(std::span<const std::string_view> left, std::span<const std::string_view> right,
                                 const CancelCheck& cancel);

}  // namespace quorvel::comparison::text
