#include "engines/data_merge/layout/layout.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::data_merge::layout {
namespace {

constexpr auto LK_JSON = data::DataFormat::Json;
constexpr auto LK_YAML = data::DataFormat::Yaml;
constexpr auto LK_TOML = data::DataFormat::Toml;
constexpr auto LK_INI = data::DataFormat::Ini;

TEST(LayoutKeeping, TargetTheWriterReproducesGivesTheMergedRendering) {
  EXPECT_EQ(keep_layout(LK_JSON, "{\"a\": 1}\n", "{\"a\": 1}\n", "{\"a\": 2}\n"), "{\"a\": 2}\n");
  EXPECT_EQ(keep_layout(LK_JSON, "", "", "{}\n"), "{}\n");
}

TEST(LayoutKeeping, UnchangedMergedRenderingGivesTheTargetBack) {
  const std::string target = "# top\r\nx:\r\n\n\t  y: 1   # why\r\nz: 2";
  EXPECT_EQ(keep_layout(LK_YAML, target, "x:\n  y: 1\nz: 2\n", "x:\n  y: 1\nz: 2\n"), target);
}

TEST(LayoutKeeping, ChangedLineKeepsTabCommentAndEnding) {
  const std::string target = "{\r\n\t\"a\": 1, // note\r\n\t\"b\": 2\r\n}\r\n";
  const std::string rendered = "{\n  \"a\": 1,\n  \"b\": 2\n}\n";
  EXPECT_EQ(keep_layout(LK_JSON, target, rendered, "{\n  \"a\": 10,\n  \"b\": 2\n}\n"),
            "{\r\n\t\"a\": 10, // note\r\n\t\"b\": 2\r\n}\r\n");
  // A merged line with a comment of its own keeps it alone.
  EXPECT_EQ(keep_layout(LK_JSON, target, rendered, "{\n  \"a\": 10, // mine\n  \"b\": 2\n}\n"),
            "{\r\n\t\"a\": 10, // mine\r\n\t\"b\": 2\r\n}\r\n");
}

TEST(LayoutKeeping, DeeperAndShallowerLines) {
  EXPECT_EQ(keep_layout(LK_YAML, "x:\n      y: 1\n", "x:\n  y: 1\n", "x:\n    y: 1\n"), "x:\n        y: 1\n");
  EXPECT_EQ(keep_layout(LK_YAML, "x:\n y: 1\n", "x:\n    y: 1\n", "x:\n  y: 1\n"), "x:\ny: 1\n");
}

TEST(LayoutKeeping, InsertedLinesTakeTheNearestAnchor) {
  // The target indents the writer's two spaces as a tab, and its items by three spaces.
  const std::string target = "a:\n\tb: 1\n\tc: 2\nl:\n   - 1\n";
  const std::string rendered = "a:\n  b: 1\n  c: 2\nl:\n  - 1\n";
  EXPECT_EQ(keep_layout(LK_YAML, target, rendered, "a:\n  b: 1\n  n: 0\n  c: 2\nl:\n  - 1\n  - 2\n"),
            "a:\n\tb: 1\n\tn: 0\n\tc: 2\nl:\n   - 1\n   - 2\n");
  // Without an anchor of the same space count, a line stays as rendered.
  EXPECT_EQ(keep_layout(LK_YAML, target, rendered, "a:\n  b: 1\n  c: 2\n      deep: 1\nl:\n  - 1\n"),
            "a:\n\tb: 1\n\tc: 2\n      deep: 1\nl:\n   - 1\n");
}

TEST(LayoutKeeping, AnchorChoice) {
  Anchors anchors;
  anchors.add(1, "  a: 1\n", "\t");
  anchors.add(5, "  b: 1\n", "    ");
  anchors.add(7, "  - x\n", " ");
  const std::string_view line[] = {"  n: 0\n"};
  EXPECT_EQ(anchors.indent(line, 0), "\tn: 0\n");
  EXPECT_EQ(anchors.indent(line, 2), "\tn: 0\n");
  EXPECT_EQ(anchors.indent(line, 3), "\tn: 0\n");  // a tie goes to the earlier anchor
  EXPECT_EQ(anchors.indent(line, 4), "    n: 0\n");
  EXPECT_EQ(anchors.indent(line, 9), "    n: 0\n");
  const std::string_view item[] = {"  - y\r\n"};
  EXPECT_EQ(anchors.indent(item, 2), " - y\r\n");
  const std::string_view other_item[] = {"    - y\n"};
  EXPECT_EQ(anchors.indent(other_item, 2), "    - y\n");
  // An item without an item anchor of its count takes one of its count alone.
  Anchors plain;
  plain.add(0, "  a: 1\n", "\t");
  EXPECT_EQ(plain.indent(item, 3), "\t- y\r\n");
}

TEST(LayoutKeeping, DeletionTakesCommentLinesBetween) {
  const std::string target = "{\n  \"a\": 1,\n  \"b\": 2,\n  // about c\n  \"c\": 3\n}\n";
  const std::string rendered = "{\n\"a\": 1,\n\"b\": 2,\n\"c\": 3\n}\n";
  EXPECT_EQ(keep_layout(LK_JSON, target, rendered, "{\n\"a\": 1\n}\n"), "{\n  \"a\": 1\n}\n");
}

TEST(LayoutKeeping, AppendingAfterATargetWithoutAnEnding) {
  EXPECT_EQ(keep_layout(LK_TOML, "  a = 1", "a = 1\r", "a = 1\rb = 2\r"), "  a = 1\r  b = 2\r");
  EXPECT_EQ(keep_layout(LK_TOML, "  a = 1", "a = 1\r\n", "a = 1\r\nb = 2\r\n"), "  a = 1\r\n  b = 2\r\n");
  EXPECT_EQ(keep_layout(LK_TOML, "  a = 1", "a = 1", "a = 1\nb = 2"), "  a = 1\n  b = 2");
}

TEST(LayoutKeeping, UncertainCorrespondenceGivesNone) {
  // A change right after a rendered line that stands for nothing.
  EXPECT_EQ(keep_layout(LK_YAML, "a: 1\n", "\nb: 1\n", "\nb: 2\n"), std::nullopt);
  EXPECT_EQ(keep_layout(LK_YAML, "a: 1\n", "b: 1\n", "b: 1\nc: 1\n"), std::nullopt);
  // An empty target rendering that differs from the target.
  EXPECT_EQ(keep_layout(LK_YAML, "a: 1\n", "", "a: 1\n"), std::nullopt);
  // A replaced line that stands for nothing.
  EXPECT_EQ(keep_layout(LK_YAML, "a: 1\n", "a: 1\nb: 1\n", "a: 1\nb: 2\n"), std::nullopt);
}

TEST(LayoutKeeping, CommentStarts) {
  EXPECT_EQ(comment_start(LK_YAML, "a: \"x # y\""), std::nullopt);
  EXPECT_EQ(comment_start(LK_YAML, "a: 'it'' # no'"), std::nullopt);
  EXPECT_EQ(comment_start(LK_YAML, "a#b"), std::nullopt);
  EXPECT_EQ(comment_start(LK_YAML, "a: b # c"), 5u);
  EXPECT_EQ(comment_start(LK_YAML, "# whole"), 0u);
  EXPECT_EQ(comment_start(LK_YAML, "a: it's # c"), 8u);  // a quote inside a word opens nothing
  EXPECT_EQ(comment_start(LK_YAML, "- 'a' # c"), 6u);
  EXPECT_EQ(comment_start(LK_YAML, "a: x\u3000# c"), 7u);  // Unicode white space before it
  EXPECT_EQ(comment_start(LK_TOML, "a = 1# x"), std::nullopt);
  EXPECT_EQ(comment_start(LK_TOML, "a = 1 # x"), 6u);
  EXPECT_EQ(comment_start(LK_TOML, "a = 'x\\' # y"), 9u);  // a literal string ends at its next quote
  EXPECT_EQ(comment_start(LK_TOML, "a = \"x\\\" # y\""), std::nullopt);
  EXPECT_EQ(comment_start(LK_JSON, "\"a\": \"#\" # no"), std::nullopt);
  EXPECT_EQ(comment_start(LK_JSON, "\"u\": \"http://x\""), std::nullopt);
  EXPECT_EQ(comment_start(LK_JSON, "\"u\": 1 // c"), 7u);
  EXPECT_EQ(comment_start(LK_JSON, "\"u\": 1 / 2"), std::nullopt);
  EXPECT_EQ(comment_start(LK_INI, "a = 1 ; c"), std::nullopt);
  EXPECT_EQ(comment_start(data::DataFormat::Plist, "<!-- c -->"), std::nullopt);
}

TEST(LayoutKeeping, LineParts) {
  EXPECT_EQ(content_of(LK_YAML, "  a: 1   # c\r\n"), "a: 1");
  EXPECT_EQ(comment_of(LK_YAML, "  a: 1   # c\r\n"), "   # c");
  EXPECT_EQ(comment_of(LK_YAML, "  a: 1\n"), "");
  EXPECT_EQ(content_of(LK_INI, " ; c \n"), "; c");
  EXPECT_EQ(ending("a\r\n"), "\r\n");
  EXPECT_EQ(ending("a\r"), "\r");
  EXPECT_EQ(ending("a"), "");
  EXPECT_EQ(leading_space(" \t a"), " \t ");
  EXPECT_EQ(space_count("  \t a"), 2u);
  EXPECT_TRUE(is_item("  - a\n"));
  EXPECT_TRUE(is_item("  -\r\n"));
  EXPECT_TRUE(is_item("-"));
  EXPECT_FALSE(is_item("  -a\n"));
  EXPECT_FALSE(is_item("  -- a\n"));
}

TEST(LayoutKeeping, OwnComments) {
  const std::string reference = "a: 1\nb: 2\n";
  // Lines equal to the reference stay; a new line takes the own text's comment for its content.
  EXPECT_EQ(with_own_comments(LK_YAML, "a: 1  \nb: 2\nc: 3\n", "a: 1  \nb: 2\n", "c: 3  # three\na: 1 # one\n"),
            "a: 1  \nb: 2\nc: 3  # three\n");
  // A replaced line loses its own comment for the own one, or for none.
  EXPECT_EQ(with_own_comments(LK_YAML, "a: 1\nb: 3 # mine\n", reference, "b: 3 # theirs\n"), "a: 1\nb: 3 # theirs\n");
  EXPECT_EQ(with_own_comments(LK_YAML, "a: 1\nb: 3 # mine\r\n", reference, "x: 1\n"), "a: 1\nb: 3\r\n");
  // Two different comments on the same content give none.
  EXPECT_EQ(with_own_comments(LK_YAML, "a: 1\nc: 3\n", reference, "c: 3 # x\nc: 3 # y\n"), "a: 1\nc: 3\n");
  EXPECT_EQ(with_own_comments(LK_YAML, "a: 1\nc: 3\n", reference, "c: 3 # x\nc: 3 # x\n"), "a: 1\nc: 3 # x\n");
  EXPECT_EQ(with_own_comments(LK_JSON, "{\n  \"c\": 3\n}\n", "{}\n", "{\n  \"c\": 3 // three\n}\n"),
            "{\n  \"c\": 3 // three\n}\n");
}

}  // namespace
}  // namespace quorvel::comparison::data_merge::layout
