#include "engines/structured/keyed_arrays.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "engines/structured/arrays.hpp"
#include "engines/structured/internal/unicode_forms.hpp"
#include "engines/structured/pair_runs.hpp"
#include "engines/structured/paths.hpp"
#include "engines/structured/text_index.hpp"
#include "engines/structured/worker_thread.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::structured {

namespace {

using domain::DifferenceType;

// Each side's comparison texts (folded when the key ignores case), checked unique, with a lookup.
struct KeyPlan {
  bool folded = false;
  TextList left_folded;
  TextList right_folded;
  const TextList* left_spellings = nullptr;
  const TextList* right_spellings = nullptr;
  // The plan's own indexes, or those of the spellings it was given (never both).
  std::optional<TextIndex> left_index;
  std::optional<TextIndex> right_index;
  const TextIndex* left_given = nullptr;
  const TextIndex* right_given = nullptr;

  // The texts compared: the spellings, or their folded forms.
  const TextList& left() const { return folded ? left_folded : *left_spellings; }
  const TextList& right() const { return folded ? right_folded : *right_spellings; }
  const TextIndex& left_by_key() const { return left_given ? *left_given : *left_index; }
  const TextIndex& right_by_key() const { return right_given ? *right_given : *right_index; }
};

// Both sides' key spellings with their indexes, built once for every step of an automatic key.
struct IndexedKeys {
  std::string_view name;
  KeySpellings spellings;
  TextIndex left;
  TextIndex right;
};

// The key spellings of all items; none when an item lacks the key, or (with `scalars_only`) holds
// it as something other than a number or a string.
std::optional<TextList> spellings_of(Items items, std::string_view key, bool scalars_only = false) {
  TextList out;
  out.reserve(items.size());
  for (const auto& item : items) {
    const value::Node* member = item.is_object() ? item.get(key) : nullptr;
    if (!member || (scalars_only && !member->is_number() && !member->is_string())) return std::nullopt;
    if (member->is_string()) {
      out.push_back(member->as_string());
      continue;
    }
    const auto spelling = key_spelling(*member);
    if (!spelling) return std::nullopt;
    out.push_back(*spelling);
  }
  return out;
}

// Everything `walk_keyed_array` checks before it appends a record; none when the key cannot be used.
// `indexes` are the spellings' own indexes when already built.
std::optional<KeyPlan> plan_keyed_walk(const std::string& path, std::string_view key, const KeySpellings& spellings,
                                       const Context& context, const IndexedKeys* indexes = nullptr) {
  const std::string case_path = fmt::format("{}[*].{}", path, key);
  const bool fold = std::any_of(context.options.ignore_case_paths.begin(), context.options.ignore_case_paths.end(),
                                [&](const std::string& rule) { return path_matches(rule, case_path); });
  KeyPlan plan;
  plan.folded = fold;
  if (fold) {
    auto folded = [](const TextList& from, TextList& to) {
      to.reserve(from.size());
      for (std::size_t i = 0; i < from.size(); ++i) to.push_back(lower_case(from[i]));
    };
    folded(spellings.left, plan.left_folded);
    folded(spellings.right, plan.right_folded);
  }
  plan.left_spellings = &spellings.left;
  plan.right_spellings = &spellings.right;
  if (indexes && !fold) {
    // Spellings with indexes were already checked unique.
    plan.left_given = &indexes->left;
    plan.right_given = &indexes->right;
    return plan;
  }
  if (plan.left_index.emplace(plan.left()).has_repeats()) return std::nullopt;
  if (plan.right_index.emplace(plan.right()).has_repeats()) return std::nullopt;
  return plan;
}

constexpr std::uint32_t no_match = static_cast<std::uint32_t>(-1);

// For each left text, the position of the same text on the right, or `no_match`: one lookup per
// item serves the walk, the order check and the matched pairs.
std::vector<std::uint32_t> right_matches(const TextList& left, const TextIndex& index, const TextList& right) {
  std::vector<std::uint32_t> matches(left.size(), no_match);
  index.find_all(left, right, matches, no_match);
  return matches;
}

// `known_matches` are the plan's matches when already looked up.
void run_keyed_walk(Items left, Items right, const std::string& path, std::string_view key, const KeyPlan& plan,
                    const Context& context, Differences& differences, std::size_t item_depth,
                    const std::vector<std::uint32_t>* known_matches = nullptr) {
  auto keyed_path = [&](std::string_view spelling) {
    return fmt::format("{}[{}={}]", path, value::selector(key), value::selector(spelling));
  };
  auto visit = [&](const value::Node* lv, const value::Node* rv, std::string_view spelling, Differences& out) -> bool {
    if (out.size() > difference_cap) return false;
    if (lv && rv) {
      if (item_depth <= pair_depth_limit && equal_within(*lv, *rv, context, nesting_limit - item_depth)) return true;
      walk(*lv, *rv, keyed_path(spelling), context, out, item_depth);
      return true;
    }
    std::string at = keyed_path(spelling);
    if (context.ignored(at)) return true;
    const std::string described = at;
    out.push_back(item_difference(context, std::move(at), lv, rv, described));
    return true;
  };
  // A key met twice on one side cannot happen: the plan refused it.
  std::vector<std::uint32_t> own_matches;
  if (!known_matches) {
    own_matches = right_matches(plan.left(), plan.right_by_key(), plan.right());
    known_matches = &own_matches;
  }
  const std::vector<std::uint32_t>& matches = *known_matches;
  const std::size_t right_size = plan.right().size();
  std::vector<bool> right_matched(right_size, false);
  for (const std::uint32_t j : matches)
    if (j != no_match) right_matched[j] = true;
  std::vector<std::uint32_t> right_only;
  for (std::size_t j = 0; j < right_size; ++j)
    if (!right_matched[j]) right_only.push_back(static_cast<std::uint32_t>(j));
  // The left items in order, then those only the right has.
  walk_pairs(matches.size() + right_only.size(), differences, [&](std::size_t i, Differences& out) {
    if (i < matches.size())
      return visit(&left[i], matches[i] != no_match ? &right[matches[i]] : nullptr, (*plan.left_spellings)[i], out);
    const std::uint32_t j = right_only[i - matches.size()];
    return visit(nullptr, &right[j], (*plan.right_spellings)[j], out);
  });
}

// The matched pairs (left, right) in the right side's order.
std::vector<std::pair<std::uint64_t, std::uint64_t>> matched_items(const std::vector<std::uint32_t>& matches,
                                                                   std::size_t right_size) {
  std::vector<std::uint32_t> left_of_right(right_size, no_match);
  for (std::size_t i = 0; i < matches.size(); ++i)
    if (matches[i] != no_match) left_of_right[matches[i]] = static_cast<std::uint32_t>(i);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  for (std::size_t j = 0; j < right_size; ++j)
    if (left_of_right[j] != no_match) pairs.emplace_back(left_of_right[j], j);
  return pairs;
}

// The keys both sides hold stand in another order on each side exactly when their right
// positions, taken in the left side's order, do not rise.
bool key_order_differs(const std::vector<std::uint32_t>& matches) {
  std::uint32_t last = no_match;
  for (const std::uint32_t j : matches) {
    if (j == no_match) continue;
    if (last != no_match && j < last) return true;
    last = j;
  }
  return false;
}

// Arrays from this long on have each side's keys read and indexed on a thread of its own.
constexpr std::size_t items_worth_a_thread = 4'096;

// What `left` and `right` make, at once for long arrays; one after the other when no thread can
// be had, or when one failed, so that it fails again here.
template <typename Left, typename Right>
auto for_both_sides(std::size_t items, Left&& left, Right&& right) {
  if (items >= items_worth_a_thread)
    if (auto both = side_by_side(left, right)) return std::move(*both);
  auto made = left();
  return std::pair{std::move(made), right()};
}

std::optional<IndexedKeys> automatic_key(Items left, Items right) {
  if (left.empty() || right.empty()) return std::nullopt;
  const std::size_t items = std::min(left.size(), right.size());
  for (std::string_view key : automatic_key_candidates) {
    auto [l, r] = for_both_sides(
        items, [&] { return spellings_of(left, key, true); }, [&] { return spellings_of(right, key, true); });
    if (!l || !r) continue;
    auto [left_index, right_index] =
        for_both_sides(items, [&] { return TextIndex(*l); }, [&] { return TextIndex(*r); });
    if (left_index.has_repeats() || right_index.has_repeats()) continue;
    return IndexedKeys{key, {std::move(*l), std::move(*r)}, std::move(left_index), std::move(right_index)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> array_key_rule(const domain::StructuredCompareOptions& options, std::string_view path) {
  return array_key_rule(Context{options, ExactNumbers()}, path);
}

std::optional<std::string> array_key_rule(const Context& context, std::string_view path) {
  const auto& rules = context.options.array_key_paths;
  if (auto exact = rules.find(std::string(path)); exact != rules.end()) return exact->second;
  for (const auto& [rule, key] : context.key_patterns.rules)
    if (path_matches(rule, path)) return std::string(key);
  return std::nullopt;
}

bool walk_keyed_array(Items left, Items right, const std::string& path,
                      std::string_view key, const KeySpellings* spellings, const Context& context,
                      Differences& differences, std::size_t item_depth) {
  KeySpellings own;
  if (!spellings) {
    auto l = spellings_of(left, key);
    if (!l) return false;
    auto r = spellings_of(right, key);
    if (!r) return false;
    own = {std::move(*l), std::move(*r)};
    spellings = &own;
  }
  const auto plan = plan_keyed_walk(path, key, *spellings, context);
  if (!plan) return false;
  run_keyed_walk(left, right, path, key, *plan, context, differences, item_depth);
  return true;
}

std::optional<TextList> unique_spellings(Items items, std::string_view key) {
  auto spellings = spellings_of(items, key);
  if (!spellings || TextIndex(*spellings).has_repeats()) return std::nullopt;
  return spellings;
}

std::optional<AutomaticKey> automatic_key_spellings(Items left, Items right) {
  auto found = automatic_key(left, right);
  if (!found) return std::nullopt;
  return AutomaticKey{found->name, std::move(found->spellings)};
}

std::optional<std::string_view> automatic_array_key(Items left, Items right) {
  if (auto found = automatic_key_spellings(left, right)) return found->name;
  return std::nullopt;
}

bool common_key_order_differs(const KeySpellings& spellings) {
  return key_order_differs(right_matches(spellings.left, TextIndex(spellings.right), spellings.right));
}

bool walk_automatically_keyed_array(Items left, Items right, const std::string& path,
                                    bool unordered, const Context& context, Differences& differences,
                                    std::size_t item_depth) {
  const auto key = automatic_key(left, right);
  if (!key) return false;
  // The reordering record comes first, but only once the keyed walk is known to proceed: case
  // folding can make two keys of one side collide, and the array then goes by position.
  const auto plan = plan_keyed_walk(path, key->name, key->spellings, context, &*key);
  if (!plan) return false;
  // The spellings' matches serve the walk too unless the plan folds case.
  std::vector<std::uint32_t> matches;
  if (!unordered || !plan->folded) matches = right_matches(key->spellings.left, key->right, key->spellings.right);
  if (!unordered && key_order_differs(matches)) {
    auto record = reordered(path);
    record.matched_items = matched_items(matches, key->spellings.right.size());
    differences.push_back(std::move(record));
  }
  run_keyed_walk(left, right, path, key->name, *plan, context, differences, item_depth,
                 plan->folded ? nullptr : &matches);
  return true;
}

}  // namespace quorvel::comparison::structured
