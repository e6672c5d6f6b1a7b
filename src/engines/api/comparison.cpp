/*
 * Decides which differences between two API schema texts can break a client, and words the verdict
 * on them. A worker thread runs compare_schemas, which has both sides read in parallel by
 * read_side, then compares the trees while the right side's references are still being gathered.
 * GraphQL kind changes and review warnings join the list of differences before classify runs,
 * because classify sets the compatibility of each entry and ids are numbered after it. The
 * reference sets are shared by both sides: the left walk fills them first, the right walk adds to
 * them, and the rules read them only once both are done.
 */
#include "engines/api/comparison.hpp"

#include <fmt/format.h>

#include <iterator>
#include <optional>
#include <unordered_set>
#include <utility>

#include "engines/api/reading.hpp"
#include "engines/api/recognition.hpp"
#include "formats/api/graphql.hpp"
#include "formats/api/sql_schema.hpp"
#include "engines/structured/comparison_entry.hpp"
#include "engines/structured/worker_thread.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::api {

namespace {

// Counts container levels from the root at 0. A node at depth 16 is still entered, so a list that
// is its member is recorded with a path of 17 steps, while a node at depth 17 is not looked into.
constexpr std::size_t parameter_depth_limit = 16;
// Takes the left language, then the right. The templates are constexpr so that fmt can check their
// placeholders against the arguments at compile time.
constexpr std::string_view language_changed_note =
    "Schema language changed from {} to {}; compatibility classification is structural only";
constexpr std::string_view not_an_api_schema_warning =
    "The {} source is not an API schema (OpenAPI, AsyncAPI, JSON Schema, GraphQL, or SQL), so its changes cannot be classified";
constexpr std::string_view graphql_text_warning =
    "The GraphQL schemas differ in text the lightweight compatibility parser does not compare, such as unions, scalars, "
    "directives, extensions, or declaration order; review the raw schema";
constexpr std::string_view sql_statements_warning =
    "The SQL schemas differ in statements the lightweight compatibility parser does not compare, such as views, functions, "
    "indexes, triggers, or ALTER and DROP statements; review the raw schema";
// Filled with the rule id, the rule's title and the description the difference had before, in that
// order.
constexpr std::string_view breaking_template = "Breaking API change [{}]: {}. {}";
constexpr std::string_view equivalent_verdict = "The schemas are equivalent; no API changes were found";
constexpr std::string_view no_breaking_verdict =
    "No breaking changes were found by the current heuristic rules; manual contract review is still required";
constexpr std::string_view breaking_verdict = "{} potentially breaking API change(s) detected by heuristic rules";
constexpr std::string_view review_verdict =
    "No breaking changes were found by the current heuristic rules, but {} item(s) need manual review";

// True when an item can be found by its name alone: each one is an object with a string "name"
// that no earlier item has. [{name: a}, {name: a}] fails at the second insert, and an empty list
// passes. The set holds views into the tree, which outlives the call.
bool keyable(const value::Node& list) {
  std::unordered_set<std::string_view> names;
  for (const value::Node& item : list.items()) {
    const value::Node* name = item.is_object() ? item.get("name") : nullptr;
    if (name == nullptr || !name->is_string() || !names.insert(name->as_string()).second) return false;
  }
  return true;
}

// One step from the root to a node: a member's name or an item's index.
struct PathStep {
  // A view of the field name inside the tree being walked, so a step must not outlive that tree.
  // It is left empty for an item.
  std::string_view name;
  std::size_t index = 0;
  bool item = false;
};

// The path of the steps, written only for a list found: most nodes on the way are none.
std::string path_of(const std::vector<PathStep>& steps) {
  // Steps "paths", "/pets", "get", "parameters" give $.paths["/pets"].get.parameters, and an item
  // adds its index, as in [0]. The text becomes a key of the comparison's array_key_paths, so its
  // spelling has to agree on both sides.
  std::string path = "$";
  for (const PathStep& step : steps) {
    if (step.item) fmt::format_to(std::back_inserter(path), "[{}]", step.index);
    else path = value::object_path(path, step.name);
  }
  return path;
}

// Fills the table walking down from `value` at the path of `steps` (cut back after each step).
void find_parameter_lists(const value::Node& value, std::vector<PathStep>& steps, ParameterLists& table,
                          std::size_t depth) {
  if (depth > parameter_depth_limit) return;
  if (value.is_array()) {
    const auto items = value.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Scalars cannot contain a list, so no step is pushed for them.
      if (!items[i].is_array() && !items[i].is_object()) continue;
      steps.push_back(PathStep{{}, i, true});
      find_parameter_lists(items[i], steps, table, depth + 1);
      steps.pop_back();
    }
    return;
  }
  if (!value.is_object()) return;
  for (const auto& [name, member] : value.fields()) {
    // Only an array counts as a list. An object named "parameters", such as the one under
    // components, is not recorded but is still searched for lists further down.
    const bool list = name == "parameters" && member.is_array();
    if (!list && !member.is_array() && !member.is_object()) continue;
    steps.push_back(PathStep{name, 0, false});
    // Recorded before the descent, while the last step is the list itself. This also catches a
    // list one level past the depth limit, whose own items are then not visited.
    if (list) table[path_of(steps)] = keyable(member);
    find_parameter_lists(member, steps, table, depth + 1);
    steps.pop_back();
  }
}

// The references of one set: the roots walked and every local reference's target after them.
class ReferenceWalk {
 public:
  ReferenceWalk(std::unordered_set<std::string>& set, const value::Node& root) : set_(set), root_(root) {}

  // Runs until no new reference turns up: collect may push further targets on the same stack
  // through uses. Definitions that refer to each other, A to B and B to A, still end, because a
  // text already in the set is not followed again.
  void walk(std::vector<const value::Node*> roots) {
    stack_ = std::move(roots);
    while (!stack_.empty()) {
      const value::Node* next = stack_.back();
      stack_.pop_back();
      collect(*next);
    }
  }

 private:
  // Every "$ref" text under `value`; referenced definitions go on the stack to be walked too.
  void collect(const value::Node& value) {
    // An explicit stack instead of recursion, so deep nesting takes heap memory and not call
    // stack. Children are pushed last to first, which makes the first child the next one popped.
    std::vector<const value::Node*> pending{&value};
    while (!pending.empty()) {
      const value::Node& at = *pending.back();
      pending.pop_back();
      if (at.is_array()) {
        const auto items = at.items();
        for (std::size_t i = items.size(); i-- > 0;)
          if (items[i].is_array() || items[i].is_object()) pending.push_back(&items[i]);
      } else if (at.is_object()) {
        const auto fields = at.fields();
        for (std::size_t i = fields.size(); i-- > 0;) {
          const value::Node& member = fields[i].value;
          // Scalars hold no reference: only containers are put aside to be walked.
          if (member.is_string()) {
            if (fields[i].name() == "$ref") uses(member.as_string());
          } else if (member.is_array() || member.is_object()) {
            pending.push_back(&member);
          }
        }
      }
    }
  }

  void uses(std::string_view reference) {
    // The text goes into the set before the other tests, so a reference to another document is
    // recorded although it is not followed. A text already present stops here, including one found
    // by an earlier walk into the same set.
    if (!set_.emplace(reference).second || reference.empty() || reference.front() != '#') return;
    // The pointer starts after the '#'. A reference whose target does not exist stays in the set
    // and adds nothing to walk.
    if (const value::Node* target = structured::value_at_pointer(root_, reference.substr(1))) stack_.push_back(target);
  }

  std::unordered_set<std::string>& set_;
  const value::Node& root_;
  std::vector<const value::Node*> stack_;
};

// Null stands for three cases alike: `node` is no object, it has no such member, or the member is
// not an object.
const value::Node* member_object(const value::Node& node, std::string_view name) {
  const value::Node* member = node.is_object() ? node.get(name) : nullptr;
  return member && member->is_object() ? member : nullptr;
}

// GraphQL and SQL are settled by their language. Any other tree needs one top-level key that
// is_api_schema_key accepts, so {"a": 1} does not pass.
bool passes_api_check(std::string_view language, const value::Node& root) {
  if (language == graphql_language || language == sql_language) return true;
  if (!root.is_object()) return false;
  for (const value::Field& field : root.fields())
    if (is_api_schema_key(field.name())) return true;
  return false;
}

// Breaking changes take precedence over items to review: with 50,000 breaking and 1 to review,
// only the 50,000 are mentioned. `differences` counts warnings too, so a lone warning is not
// reported as equivalent schemas.
std::string verdict(std::size_t differences, std::size_t breaking, std::size_t review) {
  if (differences == 0) return std::string(equivalent_verdict);
  if (breaking > 0) return fmt::format(breaking_verdict, breaking);
  if (review == 0) return std::string(no_breaking_verdict);
  return fmt::format(review_verdict, review);
}

// Marks each difference breaking (with its rule), non-breaking, or, for a warning, to review.
std::pair<std::size_t, std::size_t> classify(std::vector<domain::StructuredDifference>& differences, RuleContext& context) {
  std::size_t breaking = 0;
  std::size_t review = 0;
  for (domain::StructuredDifference& d : differences) {
    // Warnings describe no single change, so no rule is asked about them and their severity stays
    // as it was.
    if (d.difference_type == domain::DifferenceType::Warning) {
      d.compatibility = domain::Compatibility::Review;
      ++review;
      continue;
    }
    const auto rule = breaking_rule(d, context);
    if (!rule) {
      d.severity = domain::DifferenceSeverity::Info;
      d.compatibility = domain::Compatibility::NonBreaking;
      continue;
    }
    ++breaking;
    d.severity = domain::DifferenceSeverity::Material;
    d.rule_id = std::string(*rule);
    d.compatibility = domain::Compatibility::Breaking;
    // The old description is an argument of the text that replaces it, so what changed remains
    // readable after the rule's title.
    d.description = fmt::format(breaking_template, *rule, rule_title(*rule), d.description);
  }
  return {breaking, review};
}

}  // namespace

ParameterLists parameter_lists(const value::Node& tree) {
  ParameterLists table;
  std::vector<PathStep> steps;
  find_parameter_lists(tree, steps, table, 0);
  return table;
}

std::map<std::string, std::string> parameter_options(const ParameterLists& left, const ParameterLists& right) {
  std::map<std::string, std::string> options;
  for (const auto& [path, keyed] : left) {
    if (!keyed) continue;
    // Both sides must be keyable. A path found on one side only, or with repeated names on either,
    // gets no entry and so is not paired by name.
    if (const auto other = right.find(path); other != right.end() && other->second) options.emplace(path, "name");
  }
  return options;
}

// Gathers the starting nodes first and walks them at the end. What an API sends counts as a
// response and what it receives as a request.
void collect_reference_sets(const value::Node& tree, ReferenceSets& references) {
  std::vector<const value::Node*> responses;
  std::vector<const value::Node*> requests;
  if (const value::Node* paths = member_object(tree, "paths")) {
    for (const auto& [path, item] : paths->fields()) {
      if (!item.is_object()) continue;
      for (const auto& [name, member] : item.fields()) {
        // Parameters written beside the operations apply to all operations of that path, so they
        // are request roots on their own.
        if (name == "parameters") {
          requests.push_back(&member);
          continue;
        }
        // Any other object member is taken as an operation, whatever its name.
        if (!member.is_object()) continue;
        if (const value::Node* answers = member.get("responses")) responses.push_back(answers);
        for (const auto& [part, input] : member.fields())
          if (part == "parameters" || part == "requestBody") requests.push_back(&input);
      }
    }
  }
  if (const value::Node* found = structured::value_at_pointer(tree, "/components/responses")) responses.push_back(found);
  if (const value::Node* found = tree.is_object() ? tree.get("responses") : nullptr) responses.push_back(found);
  // In a webhook the API is the caller, so its request body is data the client receives and
  // belongs with the responses.
  if (const value::Node* hooks = member_object(tree, "webhooks")) {
    for (const auto& [name, hook] : hooks->fields()) {
      if (!hook.is_object()) continue;
      for (const auto& [method, operation] : hook.fields()) {
        if (!operation.is_object()) continue;
        if (const value::Node* body = operation.get("requestBody")) responses.push_back(body);
      }
    }
  }
  for (const std::string_view part : {"/components/requestBodies", "/components/parameters"})
    if (const value::Node* found = structured::value_at_pointer(tree, part)) requests.push_back(found);
  // Each walk has its own set, so a definition used in both directions is listed in both.
  ReferenceWalk(references.responses, tree).walk(std::move(responses));
  ReferenceWalk(references.requests, tree).walk(std::move(requests));
}

namespace {

// One side read, with what its tree alone gives, worked out on the side's own thread: the tree
// compared, its parameter lists, and, for the left side, its references (the right side's walk
// passes over the references the left one found, so it follows).
struct ReadSide {
  // Its tree has been moved out into `compared`. Only the language, text, warnings and spellings
  // are to be used from here.
  ParsedSchema schema;
  // The root of the tree as read, which stays valid inside the compared one.
  const value::Node* read = nullptr;
  value::Document compared;
  ParameterLists lists;
  ReferenceSets references;
};

std::expected<ReadSide, errors::AppError> read_side(std::string_view text, std::string_view label, bool references) {
  auto parsed = parse_schema(text, label);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  ReadSide side;
  side.read = &parsed->tree.root();
  // GraphQL types are compared without their kinds, which are compared apart; every other tree
  // is compared as read.
  side.compared = without_graphql_kinds(std::move(parsed->tree), parsed->language);
  // Taken from the compared tree, because the paths must match the ones met during the comparison.
  // The references come from the tree as read.
  side.lists = parameter_lists(side.compared.root());
  if (references) collect_reference_sets(*side.read, side.references);
  // Moved last, since the steps above still need the tree and the language.
  side.schema = std::move(*parsed);
  return side;
}

}  // namespace

std::expected<SchemaComparison, errors::AppError> compare_schemas(std::string_view left_text, std::string_view right_text) {
  // Two layers of failure come back: the outer one when running the two tasks failed, the inner
  // ones when a side could not be read. The left side is checked first, so its error wins when
  // both fail.
  auto reads = structured::side_by_side([&] { return read_side(left_text, "Left", true); },
                                        [&] { return read_side(right_text, "Right", false); });
  if (!reads) return std::unexpected(std::move(reads.error()));
  if (!reads->first) return std::unexpected(std::move(reads->first.error()));
  if (!reads->second) return std::unexpected(std::move(reads->second.error()));
  ParsedSchema& left = reads->first->schema;
  ParsedSchema& right = reads->second->schema;

  std::vector<std::string> messages = std::move(left.warnings);
  messages.insert(messages.end(), right.warnings.begin(), right.warnings.end());
  if (left.language != right.language) messages.push_back(fmt::format(language_changed_note, left.language, right.language));

  const value::Node& left_read = *reads->first->read;
  const value::Node& right_read = *reads->second->read;
  value::Document left_compared = std::move(reads->first->compared);
  value::Document right_compared = std::move(reads->second->compared);
  // Taken after the documents have reached their final place in this function. The two tasks below
  // hold these references, so the documents must not move again until the comparison is over.
  const value::Node& left_root = left_compared.root();
  const value::Node& right_root = right_compared.root();

  const structured::ExactNumbers exact = structured::exact_numbers_at(left_root, left.spellings, right_root, right.spellings);
  domain::StructuredCompareOptions options;
  options.array_key_paths = parameter_options(reads->first->lists, reads->second->lists);
  // The right side's references are walked while the trees are compared.
  ReferenceSets references = std::move(reads->first->references);
  // Only the second task writes `references` and the first does not touch it, so no lock is
  // needed. It is read again after both have finished.
  auto compared = structured::side_by_side(
      [&] { return structured::compare_values_exactly(left_root, right_root, options, exact); },
      [&] {
        collect_reference_sets(right_read, references);
        return true;
      });
  if (!compared) return std::unexpected(std::move(compared.error()));
  auto& walked = compared->first;
  if (!walked) return std::unexpected(std::move(walked.error()));
  std::vector<domain::StructuredDifference> differences = std::move(*walked);

  // Looked up in the trees as read, because the compared ones no longer carry the GraphQL kinds.
  const value::Node* left_types = member_object(left_read, "types");
  const value::Node* right_types = member_object(right_read, "types");
  if (left_types && right_types) {
    auto kinds = graphql_kind_changes(*left_types, *right_types);
    differences.insert(differences.end(), std::make_move_iterator(kinds.begin()), std::make_move_iterator(kinds.end()));
  }
  // Both warnings are inserted at the front, the left one first, so when both sides fail the check
  // the right one ends up ahead.
  if (!passes_api_check(left.language, left_read))
    differences.insert(differences.begin(), review_warning(fmt::format(not_an_api_schema_warning, "left")));
  if (!passes_api_check(right.language, right_read))
    differences.insert(differences.begin(), review_warning(fmt::format(not_an_api_schema_warning, "right")));
  // Raised only if nothing else was found, so a GraphQL pair with a parsed difference gets no
  // extra warning. Either side having unparsed constructs is enough, provided the texts differ as
  // well.
  if (differences.empty() && left.language == graphql_language && right.language == graphql_language) {
    const bool unparsed = has_unparsed_graphql_constructs(strip_graphql_comments_and_strings(left.text)) ||
                          has_unparsed_graphql_constructs(strip_graphql_comments_and_strings(right.text));
    if (unparsed && graphql_text_differs(left.text, right.text))
      differences.push_back(review_warning(std::string(graphql_text_warning)));
  }
  // Unlike the GraphQL warning, this one is added even when other differences were found.
  if (left.language == sql_language && right.language == sql_language && sql_unparsed_statements_differ(left.text, right.text))
    differences.push_back(review_warning(std::string(sql_statements_warning)));

  RuleContext context(left_read, right_read, exact, references);
  const auto [breaking, review] = classify(differences, context);
  // Numbered after all insertions, so an id equals the position in the final list.
  for (std::size_t i = 0; i < differences.size(); ++i) differences[i].id = i;

  SchemaComparison comparison;
  domain::StructuredComparisonResult& result = comparison.result;
  // The verdict and the summary both need the list, so they come before it is moved into the
  // result.
  result.notes.push_back(verdict(differences.size(), breaking, review));
  result.notes.insert(result.notes.end(), std::make_move_iterator(messages.begin()), std::make_move_iterator(messages.end()));
  result.summary = structured::summary_of(differences);
  result.differences = std::move(differences);
  result.left_document = std::move(left_compared);
  result.right_document = std::move(right_compared);
  result.left_spellings = std::move(left.spellings);
  result.right_spellings = std::move(right.spellings);
  comparison.graphql_or_sql = left.language != openapi_language || right.language != openapi_language;
  return comparison;
}

std::expected<SchemaComparison, errors::AppError> compare_on(threads::ScopedThread::Settings worker, std::string_view left,
                                                             std::string_view right) {
  // Empty until the worker fills it. The lambda refers to it and to both texts, so this function
  // has to join the thread before it returns a result.
  std::optional<std::expected<SchemaComparison, errors::AppError>> result;
  auto thread = threads::ScopedThread::start(worker, [&] { result.emplace(compare_schemas(left, right)); });
  if (!thread) return std::unexpected(std::move(thread.error()));
  if (auto joined = thread->join(); !joined) return std::unexpected(std::move(joined.error()));
  return std::move(*result);
}

std::expected<SchemaComparison, errors::AppError> compare(std::string_view left, std::string_view right) {
  return compare_on(structured::worker_settings, left, right);
}

std::vector<domain::ApiFinding> findings(const std::vector<domain::StructuredDifference>& differences) {
  std::vector<domain::ApiFinding> out;
  out.reserve(differences.size());
  for (const domain::StructuredDifference& d : differences) {
    // A difference that was never classified gives no finding, so the output can be shorter than
    // the input.
    if (!d.compatibility) continue;
    out.push_back(domain::ApiFinding{d.path, d.rule_id, *d.compatibility, d.description});
  }
  return out;
}

}  // namespace quorvel::comparison::api
