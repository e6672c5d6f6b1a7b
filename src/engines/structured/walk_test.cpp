/*
 * Checks the walk on whole documents: the fields of its records, the wording for texts that differ
 * only in form, the path and tolerance rules, and the two limits that stop it. Most cases parse
 * JSON texts and compare lines of type, path and description; the depth test builds its trees
 * directly and passes them to the comparison of values.
 */
#include "engines/structured/walk.hpp"

#include <gtest/gtest.h>

#include "engines/structured/structured_test_support.hpp"

namespace quorvel::comparison::structured {
namespace {

using testing::differences_of;
using testing::lines_of;
using Lines = std::vector<std::string>;

TEST(Walk, EqualDocumentsGiveNothing) {
  EXPECT_TRUE(lines_of(R"({"a":1,"b":[true,null]})", R"({"b":[true,null],"a":1})").empty());
}

TEST(Walk, TypeChangesAndScalars) {
  // The kinds differ at the root, so the walk stops there with one record and does not look at the
  // 1 on either side.
  const auto d = differences_of(R"({"a":1})", "[1]");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].path, "$");
  EXPECT_EQ(d[0].difference_type, domain::DifferenceType::TypeChanged);
  EXPECT_EQ(d[0].description, "Value type changed from object to array");
  EXPECT_EQ(d[0].left_type, "object");
  EXPECT_EQ(d[0].right_type, "array");
  EXPECT_TRUE(d[0].left_value && d[0].right_value);
  EXPECT_EQ(d[0].severity, domain::DifferenceSeverity::Material);

  EXPECT_EQ(lines_of("[null]", "[false]"), Lines{"typeChanged $[0] | Value type changed from null to boolean"});
  EXPECT_EQ(lines_of(R"({"flag":true})", R"({"flag":false})"), Lines{"changed $.flag | Value at $.flag changed"});
}

TEST(Walk, MembersOnOneSide) {
  // Left members are reported first, then those found only on the right; `b` is equal and leaves
  // no trace. The side without the member has neither value nor type.
  const auto d = differences_of(R"({"a":1,"b":2})", R"({"b":2,"c":[1]})");
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].description, "$.a was removed");
  EXPECT_EQ(d[0].difference_type, domain::DifferenceType::Removed);
  EXPECT_EQ(d[0].left_type, "number");
  EXPECT_FALSE(d[0].right_value);
  EXPECT_FALSE(d[0].right_type);
  EXPECT_EQ(d[1].description, "$.c was added");
  EXPECT_EQ(d[1].right_type, "array");
  EXPECT_FALSE(d[1].left_value);
}

TEST(Walk, NamesAndTextsComposedDifferently) {
  // C3 A9 is é as one character, and CC 81 is an accent combining with the e before it. As member
  // names the two forms give a removal and an addition; as values, one change.
  EXPECT_EQ(lines_of("{\"caf\xC3\xA9\":1}", "{\"cafe\xCC\x81\":1}"),
            (Lines{"removed $[\"caf\xC3\xA9\"] | $[\"caf\xC3\xA9\"] was removed; the right has the same name with its "
                   "characters composed differently",
                   "added $[\"cafe\xCC\x81\"] | $[\"cafe\xCC\x81\"] was added; the left has the same name with its "
                   "characters composed differently"}));
  EXPECT_EQ(lines_of("{\"name\":\"Caf\xC3\xA9\"}", "{\"name\":\"Cafe\xCC\x81\"}"),
            Lines{"changed $.name | Value at $.name changed only in its Unicode form: the same characters, composed "
                  "differently"});
}

TEST(Walk, SameMomentInAnotherNotation) {
  const char* moment = "Value at $.t changed only in how it is written: the same moment, in another time zone or notation";
  // 11:00 at +01:00 and 09:30 at -00:30 are both 10:00 in UTC. Lower-case t and z, a space for the
  // T and zeros after the seconds change nothing.
  const std::pair<const char*, const char*> same[] = {
      {"2024-01-02T10:00:00Z", "2024-01-02T11:00:00+01:00"},
      {"2024-01-02 10:00:00", "2024-01-02T10:00:00.000"},
      {"10:00:00", "10:00:00.0"},
      {"2024-01-02t10:00:00z", "2024-01-02 09:30:00-00:30"},
  };
  for (const auto& [l, r] : same)
    EXPECT_EQ(lines_of(fmt::format(R"({{"t":"{}"}})", l), fmt::format(R"({{"t":"{}"}})", r)),
              Lines{std::string("changed $.t | ") + moment})
        << l << " " << r;
  EXPECT_EQ(lines_of(R"({"t":"2024-01-02T10:00:00Z"})", R"({"t":"2024-01-02T10:00:00"})"),
            Lines{"changed $.t | Value at $.t changed"});
  // 30 February does not exist and is not rolled over to 1 March.
  EXPECT_FALSE(same_moment("2024-02-30T10:00:00Z", "2024-03-01T10:00:00Z"));
}

TEST(Walk, RulesForCaseToleranceAndIgnoredPaths) {
  domain::StructuredCompareOptions options;
  options.ignore_case_paths = {"$.name"};
  EXPECT_TRUE(lines_of(R"({"name":"ABC"})", R"({"name":"abc"})", options).empty());
  EXPECT_EQ(lines_of(R"({"name":"ABC"})", R"({"name":"abd"})", options), Lines{"changed $.name | Value at $.name changed"});

  domain::StructuredCompareOptions tolerance;
  tolerance.numeric_tolerance = 0.5;
  // The numbers lie 0.3 apart, within 0.5; with a unit the text is no longer compared as a number.
  EXPECT_TRUE(lines_of(R"({"t":"1.2"})", R"({"t":"1.5"})", tolerance).empty());
  EXPECT_EQ(lines_of(R"({"t":"1.2 kg"})", R"({"t":"1.5 kg"})", tolerance), Lines{"changed $.t | Value at $.t changed"});

  domain::StructuredCompareOptions ignore;
  ignore.ignore_paths = {"$.a"};
  // An ignored path silences a member missing on one side as well as a change of type.
  EXPECT_TRUE(lines_of(R"({"a":1})", "{}", ignore).empty());
  EXPECT_TRUE(lines_of(R"({"a":1})", R"({"a":[2]})", ignore).empty());
}

std::string nested(std::size_t depth, std::string_view bottom) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "[";
  text += bottom;
  for (std::size_t i = 0; i < depth; ++i) text += "]";
  return text;
}

// Trees deeper than the reader allows, built directly.
value::Document nested_value(std::size_t depth, std::uint64_t bottom) {
  value::TreeBuilder builder;
  for (std::size_t i = 0; i < depth; ++i) builder.begin_array();
  builder.number(value::Number::from_u64(bottom));
  return builder.finish();
}

TEST(Walk, NestingLimitLeavesOneWarning) {
  const value::Document left = nested_value(600, 1);
  const value::Document right = nested_value(600, 2);
  const ExactNumbers none;
  auto d = compare_values_exactly(left.root(), right.root(), {}, none);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->size(), 1u);
  const auto& w = (*d)[0];
  EXPECT_EQ(w.difference_type, domain::DifferenceType::Warning);
  EXPECT_EQ(w.severity, domain::DifferenceSeverity::Material);
  // The root is depth 0, so the limit of 502 is met after 502 steps. With depth 0, nested returns
  // its bottom text, here the "$".
  EXPECT_EQ(w.path, nested(0, "$") + [] {
    std::string p;
    for (int i = 0; i < 502; ++i) p += "[0]";
    return p;
  }());
  EXPECT_EQ(w.description, "Comparison at " + w.path + " stopped at the safe nesting limit of 502 levels");
  EXPECT_FALSE(w.left_value || w.right_value || w.left_type || w.right_type);

  // This is a separate tree, so identity of nodes cannot settle it. The budget runs out on the way
  // down, and the unlimited comparison at depth 502 finds the rest equal.
  auto equal = compare_values_exactly(left.root(), nested_value(600, 1).root(), {}, none);
  ASSERT_TRUE(equal);
  EXPECT_TRUE(equal->empty());
}

TEST(Walk, DifferenceCapStopsTheWalk) {
  std::string left = "{", right = "{";
  for (int i = 0; i < 60'000; ++i) {
    left += fmt::format("{}\"k{}\":{}", i ? "," : "", i, i);
    right += fmt::format("{}\"k{}\":{}", i ? "," : "", i, i + 1);
  }
  left += "}", right += "}";
  const auto d = differences_of(left, right);
  // The last of the 50,001 records is the notice at the root; ids count from zero, so it has
  // 50,000.
  ASSERT_EQ(d.size(), 50'001u);
  EXPECT_EQ(d.back().id, 50'000u);
  EXPECT_EQ(d.back().path, "$");
  EXPECT_EQ(d.back().description,
            "The documents differ in more than 50,000 places; the first 50,000 are listed, and the rest were not compared");
  EXPECT_EQ(d.back().severity, domain::DifferenceSeverity::Material);
  const auto summary = summary_of(d);
  EXPECT_EQ(summary.unverified_warnings, 1u);
  EXPECT_EQ(domain::counted_total(summary), 50'001u);
}

}  // namespace
}  // namespace quorvel::comparison::structured
