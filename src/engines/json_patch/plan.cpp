/*
 * Places one difference at a time into a tree of Plan nodes that is walked in step with both
 * documents. insert starts an Inserter at the root; at hands each path step to member, index or
 * selector, which go one level deeper through at again, until an addition or removal is recorded
 * at the last step or at_end records a replacement or reordering. The plan points to values of the
 * right document, which must therefore outlive it. A refusal may leave nodes behind that were made
 * on the way, so a plan is complete only if every insert succeeded.
 */
#include "engines/json_patch/plan.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "engines/structured/keyed_arrays.hpp"
#include "engines/structured/paths.hpp"
#include "base/encodings/unicode_properties.hpp"

namespace quorvel::comparison::json_patch {

namespace {

using domain::DifferenceType;

bool any_rule_matches(const std::vector<std::string>& rules, std::string_view path) {
  return std::ranges::any_of(rules, [&](const std::string& rule) { return structured::path_matches(rule, path); });
}

// Serves a single insert and holds only references, so it must not outlive the difference, options
// and places it was given.
class Inserter {
 public:
  Inserter(const Difference& difference, const domain::StructuredCompareOptions& options, KeyedPlaces& places)
      : d_(difference), options_(options), places_(places) {}

  // left and right are the values reached after i steps, and node is their plan. The left steps
  // choose the way; the right steps are looked at only for indexes, the one kind where the two
  // sides can differ in position.
  bool at(Plan& node, const value::Node& left, const value::Node& right, std::size_t i) {
    if (i == d_.left_steps.size()) return at_end(node, left, right);
    switch (d_.left_steps[i].kind) {
      case PathStep::Kind::Member: return member(node, left, right, i);
      case PathStep::Kind::Index: return index(node, left, right, i);
      case PathStep::Kind::Selector: return selector(node, left, right, i);
    }
    return false;
  }

 private:
  bool last(std::size_t i) const { return i + 1 == d_.left_steps.size(); }

  bool at_end(Plan& node, const value::Node& left, const value::Node& right) {
    switch (d_.type) {
      case DifferenceType::Changed:
      case DifferenceType::TypeChanged:
        node.kind = Plan::Kind::Replace;
        node.replacement = &right;
        // The replacement covers everything below this place, so changes planned there earlier are
        // dropped.
        node.members.clear();
        node.array.reset();
        return true;
      case DifferenceType::ArrayReordered: {
        if (!left.is_array() || !right.is_array()) return false;
        // A key set by the options goes before one found from the items. With neither, key stays
        // empty and the array is planned by position.
        std::optional<std::string> key = structured::array_key_rule(options_, d_.path);
        if (!key) {
          if (const auto automatic = structured::automatic_array_key(left.items(), right.items()))
            key = std::string(*automatic);
        }
        // The path names the array itself here, so its whole length is used; index and selector
        // cut it off at their step.
        ArrayPlan* plan = array_plan(node, d_.path, d_.path.size(), key);
        if (plan == nullptr) return false;
        plan->reordered = true;
        return true;
      }
      default: return false;
    }
  }

  bool member(Plan& node, const value::Node& left, const value::Node& right, std::size_t i) {
    if (!left.is_object() || !right.is_object()) return false;
    // A value that is replaced whole, or planned as an array, cannot also be changed member by
    // member.
    if (node.kind == Plan::Kind::Replace || node.kind == Plan::Kind::Array) return false;
    node.kind = Plan::Kind::Members;
    const std::string& name = d_.left_steps[i].name;
    const value::Node* left_member = left.get(name);
    const value::Node* right_member = right.get(name);
    if (last(i) && d_.type == DifferenceType::Added) {
      if (right_member == nullptr) return false;
      Member& entry = node.members[name];
      entry = Member{Member::State::Added, right_member, nullptr};
      return true;
    }
    if (last(i) && d_.type == DifferenceType::Removed) {
      if (left_member == nullptr) return false;
      node.members[name] = Member{Member::State::Removed, nullptr, nullptr};
      return true;
    }
    Member& entry = node.members[name];
    // A name already planned as added or removed whole takes no changes inside it.
    if (entry.state != Member::State::Nested) return false;
    if (left_member == nullptr || right_member == nullptr) return false;
    // Differences below the same member share one plan: $.a.b and $.a.c both go into the plan of
    // a.
    if (!entry.plan) entry.plan = std::make_unique<Plan>();
    return at(*entry.plan, *left_member, *right_member, i + 1);
  }

  bool index(Plan& node, const value::Node& left, const value::Node& right, std::size_t i) {
    if (!left.is_array() || !right.is_array()) return false;
    const PathStep& step = d_.left_steps[i];
    ArrayPlan* plan = array_plan(node, d_.path, step.offset, std::nullopt);
    // Without a key of its own to ask for, array_plan also returns a plan that has one, so the key
    // is tested here. Items paired by key cannot be mixed with items named by index.
    if (plan == nullptr || plan->key) return false;
    plan->unordered = any_rule_matches(options_.unordered_array_paths, plan->path);
    const PathStep& right_step = d_.right_steps[i];
    if (right_step.kind != PathStep::Kind::Index) return false;
    const auto& left_items = left.items();
    const auto& right_items = right.items();
    const std::size_t left_index = step.index;
    const std::size_t right_index = right_step.index;
    if (left_index != right_index) plan->shifted = true;
    if (last(i) && d_.type == DifferenceType::Added) {
      if (right_index >= right_items.size()) return false;
      plan->added.insert(right_index);
      plan->anchors[right_index] = left_index;
      // An addition past the end of the left array moves nothing: for [1] and [1,2,3], the right
      // indexes 1 and 2 are not below the left size of 1. An addition at a place the left array
      // fills pushes later items on.
      if (right_index < left_items.size()) plan->shifted = true;
      return true;
    }
    if (last(i) && d_.type == DifferenceType::Removed) {
      if (left_index >= left_items.size()) return false;
      plan->removed.insert(left_index);
      // The same test mirrored: from [0,1,2,3,4] to [0,2,4], removing index 1 sets shifted, as 1
      // is below the right size of 3, while removing index 3 alone would not.
      if (left_index < right_items.size()) plan->shifted = true;
      return true;
    }
    if (left_index >= left_items.size() || right_index >= right_items.size()) return false;
    // try_emplace keeps an entry that is already there, so several differences inside one item
    // gather in one plan. The descent uses the right index stored with that entry, which was
    // checked when it was made.
    auto& changed = plan->changed.try_emplace(left_index, right_index, Plan{}).first->second;
    return at(changed.second, left_items[left_index], right_items[changed.first], i + 1);
  }

  bool selector(Plan& node, const value::Node& left, const value::Node& right, std::size_t i) {
    if (!left.is_array() || !right.is_array()) return false;
    const PathStep& step = d_.left_steps[i];
    const std::string array_path(d_.path.substr(0, step.offset));
    // The rule is matched against the key member of the array's items: for $.items and the key id,
    // that is $.items[*].id.
    const bool ignore_case = any_rule_matches(options_.ignore_case_paths, fmt::format("{}[*].{}", array_path, step.name));
    ArrayPlan* plan = array_plan(node, d_.path, step.offset, step.name);
    if (plan == nullptr) return false;
    const auto& left_items = left.items();
    const auto& right_items = right.items();
    if (last(i) && d_.type == DifferenceType::Added) {
      // An addition is looked up in the right array and a removal in the left, since each exists
      // on that side only.
      const auto found = places_.find(right_items, step.name, step.key_text, ignore_case);
      if (!found) return false;
      plan->added.insert(*found);
      return true;
    }
    if (last(i) && d_.type == DifferenceType::Removed) {
      const auto found = places_.find(left_items, step.name, step.key_text, ignore_case);
      if (!found) return false;
      plan->removed.insert(*found);
      return true;
    }
    // The same key can stand at different positions: between ids 1, 2 and ids 2, 1, the item with
    // id 2 is at 1 on the left and at 0 on the right.
    const auto left_index = places_.find(left_items, step.name, step.key_text, ignore_case);
    const auto right_index = places_.find(right_items, step.name, step.key_text, ignore_case);
    if (!left_index || !right_index) return false;
    auto& changed = plan->changed.try_emplace(*left_index, *right_index, Plan{}).first->second;
    return at(changed.second, left_items[*left_index], right_items[changed.first], i + 1);
  }

  const Difference& d_;
  const domain::StructuredCompareOptions& options_;
  KeyedPlaces& places_;
};

}  // namespace

std::optional<std::size_t> KeyedPlaces::find(std::span<const value::Node> items, std::string_view key, std::string_view key_text,
                                             bool ignore_case) {
  // A lookup is known by the address of the items, so the arrays must neither move nor change
  // while this object is in use. Key and case handling belong to it too, as they lead to other
  // spellings.
  auto [found, fresh] = lookups_.try_emplace({items.data(), std::string(key), ignore_case});
  Lookup& lookup = found->second;
  if (fresh) {
    lookup.spellings.reserve(items.size());
    lookup.positions.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const value::Node* member = items[i].is_object() ? items[i].get(key) : nullptr;
      // Items without a usable key are skipped, so a place in spellings is not a place in the
      // array. For [5,{"id":1},{"id":2}] positions holds 1 and 2, and a hit on the second spelling
      // gives index 2.
      if (member == nullptr) continue;
      auto spelling = structured::key_spelling(*member);
      if (!spelling) continue;
      if (ignore_case) spelling = encodings::unicode_lowercase(std::move(*spelling));
      lookup.spellings.push_back(*spelling);
      lookup.positions.push_back(i);
    }
    // Built only once the list is complete. Each find hands over the same list again, so it must
    // stay as it is from here on.
    lookup.index.emplace(lookup.spellings);
  }
  // The stored spellings were lowercased when case is ignored, so the text looked for must be
  // lowercased in the same way.
  const auto hit = ignore_case ? lookup.index->find(encodings::unicode_lowercase(std::string(key_text)), lookup.spellings)
                               : lookup.index->find(key_text, lookup.spellings);
  if (!hit) return std::nullopt;
  return lookup.positions[*hit];
}

ArrayPlan* array_plan(Plan& node, std::string_view path, std::size_t path_length,
                      const std::optional<std::string>& key) {
  // The first difference to reach the array creates its plan. A node already planned as a
  // replacement or by members gives null.
  if (node.kind == Plan::Kind::None) {
    node.kind = Plan::Kind::Array;
    node.array = std::make_unique<ArrayPlan>();
    node.array->path = std::string(path.substr(0, path_length));
  } else if (node.kind != Plan::Kind::Array) {
    return nullptr;
  }
  ArrayPlan* plan = node.array.get();
  if (key) {
    // A plan keeps the key it was given, and a different one is refused. A key can be added later
    // only while no item is planned, because entries already placed were paired by position.
    if (plan->key) {
      if (*plan->key != *key) return nullptr;
    } else if (plan->changed.empty() && plan->removed.empty() && plan->added.empty()) {
      plan->key = *key;
    } else {
      return nullptr;
    }
  }
  return plan;
}

bool insert(Plan& root, const value::Node& left, const value::Node& right, const Difference& difference,
            const domain::StructuredCompareOptions& options, KeyedPlaces& places) {
  // Both lists are walked with one counter, and index reads the right step without a bounds test,
  // so their lengths must agree.
  if (difference.left_steps.size() != difference.right_steps.size()) return false;
  return Inserter(difference, options, places).at(root, left, right, 0);
}

}  // namespace quorvel::comparison::json_patch
