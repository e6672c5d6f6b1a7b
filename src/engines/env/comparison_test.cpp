/*
 * Checks the environment comparison through its public entry point: the order, wording and masking
 * of variable differences, the spellings that count as equal, and how warnings are weighed,
 * counted and capped. Each test feeds short texts to compare and reads the differences, the
 * summary and the warning list together.
 */
#include "engines/env/comparison.hpp"

#include <gtest/gtest.h>

#include "formats/env/redaction.hpp"

namespace quorvel::comparison::env {
namespace {

using domain::DifferenceSeverity;
using domain::DifferenceType;

TEST(EnvCompare, VariablesByNameEveryValueMasked) {
  // A is only on the left, B differs and C is only on the right, so each kind of difference occurs
  // once, in name order.
  const auto result = compare("A=1\nB=2", "B=3\nC=4");
  ASSERT_EQ(result.differences.size(), 3u);
  const auto& removed = result.differences[0];
  EXPECT_EQ(removed.path, "$.A");
  EXPECT_EQ(removed.display_path, "A");
  EXPECT_EQ(removed.difference_type, DifferenceType::Removed);
  EXPECT_EQ(removed.description, "A exists only on the left");
  EXPECT_EQ(removed.left_value, value::Value(MASK));
  // The missing side has no value, yet its type is still given as "string".
  EXPECT_FALSE(removed.right_value);
  EXPECT_EQ(removed.right_type, "string");
  EXPECT_EQ(result.differences[1].description, "B has a different value");
  EXPECT_EQ(result.differences[1].right_value, value::Value(MASK));
  EXPECT_EQ(result.differences[2].description, "C exists only on the right");
  EXPECT_EQ(result.differences[2].id, 2u);
  EXPECT_EQ(result.summary.added, 1u);
  EXPECT_EQ(result.summary.removed, 1u);
  EXPECT_EQ(result.summary.changed, 1u);
  EXPECT_EQ(domain::counted_total(result.summary), 3u);
  EXPECT_EQ(result.left_document.root().get("A")->as_string(), MASK);
}

TEST(EnvCompare, QuotingAndCommentsDoNotChangeValues) {
  // Four spellings of the value 1: two kinds of quotes, a trailing comment and an export prefix.
  for (const std::string_view right : {"A='1'", "A=\"1\"", "A=1 # note", "export A=1\n"}) {
    const auto result = compare("A=1", right);
    EXPECT_TRUE(result.differences.empty()) << right;
    EXPECT_EQ(domain::counted_total(result.summary), 0u);
  }
  const auto same = compare("A=1\nB=2", "A=1\nB=2");
  EXPECT_EQ(same.left_document.root(), same.right_document.root());
}

TEST(EnvCompare, WarningsPairAcrossSides) {
  // The later assignment wins, so A is 2 on both sides and the warning is the only difference
  // left.
  const auto one_side = compare("A=1\nA=2", "A=2");
  ASSERT_EQ(one_side.differences.size(), 1u);
  EXPECT_EQ(one_side.differences[0].path, "$");
  EXPECT_EQ(one_side.differences[0].difference_type, DifferenceType::Warning);
  EXPECT_EQ(one_side.differences[0].severity, DifferenceSeverity::Material);
  EXPECT_EQ(one_side.differences[0].description, "Left environment file contains duplicate variable A");
  EXPECT_EQ(one_side.summary.warnings, 1u);
  EXPECT_EQ(one_side.summary.unverified_warnings, 1u);
  // An unpaired warning is material and counts as a difference; the paired ones below add nothing
  // to the total.
  EXPECT_EQ(domain::counted_total(one_side.summary), 1u);
  EXPECT_EQ(one_side.warnings, std::vector<std::string>{"Left environment file contains duplicate variable A"});

  const auto both = compare("A=1\nA=2", "A=1\nA=2");
  ASSERT_EQ(both.differences.size(), 2u);
  EXPECT_EQ(both.differences[0].severity, DifferenceSeverity::Warning);
  EXPECT_EQ(both.differences[1].description, "Right environment file contains duplicate variable A");
  EXPECT_EQ(both.summary.unverified_warnings, 0u);
  EXPECT_EQ(domain::counted_total(both.summary), 0u);

  // Blank lines are counted too, which puts the bad line at 4.
  const auto malformed = compare("", "A=1\n\n\nbad");
  EXPECT_EQ(malformed.warnings.back(), "Right environment file has malformed input on line 4");
}

TEST(EnvCompare, WarningsCapped) {
  std::string text;
  for (int i = 0; i < 1200; ++i) text += "bad\n";
  const auto result = compare(text, "");
  ASSERT_EQ(result.warnings.size(), 1001u);
  EXPECT_EQ(result.warnings.back(), "200 more warnings about the sources are not listed");
}

}  // namespace
}  // namespace quorvel::comparison::env
