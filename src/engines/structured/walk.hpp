#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/structured/exact_numbers.hpp"
#include "formats/domain/structured_compare_options.hpp"
#include "formats/domain/structured_difference.hpp"
#include "base/value/tree.hpp"
#include "base/value/value.hpp"

namespace quorvel::comparison::structured {

using Differences = std::vector<domain::StructuredDifference>;
// The items of an array node.
using Items = std::span<const value::Node>;

// The walk adds nothing more once its list holds more than this many records.
inline constexpr std::size_t difference_cap = 50'000;
// A place this deep or deeper is compared as a whole, not descended into.
inline constexpr std::size_t nesting_limit = 502;

// The array-key rules that only a pattern match finds (a wildcard step, a path without "$", a
// quoted step), found once per comparison: an exact lookup finds every other one, and a
// comparison may carry a rule for each of thousands of arrays.
struct KeyRulePatterns {
  std::vector<std::pair<std::string_view, std::string_view>> rules;  // rule, key member
  // Some rule of any list names array items by their index.
  bool items_by_place = false;

  static KeyRulePatterns of(const domain::StructuredCompareOptions& options);
};

// What every step of one comparison reads: the path rules and tolerance, and the exact numbers.
struct Context {
  const domain::StructuredCompareOptions& options;
  const ExactNumbers& exact;
  KeyRulePatterns key_patterns = KeyRulePatterns::of(options);

  // A copy of the value in which numbers whose spelling lies beyond the double range are strings
  // holding that spelling.
  value::Value reported(const value::Node& v) const;
  bool ignored(std::string_view path) const;
};

// The kind names used in descriptions and record types.
std::string_view kind_name(const value::Node& v) noexcept;

// Appends the records of this place and everything under it.
void walk(const value::Node& left, const value::Node& right, const std::string& path, const Context& context,
          Differences& differences, std::size_t depth);

// A new record: severity material, values as reported, types from the values' kinds.
domain::StructuredDifference difference(const Context& context, std::string path, domain::DifferenceType type,
                                        const value::Node* left, const value::Node* right, std::string description);

// Appends one changed record when the two numbers are not alike.
void compare_numbers(const value::Node& left, const value::Node& right, const std::string& path,
                     const Context& context, Differences& differences);

// Equal down to `budget` levels (false when the budget runs out); numbers by exact value.
bool equal_within(const value::Node& left, const value::Node& right, const Context& context, std::size_t budget);
bool values_equal(const value::Node& left, const value::Node& right, const Context& context);

// Both texts denote the same date-time: RFC 3339 instants, or the same local date and time.
bool same_moment(std::string_view left, std::string_view right);

}  // namespace quorvel::comparison::structured
