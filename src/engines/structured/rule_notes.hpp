#pragma once

#include <string>
#include <vector>

#include "formats/domain/structured_compare_options.hpp"
#include "formats/domain/structured_difference.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::structured {

// Which places a path rule can apply to.
enum class RuleCovers { AnyValue, List, Text };

// Visiting more places than this per call gives no notes at all rather than notes that could be wrong.
inline constexpr std::size_t rule_search_place_limit = 2'000'000;

// The notes for the path rules of the options that name no place in either document, followed by
// a hint on the path syntax; empty when every rule named something.
std::vector<std::string> rules_matching_nothing(const domain::StructuredCompareOptions& options, const value::Node& left,
                                                const value::Node& right);

// The descriptions of the warning records, in list order.
std::vector<std::string> comparison_warnings(const std::vector<domain::StructuredDifference>& differences);

}  // namespace quorvel::comparison::structured
