/*
 * Finds the path rules that name nothing in either document and turns them into notes for the
 * user. The options are flattened into one list of rules, each with its note already written, and
 * both documents are then walked with a shared stack. Each visited place strikes the rules that
 * match its path and kind of value, and the rules still standing at the end supply the notes. A
 * separate helper picks the descriptions of warning records out of a list of differences.
 */
#include "engines/structured/rule_notes.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <set>
#include <span>
#include <string_view>
#include <utility>

#include "engines/structured/paths.hpp"
#include "base/value/json_string.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::structured {

namespace {

constexpr std::string_view ignore_note = "Nothing in either file is at {}, so ignoring it changed nothing";
constexpr std::string_view unordered_note = "No list in either file is at {}, so comparing its items in any order changed nothing";
constexpr std::string_view array_key_note = "No list in either file is at {}, so matching its items by {} changed nothing";
constexpr std::string_view ignore_case_note = "No text in either file is at {}, so ignoring its letter case changed nothing";
constexpr std::string_view path_hint = "Paths name members after a dot and list items as [*], such as $.items[*].id";

// Finds the key name of every keyed item step ([name=value]) of a rule.
constexpr std::string_view selector_pattern = R"re(\[("(?:[^"\\]|\\.)*"|[^\]="]+)=)re";

const RE2& selector_expression() {
  static const RE2 expression(selector_pattern);
  return expression;
}

// The text is a view into the options, so these must outlive the rule; the note owns its string
// and is moved out at the end.
struct Rule {
  std::string_view text;
  RuleCovers covers;
  std::string note;
};

std::vector<Rule> rules_of(const domain::StructuredCompareOptions& options) {
  std::vector<Rule> rules;
  // The loop variable has to be a reference: a view of a copy would dangle after the iteration.
  for (const auto& r : options.ignore_paths)
    rules.push_back({r, RuleCovers::AnyValue, fmt::format(ignore_note, r)});
  for (const auto& r : options.unordered_array_paths)
    rules.push_back({r, RuleCovers::List, fmt::format(unordered_note, r)});
  // The map keeps its paths in ascending byte order.
  for (const auto& [r, key] : options.array_key_paths)
    rules.push_back({r, RuleCovers::List, fmt::format(array_key_note, r, key)});
  for (const auto& r : options.ignore_case_paths)
    rules.push_back({r, RuleCovers::Text, fmt::format(ignore_case_note, r)});
  return rules;
}

// Gathers the keys that rules select items by, so that the walk builds keyed paths for these
// alone. From $.p[id=7].q["full name"="x"] it takes id and, decoded, full name.
std::set<std::string> selector_key_names(const std::vector<Rule>& rules) {
  std::set<std::string> names;
  const RE2& expression = selector_expression();
  for (const Rule& rule : rules) {
    re2::StringPiece input(rule.text.data(), rule.text.size());
    re2::StringPiece piece;
    // Each match moves the input past itself, so a rule with several keyed steps yields all their
    // names.
    while (RE2::FindAndConsume(&input, expression, &piece)) {
      const std::string_view name(piece.data(), piece.size());
      if (!name.starts_with('"')) {
        names.emplace(name);
      } else if (auto decoded = value::read_json_string(name)) {
        names.insert(std::move(*decoded));
      }
    }
  }
  return names;
}

bool applies(RuleCovers covers, const value::Node& v) {
  switch (covers) {
    case RuleCovers::AnyValue: return true;
    case RuleCovers::List: return v.is_array();
    case RuleCovers::Text: return v.is_string();
  }
  return false;
}

}  // namespace

std::vector<std::string> rules_matching_nothing(const domain::StructuredCompareOptions& options, const value::Node& left,
                                                const value::Node& right) {
  std::vector<Rule> rules = rules_of(options);
  if (rules.empty()) return {};
  const std::set<std::string> key_names = selector_key_names(rules);

  // One stack and one rule list serve both documents, so a match on either side is enough to
  // strike a rule.
  std::vector<std::pair<const value::Node*, std::string>> stack{{&left, "$"}, {&right, "$"}};
  std::size_t visited = 0;
  while (!stack.empty()) {
    // An item pushed again under a keyed path counts as a further place, and so does everything
    // below it.
    if (visited >= rule_search_place_limit) return {};
    // The entry is moved out because the pushes below may reallocate the stack while path is still
    // in use.
    auto [place, path] = std::move(stack.back());
    stack.pop_back();
    ++visited;
    // The kind counts as well as the path: an unordered rule for $.name stays when a string is
    // there.
    std::erase_if(rules, [&](const Rule& r) { return applies(r.covers, *place) && path_matches(r.text, path); });
    if (rules.empty()) return {};
    if (place->is_array()) {
      const std::span<const value::Node> items = place->items();
      for (std::size_t i = 0; i < items.size(); ++i) {
        const value::Node& item = items[i];
        stack.emplace_back(&item, value::item_path(path, i));
        for (const std::string& name : key_names) {
          const value::Node* key = item.get(name);
          if (!key) continue;
          // The item goes on the stack once more under its keyed path, such as $.people[id=7]
          // beside $.people[0], so its members are reached under both and $.people[id=7].email can
          // match.
          if (auto spelling = key_spelling(*key))
            stack.emplace_back(&item, fmt::format("{}[{}={}]", path, value::selector(name), value::selector(*spelling)));
        }
      }
    } else if (place->is_object()) {
      for (const auto& [name, member] : place->fields()) stack.emplace_back(&member, value::object_path(path, name));
    }
  }
  std::vector<std::string> notes;
  // A rule given twice leaves two equal notes, of which the first is kept.
  for (Rule& rule : rules)
    if (std::find(notes.begin(), notes.end(), rule.note) == notes.end()) notes.push_back(std::move(rule.note));
  notes.emplace_back(path_hint);
  return notes;
}

std::vector<std::string> comparison_warnings(const std::vector<domain::StructuredDifference>& differences) {
  std::vector<std::string> warnings;
  for (const auto& d : differences)
    if (d.difference_type == domain::DifferenceType::Warning) warnings.push_back(d.description);
  return warnings;
}

}  // namespace quorvel::comparison::structured
