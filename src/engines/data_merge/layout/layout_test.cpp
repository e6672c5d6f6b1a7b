/*
 * Checks the layout functions on small YAML texts, with some JSON, TOML and INI lines for the
 * comment rules. Each keep_layout call takes the target, its rendering and the merged rendering in
 * that order, and expects either the exact text or none.
 */
#include "engines/data_merge/layout/layout.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::data_merge::layout {
namespace {

constexpr data::DataFormat YAML = data::DataFormat::Yaml;

TEST(LayoutKeeping, RenderingsEqualOrTargetReproduced) {
  EXPECT_EQ(keep_layout(YAML, "a: 1\n", "a: 1\n", "a: 2\n"), "a: 2\n");
  // The two renderings are the same, so no edit arises and the uneven spacing, comments and mixed
  // endings come back untouched.
  const std::string target = "# head\na:   1 # one\n\nb: 2\r\n";
  EXPECT_EQ(keep_layout(YAML, target, "a: 1\nb: 2\n", "a: 1\nb: 2\n"), target);
}

TEST(LayoutKeeping, ChangedLineKeepsIndentCommentAndEnding) {
  EXPECT_EQ(keep_layout(YAML, "x:\n\tv: 1  # c\r\n", "x:\n  v: 1\n", "x:\n  v: 2\n"), "x:\n\tv: 2  # c\r\n");
  // The comment in the merged line wins over the target's, while the tab and the ending stay.
  EXPECT_EQ(keep_layout(YAML, "x:\n\tv: 1  # c\r\n", "x:\n  v: 1\n", "x:\n  v: 2 # own\n"), "x:\n\tv: 2 # own\r\n");
  // Two spaces deeper over a line indented by six gets eight; never negative.
  EXPECT_EQ(keep_layout(YAML, "x:\n      v: 1\n", "x:\n  v: 1\n", "x:\n    v: 2\n"), "x:\n        v: 2\n");
  // The depth comes to 0 + 1 - 4 = -3 and is cut to 0.
  EXPECT_EQ(keep_layout(YAML, "x:\n v: 1\n", "x:\n    v: 1\n", "x:\nv: 2\n"), "x:\nv: 2\n");
}

TEST(LayoutKeeping, InsertedLinesTakeTheNearestAnchor) {
  EXPECT_EQ(keep_layout(YAML, "a:\n    b: 1\n    c: 3\n", "a:\n  b: 1\n  c: 3\n", "a:\n  b: 1\n  n: 2\n  c: 3\n"),
            "a:\n    b: 1\n    n: 2\n    c: 3\n");
  EXPECT_EQ(keep_layout(YAML, "l:\n   - 1\n   - 2\n", "l:\n- 1\n- 2\n", "l:\n- 1\n- 2\n- 3\n"), "l:\n   - 1\n   - 2\n   - 3\n");
  // No anchor of that indentation: the line stays as rendered.
  EXPECT_EQ(keep_layout(YAML, "a: 1\n", "a: 1\n\n", "a: 1\n\nb:\n      c: 1\n"), std::nullopt);
}

TEST(LayoutKeeping, DeletionTakesCommentLinesBetween) {
  EXPECT_EQ(keep_layout(YAML, "a: 1\nb:\n  # about\n  c: 1\nd: 4\n", "a: 1\nb:\n  c: 1\nd: 4\n", "a: 1\nd: 4\n"),
            "a: 1\nd: 4\n");
}

TEST(LayoutKeeping, AppendAfterTargetWithoutEnding) {
  EXPECT_EQ(keep_layout(YAML, "a: 1", "a: 1\rx", "a: 1\rb: 2\r"), std::nullopt);
  // The break put after the unterminated line is taken from the merged rendering.
  EXPECT_EQ(keep_layout(YAML, "# c\na: 1", "a: 1\r", "a: 1\rb: 2\r"), "# c\na: 1\rb: 2\r");
}

TEST(LayoutKeeping, Uncertain) {
  EXPECT_EQ(keep_layout(YAML, "a: 1\n", "", "a: 1\n"), std::nullopt);
  EXPECT_EQ(keep_layout(YAML, "a: 1\n", "z: 9\n", "y: 8\n"), std::nullopt);
}

TEST(LayoutKeeping, Comments) {
  EXPECT_EQ(comment_start(YAML, "a: \"x # y\""), std::nullopt);
  EXPECT_EQ(comment_start(YAML, "a: 'it'' # s'"), std::nullopt);
  EXPECT_EQ(comment_start(YAML, "a: a#b"), std::nullopt);
  EXPECT_EQ(comment_start(YAML, "a: b # c"), 5u);
  EXPECT_EQ(comment_start(YAML, "# c"), 0u);
  EXPECT_EQ(comment_start(data::DataFormat::Toml, "a = 1#x"), std::nullopt);
  EXPECT_EQ(comment_start(data::DataFormat::Toml, "a = 'x' # c"), 8u);
  EXPECT_EQ(comment_start(data::DataFormat::Json, "\"a\": \"//x\", # b"), std::nullopt);
  EXPECT_EQ(comment_start(data::DataFormat::Json, "\"a\": 1 // b"), 7u);
  EXPECT_EQ(comment_start(data::DataFormat::Ini, "a = 1 ; b"), std::nullopt);
  EXPECT_EQ(content_of(data::DataFormat::Ini, "  a = 1 ; b\n"), "a = 1 ; b");
  EXPECT_EQ(comment_of(YAML, "a: 1   # c\n"), "   # c");
  EXPECT_TRUE(is_item("  - a\n"));
  EXPECT_TRUE(is_item("  -\r\n"));
  EXPECT_FALSE(is_item("  -a\n"));
}

TEST(LayoutKeeping, OwnComments) {
  // The first line equals the reference, so it does not gain the comment that own has for it.
  EXPECT_EQ(with_own_comments(YAML, "a: 1\nb: 2\n", "a: 1\nb: 3\n", "a: 1 # one\nb: 2 # two\n"), "a: 1\nb: 2 # two\n");
  // The two own lines disagree, so b loses even the comment it came with.
  EXPECT_EQ(with_own_comments(YAML, "a: 1\nb: 2 # mine\n", "a: 1\n", "b: 2 # x\nb: 2 # y\n"), "a: 1\nb: 2\n");
}

}  // namespace
}  // namespace quorvel::comparison::data_merge::layout
