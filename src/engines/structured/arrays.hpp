#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sequence_diff/edit_operation.hpp"
#include "engines/structured/walk.hpp"

namespace quorvel::comparison::structured {

// An item walk stops once its list holds more than the cap; pairs deeper than this go straight to
// the walk; fewer in-place changes than this need no alignment; the tolerance alignment runs only
// on middle parts up to this many items.
inline constexpr std::size_t pair_depth_limit = 501;
inline constexpr std::size_t in_place_threshold = 2;
inline constexpr std::size_t tolerance_alignment_bound = 20'000;

// Compares two arrays at `path`; their items are at depth + 1.
void walk_array(Items left, Items right, const std::string& path, const Context& context,
                Differences& differences, std::size_t depth);
void walk_items_in_place(Items left, Items right, const std::string& path,
                         const Context& context, Differences& differences, std::size_t depth);
void walk_lined_up_items(Items left, Items right, const sequence_diff::EditScript& script,
                         const std::string& path, const Context& context, Differences& differences, std::size_t depth);

// A removed (left only) or added (right only) item record whose description names `described`.
domain::StructuredDifference item_difference(const Context& context, std::string path, const value::Node* left,
                                             const value::Node* right, std::string_view described);

// The record for an array whose items only changed places.
domain::StructuredDifference reordered(const std::string& path);

// A compact text that is the same for values the comparison treats as the same item, whatever
// their member order or number spelling.
void canonical_json(const value::Node& v, const Context& context, std::string& out);
std::string canonical_spelling(const value::Node& v, const ExactNumbers& table);
// A hash equal for values with equal canonical text; the same in every run.
std::uint64_t canonical_hash(const value::Node& v, const Context& context);

// The same items in any order.
bool unordered_equal(Items left, Items right, const Context& context);
// Alike under the number tolerance.
bool values_alike(const value::Node& left, const value::Node& right, const Context& context);
// Two items count as the same item under the rules in force.
bool items_alike(const value::Node& left, const value::Node& right, const std::string& all_items_path,
                 const Context& context, std::size_t depth);
// The rule names an array item by its index ("[" and a digit).
bool names_items_by_place(std::string_view rule);

// The item path "{}[{}]" and the all-items path "{}[*]".
std::string item_path(std::string_view path, std::size_t index);
std::string all_items_path(std::string_view path);

}  // namespace quorvel::comparison::structured
