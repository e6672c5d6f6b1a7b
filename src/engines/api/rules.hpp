#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engines/api/lookups.hpp"
#include "engines/api/schema_types.hpp"
#include "engines/api/segments.hpp"
#include "engines/structured/exact_numbers.hpp"
#include "formats/domain/structured_difference.hpp"
#include "base/value/tree.hpp"

// The compatibility rules: which rule, if any, a schema change breaks.
namespace quorvel::comparison::api {

struct Rule {
  std::string_view id;
  std::string_view title;
};
inline constexpr std::array<Rule, 12> rules = {{
    {"API001", "An operation, parameter, response, or path was removed"},
    {"API002", "A published field, column, or type member was removed"},
    {"API003", "An accepted schema alternative was removed"},
    {"API004", "A new required input was introduced"},
    {"API005", "A previously optional or nullable value is now required"},
    {"API006", "A minimum constraint became stricter"},
    {"API007", "A maximum constraint became stricter"},
    {"API008", "The operation's security requirements changed"},
    {"API009", "A published value changed type"},
    {"API010", "A GraphQL or SQL contract signature changed"},
    {"API011", "A value a response guaranteed is now optional or nullable"},
    {"API012", "A new constraint narrows the values an input accepts"},
}};
// The rule's title, or the id itself when no rule has it.
std::string_view rule_title(std::string_view id);

// The "$ref" texts reachable from what an API sends out (responses, webhook request bodies) and
// from what it takes in (parameters, request bodies), from both schemas.
struct ReferenceSets {
  std::unordered_set<std::string> responses;
  std::unordered_set<std::string> requests;
};

// What every decision of one comparison reads (both trees as read, their exact numbers, the
// reference sets) and what it keeps between decisions (lookups in the trees, type sets, the
// values of differences that the trees do not hold).
class RuleContext {
 public:
  RuleContext(const value::Node& left, const value::Node& right, const structured::ExactNumbers& exact,
              const ReferenceSets& references);

  const value::Node& left_tree;
  const value::Node& right_tree;
  const structured::ExactNumbers& exact;
  const ReferenceSets& references;
  // Either root has a member "asyncapi".
  const bool asyncapi;
  Lookups lookups;

  // The types a schema accepts, in the document it belongs to; none for no schema.
  std::optional<TypeSet> types_of(const value::Node* schema, const value::Node& document);
  // A value of a difference as a node: the tree's own at `at` when it is there, else a copy kept
  // as long as the context.
  const value::Node* value_node(const std::optional<value::Value>& value, const value::Node& tree, const Segments& at);

 private:
  TypeMemo types_;
  std::vector<value::Document> copies_;
};

// One difference as the rules read it.
struct Change {
  domain::DifferenceType type;
  Segments segments;
  std::vector<bool> names;  // whether each step is a name an author chose
  const value::Node* left = nullptr;   // the left value, when the difference has one
  const value::Node* right = nullptr;  // the right value, when it has one
  std::optional<Segments> right_segments;  // where the right value lies when not at the path

  std::size_t n() const noexcept { return segments.size(); }
  bool added() const noexcept { return type == domain::DifferenceType::Added; }
  bool removed() const noexcept { return type == domain::DifferenceType::Removed; }
  bool changed() const noexcept {
    return type == domain::DifferenceType::Changed || type == domain::DifferenceType::TypeChanged;
  }
  // The text of a step when it is a name (position 0 is the first), else empty.
  std::string_view name_at(std::size_t position) const noexcept;
  std::string_view first_name() const noexcept { return n() > 0 ? name_at(0) : std::string_view(); }
  std::string_view last_name() const noexcept { return n() > 0 ? name_at(n() - 1) : std::string_view(); }
  std::string_view second_to_last_name() const noexcept { return n() > 1 ? name_at(n() - 2) : std::string_view(); }
  // The last name when the last step is at a keyword position; the parent keyword likewise.
  std::string_view last_keyword() const noexcept;
  std::string_view parent_keyword() const noexcept;
  // A GraphQL or SQL tree: the first name is "types" or "tables".
  bool graphql_or_sql() const noexcept { return first_name() == "types" || first_name() == "tables"; }
  // The value at the first `k` steps of a tree.
  const value::Node* prefix_value(const value::Node& tree, std::size_t k, RuleContext& context) const;
};

Change read_change(const domain::StructuredDifference& difference, RuleContext& context);

// The rule id a difference (not a warning) breaks, or none.
std::optional<std::string_view> breaking_rule(const domain::StructuredDifference& difference, RuleContext& context);
std::optional<std::string_view> breaking_rule(const Change& change, RuleContext& context);

// The rules about inputs: a parameter moved, an alternative or enum value gone, a new required
// input, a narrower constraint; none lets the breaking rules go on.
std::optional<std::string_view> request_rule(const Change& change, RuleContext& context);

}  // namespace quorvel::comparison::api
