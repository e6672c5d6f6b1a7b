/*
 * Checks the whitespace rule of normalized_sql, the two unions, the object and settings
 * comparisons, and the limits of Output. The comparison tests build small schemas by hand and read
 * the results from the differences in Output, so no database is opened.
 */
#include "engines/sqlite/objects.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::sqlite {
namespace {

TEST(SqliteObjects, NormalizedSqlKeepsQuotedTextAndCutsOtherWhitespace) {
  // Each pair is an input and its expected text. In the row with hex escapes, a no-break space and
  // an ideographic space together become one plain space; the literal is split before b because
  // the escape would otherwise take b as another hex digit. The last row shows that letter case
  // stays.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\n ", ""},
      {"  CREATE   INDEX\n\ti ON t(a)  ", "CREATE INDEX i ON t(a)"},
      {"SELECT 'a  b'", "SELECT 'a  b'"},
      {"SELECT \"x  y\" ,  [a  b],`c  d`", "SELECT \"x  y\" , [a  b],`c  d`"},
      {"SELECT 'it''s  x'  FROM t", "SELECT 'it''s  x' FROM t"},
      {"a\xC2\xA0\xE3\x80\x80" "b", "a b"},
      {"Select  A", "Select A"},
  };
  for (const auto& [sql, normalized] : cases) EXPECT_EQ(normalized_sql(sql), normalized) << sql;
}

TEST(SqliteObjects, UnionsAreSortedAndUnique) {
  EXPECT_EQ(union_of({"b", "a"}, {"c", "a"}), (std::vector<std::string>{"a", "b", "c"}));
  // x is in both maps with different values, which shows that the union looks at keys alone.
  const std::map<std::string, int> a{{"x", 1}, {"b", 2}};
  const std::map<std::string, int> b{{"a", 1}, {"x", 2}};
  EXPECT_EQ(union_keys(a, b), (std::vector<std::string>{"a", "b", "x"}));
}

TEST(SqliteObjects, ObjectsPairByKeyAndAreNamedByTheRightSide) {
  // Idx and idx share the key idx, so they pair up, but normalizing keeps letter case and their
  // texts still differ.
  const std::map<std::string, SchemaObject> left{{"idx", {"Idx", "t", "CREATE INDEX Idx ON t(a)"}},
                                                 {"gone", {"gone", "t", "CREATE INDEX gone ON t(b)"}},
                                                 {"same", {"same", "t", "CREATE INDEX same ON t(c)"}}};
  const std::map<std::string, SchemaObject> right{{"idx", {"idx", "t", "CREATE INDEX idx ON t(a)"}},
                                                  {"a b", {"a b", "t", "CREATE INDEX \"a b\" ON t(d)"}},
                                                  {"same", {"same", "t", "CREATE  INDEX same\nON t(c)"}}};
  Output output;
  DatabaseTable entry;
  // missing is in neither map and same differs only in whitespace, so five keys give three
  // differences.
  compare_objects(entry, output, "index", "Index", {"a b", "gone", "idx", "missing", "same"}, left, right);
  ASSERT_EQ(output.differences.size(), 3u);
  // A name with a space is bracketed and quoted in the path, while the description has it bare.
  EXPECT_EQ(output.differences[0].path, "$.indexes[\"a b\"]");
  EXPECT_EQ(output.differences[0].description, "Index a b added");
  EXPECT_EQ(output.differences[1].description, "Index gone removed");
  EXPECT_FALSE(output.differences[1].right_value.has_value());
  EXPECT_EQ(output.differences[2].path, "$.indexes.idx");
  EXPECT_EQ(output.differences[2].description, "Index idx changed");
  EXPECT_EQ(entry.status, DatabaseTable::Status::Changed);
  EXPECT_EQ(entry.difference_ids, (std::vector<std::uint64_t>{0, 1, 2}));
}

TEST(SqliteObjects, SettingsDifferInOrder) {
  Schema left;
  Schema right;
  // Left keeps its default encoding, and user_version is equal on both sides, so only the first
  // and last settings are reported.
  right.encoding = "UTF-16le";
  left.application_id = 1;
  Output output;
  DatabaseTable entry;
  compare_settings(entry, output, left, right);
  ASSERT_EQ(output.differences.size(), 2u);
  EXPECT_EQ(output.differences[0].path, "$.settings.encoding");
  EXPECT_EQ(output.differences[0].display_path, "PRAGMA encoding");
  EXPECT_EQ(output.differences[0].description, "Database setting encoding changed UTF-8 → UTF-16le");
  EXPECT_EQ(output.differences[1].description, "Database setting application_id changed 1 → 0");
}

TEST(SqliteOutput, ListsWithinTheLimitsAndCountsEverything) {
  Output output(Limits{10, 3, 1000});
  output.warning("$", "w");
  EXPECT_TRUE(output.schema("$.a", "a", ChangeKind::Added, std::nullopt, "x", "d").listed);
  // Past the cost budget: truncated, and a smaller difference after it is not listed either.
  EXPECT_FALSE(output.schema("$.b", "b", ChangeKind::Changed, std::string(1000, 'x'), std::nullopt, "d").listed);
  EXPECT_FALSE(output.schema("$.c", "c", ChangeKind::Removed, "x", std::nullopt, "d").listed);
  output.warning("$", "always listed");
  // One schema difference and both warnings: the second warning is listed although the output was
  // already truncated.
  EXPECT_EQ(output.differences.size(), 3u);
  EXPECT_TRUE(output.truncated);
  // found counts the three schema differences, listed or not, and leaves out the two warnings.
  EXPECT_EQ(output.found, 3u);
  EXPECT_EQ(output.summary.added, 1u);
  EXPECT_EQ(output.summary.changed, 1u);
  EXPECT_EQ(output.summary.removed, 1u);
  EXPECT_EQ(output.summary.warnings, 2u);
  EXPECT_EQ(output.summary.unverified_warnings, 2u);
}

}  // namespace
}  // namespace quorvel::comparison::sqlite
