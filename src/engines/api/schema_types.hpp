#pragma once

#include <compare>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engines/api/segments.hpp"
#include "engines/structured/exact_numbers.hpp"
#include "formats/domain/structured_difference.hpp"
#include "base/value/tree.hpp"

// The small readings the breaking rules are built from: the types a schema accepts, its
// effective numeric bounds, the exact order of two numbers, keywords on a path.
namespace quorvel::comparison::api {

// Type names as a schema writes them ("string", "integer", "null", ...).
using TypeSet = std::set<std::string, std::less<>>;

// Answers of schema_types already found, by (schema reached through references, document, depth).
using TypeMemo = std::map<std::tuple<const value::Node*, const value::Node*, std::size_t>, std::optional<TypeSet>>;

// The types a schema accepts: its "type" (with "null" when "nullable" is true), else the union of
// its "anyOf" (or "oneOf") alternatives, else {"null"} for a null "const" or an enum of nulls;
// none when that cannot be told. Local references are followed in `document`; deeper than 8
// levels gives none. With a memo, each (schema, depth) is worked out once.
std::optional<TypeSet> schema_types(const value::Node& schema, const value::Node& document, std::size_t depth = 0,
                                    TypeMemo* memo = nullptr);

enum class BoundKind : unsigned char { Inclusive, Exclusive, None };
struct Bound {
  BoundKind kind = BoundKind::None;
  double value = 0.0;
  friend bool operator==(const Bound&, const Bound&) = default;
};
// One end of a numeric range: "minimum" with "exclusiveMinimum", or "maximum" with "exclusiveMaximum".
struct LimitKeys {
  std::string_view base;
  std::string_view exclusive;
  bool lower = true;
};
inline constexpr LimitKeys lower_limit{"minimum", "exclusiveMinimum", true};
inline constexpr LimitKeys upper_limit{"maximum", "exclusiveMaximum", false};

// The tighter of the base and the numeric exclusive bound, integer bounds rounded inward and
// made inclusive for integer schemas.
Bound effective_bound(const LimitKeys& keys, const value::Node& schema);

// The spelling of the number at the path in `tree` (or of `value` when the path finds nothing):
// its exact spelling when recorded, else the number as the tree writes it; none for no number.
std::optional<std::string> number_text(const value::Node& tree, const Segments& segments,
                                       const structured::ExactNumbers& exact, const value::Node* value);

// The order of the right number against the left one by their exact decimal values, or none when
// a side has no number.
std::optional<std::strong_ordering> compare_numbers(const value::Node* left_value, const value::Node* right_value,
                                                    const Segments& segments, const value::Node& left_tree,
                                                    const value::Node& right_tree, const structured::ExactNumbers& exact);

// Whether a step at a keyword position is that name.
bool has_keyword(const Segments& segments, const std::vector<bool>& names, std::string_view keyword);

// The warning record at "$" that asks for a manual review: material, compatibility review.
domain::StructuredDifference review_warning(std::string sentence);

}  // namespace quorvel::comparison::api
