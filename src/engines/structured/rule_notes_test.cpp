/*
 * Checks which path rules are reported as matching nothing, in what order and wording, and that
 * warning descriptions are picked out of a record list. Most cases read small JSON texts, run the
 * search on a left and a right document and compare the whole list of notes, including the closing
 * hint.
 */
#include "engines/structured/rule_notes.hpp"

#include <gtest/gtest.h>

#include "engines/structured/structured_test_support.hpp"

namespace quorvel::comparison::structured {
namespace {

// The result owns its document and converts to a node, so a temporary one can be passed straight
// to the search.
testing::JsonRead json(std::string_view text) { return testing::read_json(text); }

constexpr const char* hint = "Paths name members after a dot and list items as [*], such as $.items[*].id";

// $.count exists but holds a number, so the letter case rule still counts as unmatched.
TEST(RulesMatchingNothing, NotesInListOrderThenTheHint) {
  domain::StructuredCompareOptions options;
  options.ignore_paths = {"$.missing"};
  options.ignore_case_paths = {"$.count"};
  const auto doc = json(R"({"count":3})");
  EXPECT_EQ(rules_matching_nothing(options, doc, doc),
            (std::vector<std::string>{"Nothing in either file is at $.missing, so ignoring it changed nothing",
                                      "No text in either file is at $.count, so ignoring its letter case changed nothing",
                                      hint}));
}

// $.tags is a list on the left only, and $.name is a string on the left but a list on the right;
// one side is enough for each. The array key rules are given as z, b but noted as b, z, in the
// order of the map.
TEST(RulesMatchingNothing, EveryKindAndItsNote) {
  domain::StructuredCompareOptions options;
  options.unordered_array_paths = {"$.tags", "$.name"};
  options.array_key_paths = {{"$.z", "id"}, {"$.b", "key"}};
  const auto left = json(R"({"tags":[1],"name":"x"})");
  const auto right = json(R"({"name":[]})");
  EXPECT_EQ(rules_matching_nothing(options, left, right),
            (std::vector<std::string>{"No list in either file is at $.b, so matching its items by key changed nothing",
                                      "No list in either file is at $.z, so matching its items by id changed nothing",
                                      hint}));
}

// Neither copy of $.gone matches, yet its note appears once. The rule only_right has no root and
// is satisfied by the right document alone.
TEST(RulesMatchingNothing, RepeatsOnceAndRightSideCounts) {
  domain::StructuredCompareOptions options;
  options.ignore_paths = {"$.gone", "$.gone", "only_right"};
  EXPECT_EQ(rules_matching_nothing(options, json("{}"), json(R"({"only_right":1})")),
            (std::vector<std::string>{"Nothing in either file is at $.gone, so ignoring it changed nothing", hint}));
}

TEST(RulesMatchingNothing, AllMatchedGivesNothing) {
  domain::StructuredCompareOptions options;
  // With no rules there is not even a hint.
  EXPECT_TRUE(rules_matching_nothing(options, json("1"), json("2")).empty());
  // The single item of people is reached in three ways: by index, by id=7 and by its quoted full
  // name, and the "[*]" rule needs just one of them.
  options.ignore_paths = {"$.items[*].id", "$.people[id=7].email", "$.people[\"full name\"=\"Ann Lee\"]"};
  options.ignore_case_paths = {"$.people[*].email"};
  const auto doc = json(R"({"items":[{"id":1}],"people":[{"id":7,"email":"a@b","full name":"Ann Lee"}]})");
  EXPECT_TRUE(rules_matching_nothing(options, doc, json("null")).empty());
}

// The key 2.0 is spelled "2", so [v=2] names the item, while [v=2.5] names none.
TEST(RulesMatchingNothing, KeyedStepsUseTheKeySpelling) {
  domain::StructuredCompareOptions options;
  options.ignore_paths = {"$.p[v=2].x", "$.p[v=2.5].x"};
  const auto doc = json(R"({"p":[{"v":2.0,"x":1}]})");
  EXPECT_EQ(rules_matching_nothing(options, doc, doc),
            (std::vector<std::string>{"Nothing in either file is at $.p[v=2.5].x, so ignoring it changed nothing", hint}));
}

TEST(ComparisonWarnings, DescriptionsOfWarningRecords) {
  std::vector<domain::StructuredDifference> records(3);
  records[0].difference_type = domain::DifferenceType::Warning;
  // The second record keeps its default type, so its description must not come through.
  records[0].description = "first";
  records[1].description = "not a warning";
  records[2].difference_type = domain::DifferenceType::Warning;
  records[2].description = "second";
  EXPECT_EQ(comparison_warnings(records), (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace quorvel::comparison::structured
