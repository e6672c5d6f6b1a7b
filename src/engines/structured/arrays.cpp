/*
 * Compares two arrays and appends records for what differs, trying the most specific reading
 * first: ignored, matched by key, unordered, merely reordered, then item by item. The last step
 * pairs items by index or along an edit script, whichever promises fewer records, and calls walk
 * for unequal pairs, which may lead back here for nested arrays. Canonical text and hashes give
 * items an identity that member order and number spelling do not affect; the alignment and the
 * unordered comparison rest on them.
 */
#include "engines/structured/arrays.hpp"

#include <fmt/format.h>
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

#include "core/sequence_diff/edit_search.hpp"
#include "core/sequence_diff/patience_diff.hpp"
#include "engines/structured/keyed_arrays.hpp"
#include "engines/structured/pair_runs.hpp"
#include "engines/structured/paths.hpp"
#include "engines/structured/unordered_arrays.hpp"
#include "base/value/canonical_json.hpp"
#include "base/value/number_text.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::structured {

namespace {

using domain::DifferenceType;
using sequence_diff::changed_count;
using sequence_diff::EditScript;

// The tolerance alignment gives up after this many steps, many of which test two items for
// likeness; what it has not resolved by then is one block of left items replaced by right items.
constexpr std::uint64_t likeness_alignment_step_budget = 5'000'000;

constexpr std::string_view removed_item_template = "Array item {} was removed";
constexpr std::string_view added_item_template = "Array item {} was added";
constexpr std::string_view reordered_template = "Array members at {} were reordered";
constexpr std::string_view keyed_fallback_template =
    "Keyed-array rule at {} could not use key {}; comparison fell back to array indexes";

// Unsigned arithmetic wraps here by definition. The arguments are not interchangeable, as only `a`
// is multiplied before the sum; canonical_hash uses this to make array order count.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t z = a * 0x9e3779b97f4a7c15ULL + b + 0x632be59bd9b4e019ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::uint64_t text_hash(std::string_view text) noexcept { return XXH3_64bits(text.data(), text.size()); }

bool any_matches(const std::vector<std::string>& rules, std::string_view path) {
  return std::any_of(rules.begin(), rules.end(), [&](const std::string& r) { return path_matches(r, path); });
}

// Scripts are computed on the middle part alone, so their positions start at 0 there. The common
// prefix is equally long on both sides, so one offset restores both array indexes.
void shift(EditScript& script, std::size_t by) {
  for (sequence_diff::EditOperation& run : script) run.left_start += by, run.right_start += by;
}

// Counts unequal pairs plus the surplus of the longer side: 3 + 1 = 4 for [1,2,3] against
// [0,1,2,3]. walk_aligned uses it as the figure an alignment has to beat.
std::size_t in_place_change_count(Items left, Items right, const Context& context) {
  const std::size_t shorter = std::min(left.size(), right.size());
  std::size_t count = std::max(left.size(), right.size()) - shorter;
  for (std::size_t i = 0; i < shorter; ++i)
    if (!values_equal(left[i], right[i], context)) ++count;
  return count;
}

// Looks at the whole option set, not at one array, so a single rule such as "$.b[0]" turns
// alignment off for arrays at other paths too.
bool any_rule_names_items_by_place(const domain::StructuredCompareOptions& options) {
  auto by_place = [](const std::vector<std::string>& rules) {
    return std::any_of(rules.begin(), rules.end(), [](const std::string& r) { return names_items_by_place(r); });
  };
  if (by_place(options.ignore_paths) || by_place(options.unordered_array_paths) || by_place(options.ignore_case_paths))
    return true;
  return std::any_of(options.array_key_paths.begin(), options.array_key_paths.end(),
                     [](const auto& rule) { return names_items_by_place(rule.first); });
}

// The candidate alignments of the items between the common prefix and suffix.
std::vector<EditScript> candidate_scripts(Items left, Items right, const Context& context) {
  const std::size_t shorter = std::min(left.size(), right.size());
  std::size_t prefix = 0;
  while (prefix < shorter && values_equal(left[prefix], right[prefix], context)) ++prefix;
  // The bound on prefix + suffix keeps both from claiming the same item. For [1,1] against [1,1,1]
  // the prefix takes 2 and the suffix stays 0, leaving one right item in the middle. Without the
  // bound, left_end could fall below prefix and the subtractions below would wrap.
  std::size_t suffix = 0;
  while (prefix + suffix < shorter &&
         values_equal(left[left.size() - 1 - suffix], right[right.size() - 1 - suffix], context))
    ++suffix;
  const std::size_t left_end = left.size() - suffix;
  const std::size_t right_end = right.size() - suffix;

  std::vector<EditScript> candidates;
  std::vector<std::uint64_t> left_hashes, right_hashes;
  left_hashes.reserve(left_end - prefix);
  right_hashes.reserve(right_end - prefix);
  for (std::size_t i = prefix; i < left_end; ++i) left_hashes.push_back(canonical_hash(left[i], context));
  for (std::size_t i = prefix; i < right_end; ++i) right_hashes.push_back(canonical_hash(right[i], context));
  candidates.push_back(sequence_diff::bounded_diff(std::span<const std::uint64_t>(left_hashes),
                                                   std::span<const std::uint64_t>(right_hashes)));
  shift(candidates.back(), prefix);

  // Hashes cannot show that 1.0 and 1.1 are close, so with a tolerance a second alignment compares
  // the items themselves. Its steps cost more, hence the bound on both middle lengths and the step
  // budget.
  if (context.options.numeric_tolerance > 0 && left_end - prefix <= tolerance_alignment_bound &&
      right_end - prefix <= tolerance_alignment_bound) {
    const auto alike = [&](std::size_t a, std::size_t b) {
      return values_alike(left[prefix + a], right[prefix + b], context);
    };
    candidates.push_back(
        sequence_diff::myers_diff(left_end - prefix, right_end - prefix, alike, likeness_alignment_step_budget));
    shift(candidates.back(), prefix);
  }
  return candidates;
}

void walk_aligned(Items left, Items right, const std::string& path,
                  const Context& context, Differences& differences, std::size_t depth) {
  const std::size_t in_place = in_place_change_count(left, right, context);
  if (in_place < in_place_threshold) {
    walk_items_in_place(left, right, path, context, differences, depth);
    return;
  }
  std::vector<EditScript> candidates = candidate_scripts(left, right, context);
  // A script that touches as many items as index pairing gains nothing. For [] against [1,2] both
  // counts are 2, so no candidate is left and the plain walk runs.
  std::erase_if(candidates, [&](const EditScript& s) { return changed_count(s) >= in_place; });
  if (candidates.empty()) {
    walk_items_in_place(left, right, path, context, differences, depth);
    return;
  }
  // A script with at most half the in-place changes wins without a trial: an item put in front of
  // [1,2,3] costs 1 against 4, and 2 * 1 <= 4. With a tolerance the walks decide instead, as items
  // with different hashes may still be alike.
  if (candidates.size() == 1 && !(context.options.numeric_tolerance > 0) &&
      2 * changed_count(candidates[0]) <= in_place) {
    walk_lined_up_items(left, right, candidates[0], path, context, differences, depth);
    return;
  }
  // Not clear: run every walk into a list of its own and keep the one with the fewest records.
  Differences best;
  // The in-place walk goes first and the comparison below is strict, so a tie keeps index pairing,
  // then the earlier script. Up to three walks run here, and nested arrays can repeat that, which
  // the early exits above avoid.
  walk_items_in_place(left, right, path, context, best, depth);
  for (const EditScript& script : candidates) {
    Differences trial;
    walk_lined_up_items(left, right, script, path, context, trial, depth);
    if (trial.size() < best.size()) best = std::move(trial);
  }
  differences.insert(differences.end(), std::make_move_iterator(best.begin()), std::make_move_iterator(best.end()));
}

}  // namespace

// Expects exactly one of `left` and `right` to be non-null; `left` alone picks Removed or Added.
// `path` and `described` may differ: an aligned added item is filed under its place on the left
// but described by its index on the right.
domain::StructuredDifference item_difference(const Context& context, std::string path, const value::Node* left,
                                             const value::Node* right, std::string_view described) {
  std::string description =
      left ? fmt::format(removed_item_template, described) : fmt::format(added_item_template, described);
  return difference(context, std::move(path), left ? DifferenceType::Removed : DifferenceType::Added, left, right,
                    std::move(description));
}

std::string item_path(std::string_view path, std::size_t index) { return value::item_path(path, index); }
std::string all_items_path(std::string_view path) { return fmt::format("{}[*]", path); }

domain::StructuredDifference reordered(const std::string& path) {
  domain::StructuredDifference d;
  d.path = path;
  d.difference_type = DifferenceType::ArrayReordered;
  d.left_type = "array";
  d.right_type = "array";
  d.severity = domain::DifferenceSeverity::Info;
  d.description = fmt::format(reordered_template, path);
  return d;
}

// Keeps the key rules that are not plain exact paths: "$.users" is dropped, "$.teams[*].users" is
// kept. The flag set last still covers every rule in the options, including those the loop skips.
KeyRulePatterns KeyRulePatterns::of(const domain::StructuredCompareOptions& options) {
  KeyRulePatterns patterns;
  for (const auto& [rule, key] : options.array_key_paths) {
    if (rule.ends_with(".*")) continue;
    const bool exact = rule.starts_with('$') && rule.find("[*]") == std::string::npos && rule.find("['") == std::string::npos;
    if (!exact) patterns.rules.emplace_back(rule, key);
  }
  patterns.items_by_place = any_rule_names_items_by_place(options);
  return patterns;
}

// The order of the checks decides the outcome, since each one that settles the array returns. An
// ignore rule on all items ends the comparison before anything is recorded, even a difference in
// length.
void walk_array(Items left, Items right, const std::string& path, const Context& context,
                Differences& differences, std::size_t depth) {
  const domain::StructuredCompareOptions& options = context.options;
  if (any_matches(options.ignore_paths, all_items_path(path))) return;

  const std::optional<std::string> key = array_key_rule(context, path);
  if (key) {
    // When the key cannot be used, the array is still compared by the steps below, after a
    // warning. `key` stays set, so automatic keying is not tried after a failed rule.
    if (walk_keyed_array(left, right, path, *key, nullptr, context, differences, depth + 1)) return;
    domain::StructuredDifference warning;
    warning.path = path;
    warning.difference_type = DifferenceType::Warning;
    warning.severity = domain::DifferenceSeverity::Warning;
    warning.description = fmt::format(keyed_fallback_template, path, *key);
    differences.push_back(std::move(warning));
  }

  if (any_matches(options.unordered_array_paths, path)) {
    // Under an unordered rule a pure permutation is no difference and leaves no record; without
    // the rule it can get the reordered record below.
    if (unordered_equal(left, right, context)) return;
    if (!key && walk_automatically_keyed_array(left, right, path, true, context, differences, depth + 1)) return;
    walk_unordered_array(left, right, path, context, differences, depth);
    return;
  }

  if (!key && walk_automatically_keyed_array(left, right, path, false, context, differences, depth + 1)) return;

  // A permutation puts at least two positions out of step, so counting stops at 2, and below that
  // the costlier unordered_equal is skipped. [1,2] against [2,1] reaches 2 and gets one record;
  // [1,2,3] against [1,5,3] stays at 1 and goes on.
  if (left.size() == right.size()) {
    std::size_t unequal = 0;
    for (std::size_t i = 0; i < left.size() && unequal < 2; ++i)
      if (!values_equal(left[i], right[i], context)) ++unequal;
    if (unequal >= 2 && unordered_equal(left, right, context)) {
      differences.push_back(reordered(path));
      return;
    }
  }

  // A rule that names an index needs that index to mean the same place on both sides, which
  // pairing by place gives.
  if (context.key_patterns.items_by_place) {
    walk_items_in_place(left, right, path, context, differences, depth);
    return;
  }
  walk_aligned(left, right, path, context, differences, depth);
}

void walk_items_in_place(Items left, Items right, const std::string& path,
                         const Context& context, Differences& differences, std::size_t depth) {
  // The callback adds to `out`, the list it is handed, and returns false to stop. The test is >
  // and not >=, so a list can grow past the cap, which is how compare_values_exactly learns that
  // the cap was passed.
  walk_pairs(std::max(left.size(), right.size()), differences, [&](std::size_t i, Differences& out) {
    if (out.size() > difference_cap) return false;
    if (i < left.size() && i < right.size()) {
      // The depth test must come first, since the unsigned subtraction would wrap for a depth
      // above the limit. At depth 500 a pair still gets the equality shortcut with 1 level left;
      // from 501 on it goes directly to walk.
      if (depth + 1 <= pair_depth_limit && equal_within(left[i], right[i], context, pair_depth_limit - depth)) return true;
      walk(left[i], right[i], item_path(path, i), context, out, depth + 1);
      return true;
    }
    std::string at = item_path(path, i);
    if (context.ignored(at)) return true;
    const bool on_left = i < left.size();
    out.push_back(item_difference(context, at, on_left ? &left[i] : nullptr, on_left ? nullptr : &right[i], at));
    return true;
  });
}

void walk_lined_up_items(Items left, Items right, const EditScript& script,
                         const std::string& path, const Context& context, Differences& differences, std::size_t depth) {
  // Each run replaces c left items by e right ones. The first min(c, e) are paired and the rest
  // recorded as removed or added; items between runs were matched by the alignment and are not
  // visited.
  for (const sequence_diff::EditOperation& run : script) {
    const std::size_t c = run.left_length;
    const std::size_t e = run.right_length;
    for (std::size_t h = 0; h < std::max(c, e); ++h) {
      if (differences.size() > difference_cap) return;
      const std::size_t l = run.left_start + h;
      const std::size_t m = run.right_start + h;
      if (h < c && h < e) {
        if (depth + 1 <= pair_depth_limit && equal_within(left[l], right[m], context, pair_depth_limit - depth))
          continue;
        const std::string left_at = item_path(path, l);
        const std::size_t first = differences.size();
        walk(left[l], right[m], left_at, context, differences, depth + 1);
        if (run.left_start == run.right_start) continue;
        // Records inside a moved item also name its place on the right.
        const std::string right_at = item_path(path, m);
        // Only records added by the walk just made are rewritten. A nested alignment may have set
        // right_path already, so just this level's prefix is exchanged: with l = 2 and m = 4,
        // "$[2].k[3]" becomes "$[4].k[3]" and the deeper index survives.
        for (std::size_t k = first; k < differences.size(); ++k) {
          auto& d = differences[k];
          const std::string& right_side = d.right_path ? *d.right_path : d.path;
          if (right_side.starts_with(left_at)) d.right_path = right_at + right_side.substr(left_at.size());
        }
      } else if (h < c) {
        std::string at = item_path(path, l);
        if (context.ignored(at)) continue;
        auto record = item_difference(context, at, &left[l], nullptr, at);
        // The place on the right just after the run's right items stands in for the missing
        // counterpart. A run starting at 5 on the left and 3 on the right with e = 0 gives r = 3.
        const std::size_t r = run.right_start + e;
        if (r != l) record.right_path = item_path(path, r);
        differences.push_back(std::move(record));
      } else {
        std::string right_at = item_path(path, m);
        if (context.ignored(right_at)) continue;
        // An added item has no left index, so its path uses the place just after the run's left
        // items. With "z" put before five letters and "w" after them, "w" has q = 5 and m = 6:
        // filed at $[5], shown as $[6].
        const std::size_t q = run.left_start + c;
        auto record = item_difference(context, item_path(path, q), nullptr, &right[m], right_at);
        if (m != q) {
          record.display_path = right_at;
          record.right_path = right_at;
        }
        differences.push_back(std::move(record));
      }
    }
  }
}

void canonical_json(const value::Node& v, const Context& context, std::string& out) {
  value::append_canonical_json(out, v, [&](std::string& text, const value::Node& number) {
    text += '#';
    text += value::canonical_number(number_spelling(number, context.exact));
  });
}

std::string canonical_spelling(const value::Node& v, const ExactNumbers& table) {
  const domain::StructuredCompareOptions none;
  const Context context{none, table};
  std::string out;
  canonical_json(v, context, out);
  return out;
}

// The kind enters each hash first, so null and false, which both carry 0, are told apart. Keep
// this in step with canonical_json: a distinction made here but not in the text would make
// unordered_equal reject equal items.
std::uint64_t canonical_hash(const value::Node& v, const Context& context) {
  const auto kind = static_cast<std::uint64_t>(v.kind());
  switch (v.kind()) {
    case value::Kind::Null: return mix(kind, 0);
    case value::Kind::Boolean: return mix(kind, v.as_bool() ? 1 : 0);
    case value::Kind::Number: {
      double d = number_as_f64(v, context.exact).value_or(0.0);
      if (d == 0.0) d = 0.0;  // -0 hashes as +0
      return mix(kind, std::bit_cast<std::uint64_t>(d));
    }
    case value::Kind::String: return mix(kind, text_hash(v.as_string()));
    case value::Kind::Array: {
      std::uint64_t h = mix(kind, v.size());
      for (const auto& item : v.items()) h = mix(h, canonical_hash(item, context));
      return h;
    }
    case value::Kind::Object: {
      // A sum is the same in any order, so member order does not matter. Mixing each name with its
      // value first ties the two together.
      std::uint64_t sum = 0;
      for (const auto& [name, member] : v.fields()) sum += mix(text_hash(name), canonical_hash(member, context));
      return mix(kind, sum);
    }
  }
  return 0;
}

bool unordered_equal(Items left, Items right, const Context& context) {
  if (left.size() != right.size()) return false;
  auto sorted_hashes = [&](Items items) {
    std::vector<std::uint64_t> hashes;
    hashes.reserve(items.size());
    for (const auto& item : items) hashes.push_back(canonical_hash(item, context));
    std::sort(hashes.begin(), hashes.end());
    return hashes;
  };
  // Equal texts have equal hashes, so a mismatch settles the question cheaply; a match may be a
  // collision, so the texts decide. Sorted lists keep duplicates, so [1,1,2] and [1,2,2] differ.
  if (sorted_hashes(left) != sorted_hashes(right)) return false;
  auto sorted_texts = [&](Items items) {
    std::vector<std::string> texts(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) canonical_json(items[i], context, texts[i]);
    std::sort(texts.begin(), texts.end());
    return texts;
  };
  return sorted_texts(left) == sorted_texts(right);
}

// Takes no path, so ignore and ignore-case rules cannot apply here; items_alike deals with those.
// The tolerance also reaches into strings, through number_texts_alike.
bool values_alike(const value::Node& left, const value::Node& right, const Context& context) {
  switch (left.kind()) {
    case value::Kind::Number:
      if (right.is_number()) return numbers_alike(left, right, context.options, context.exact);
      return left == right;
    case value::Kind::String:
      if (!right.is_string()) return left == right;
      return left.as_string() == right.as_string() ||
             number_texts_alike(left.as_string(), right.as_string(), context.options.numeric_tolerance);
    case value::Kind::Array: {
      if (!right.is_array() || right.size() != left.size()) return false;
      const Items a = left.items();
      const Items b = right.items();
      for (std::size_t i = 0; i < b.size(); ++i)
        if (!values_alike(a[i], b[i], context)) return false;
      return true;
    }
    case value::Kind::Object: {
      if (!right.is_object() || right.size() != left.size()) return false;
      for (const auto& [name, member] : left.fields()) {
        const value::Node* counterpart = right.get(name);
        if (!counterpart || !values_alike(member, *counterpart, context)) return false;
      }
      return true;
    }
    default: return left == right;
  }
}

bool items_alike(const value::Node& left, const value::Node& right, const std::string& all_items,
                 const Context& context, std::size_t depth) {
  // With path rules in force only a walk can tell what they exempt, so one runs into a scratch
  // list, under the all-items path because the two items may have different indexes. Warnings
  // alone do not make items unlike.
  if (context.options.ignore_paths.empty() && context.options.ignore_case_paths.empty())
    return values_alike(left, right, context);
  if (left == right) return true;
  Differences scratch;
  walk(left, right, all_items, context, scratch, depth + 1);
  return std::all_of(scratch.begin(), scratch.end(),
                     [](const auto& d) { return d.difference_type == DifferenceType::Warning; });
}

// True for "$.b[0]", false for "$.a[*]" and "$['0']". Testing i + 1 < size() instead of i < size()
// - 1 keeps an empty rule from wrapping.
bool names_items_by_place(std::string_view rule) {
  for (std::size_t i = 0; i + 1 < rule.size(); ++i)
    if (rule[i] == '[' && rule[i + 1] >= '0' && rule[i + 1] <= '9') return true;
  return false;
}

}  // namespace quorvel::comparison::structured
