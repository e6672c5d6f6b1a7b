#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/value/tree.hpp"

// How alike two content items of the XML value form are: a text equal for equal items, a quick
// estimate of the differences between two items, and equality that gives up after a budget.

namespace quorvel::comparison::xml {

// The canonical text of a value (`value::append_canonical_json`): equal for equal items.
std::string canonical_text_of(const value::Node& node);

// 0 for equal items, else at least 1.
std::uint64_t estimated_differences(const value::Node& left, const value::Node& right);

enum class Alike : std::uint8_t { yes, no, undecided };

// Deep equality that costs one from `budget` per visited pair and answers undecided once it is 0.
Alike alike_within(const value::Node& left, const value::Node& right, std::uint64_t& budget);

inline constexpr std::uint64_t alike_budget = 100;
inline constexpr std::size_t estimate_table_cells = 4096;

}  // namespace quorvel::comparison::xml
