/*
 * Checks how rows are paired by key and how the keys are then shown. Small tables are parsed from
 * text, paired, and compared with lists of key text, left row and right row, where row indices
 * count from zero. The later tests build pairs by hand to check the key texts without the pairing.
 */
#include "engines/csv/row_pairs.hpp"

#include <gtest/gtest.h>

#include "engines/csv/pairs_test_support.hpp"

namespace quorvel::comparison::csv {
namespace {

using test::Listed;
using test::listed;
using test::table_of;

using warnings::Source;

CsvCompareOptions keyed(std::vector<std::string> keys) {
  CsvCompareOptions options;
  options.key_columns = std::move(keys);
  return options;
}

// The keyed pairs of two tables, listed with their key texts.
std::vector<Listed> keyed_listed(const Table& left, const Table& right, const CsvCompareOptions& options,
                                 SideWarnings& warnings) {
  return listed(keyed_pairs(left, right, options, warnings), KeyShown{&left, &right, options.key_columns});
}

// Keys found on both sides (1 and 3) anchor the order. Between them the right's own key 4 comes
// before the left's own key 2, and in the second case the right's 9 comes before the shared 1.
TEST(KeyedPairs, MergesTheKeyOrdersOfBothSides) {
  const Table left = table_of("id\n1\n2\n3\n");
  const Table right = table_of("id\n1\n4\n3\n5\n");
  SideWarnings warnings;
  EXPECT_EQ(keyed_listed(left, right, keyed({"id"}), warnings),
            (std::vector<Listed>{{"1", 0, 0}, {"4", {}, 1}, {"2", 1, {}}, {"3", 2, 2}, {"5", {}, 3}}));
  const Table first = table_of("id\n9\n1\n");
  EXPECT_EQ(keyed_listed(table_of("id\n1\n"), first, keyed({"id"}), warnings),
            (std::vector<Listed>{{"9", {}, 0}, {"1", 0, 1}}));
  EXPECT_TRUE(warnings.empty());
}

// Rows of one key pair up in table order, so the one right row meets the first left row and two
// are left over. Three equal keys still raise a single warning.
TEST(KeyedPairs, DuplicateKeysPairInTableOrderAndWarnOnce) {
  const Table left = table_of("id,v\n7,a\n7,b\n7,c\n");
  const Table right = table_of("id,v\n7,a\n");
  SideWarnings warnings;
  EXPECT_EQ(keyed_listed(left, right, keyed({"id"}), warnings),
            (std::vector<Listed>{{"7 #1", 0, 0}, {"7 #2", 1, {}}, {"7 #3", 2, {}}}));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].first, Source::Left);
  EXPECT_EQ(warnings[0].second.message, "Left CSV contains duplicate key 7");
  EXPECT_EQ(warnings[0].second.key, "duplicate key 7");
  SideWarnings empty;
  // The pair's text shows an empty key as nothing before the number, while the warning spells it
  // out as (empty).
  EXPECT_EQ(keyed_listed(table_of("id,v\n,a\n,b\n"), table_of("id,v\n"), keyed({"id"}), empty),
            (std::vector<Listed>{{" #1", 0, {}}, {" #2", 1, {}}}));
  EXPECT_EQ(empty[0].second.message, "Left CSV contains duplicate key (empty)");
}

TEST(KeyedPairs, KeyValuesFollowCaseAndTrimming) {
  const Table left = table_of("id\nA1\n 7\n");
  const Table right = table_of("id\na1\n7\n");
  SideWarnings warnings;
  CsvCompareOptions options = keyed({"id"});
  // By default A1 and a1 differ, as do " 7" and "7", so two rows against two give four pairs with
  // one side each.
  EXPECT_EQ(keyed_pairs(left, right, options, warnings).size(), 4u);
  options.case_sensitive = false;
  options.trim_whitespace = true;
  // Folding and trimming decide the match alone; the text shown is still the raw left cell, with
  // its capital and its space.
  EXPECT_EQ(keyed_listed(left, right, options, warnings), (std::vector<Listed>{{"A1", 0, 0}, {" 7", 1, 1}}));
}

TEST(RowDisplayKey, JoinsRawKeyValues) {
  const Table table = table_of("id,region\n7,north\n8\n");
  EXPECT_EQ(row_display_key(table.row(0), std::vector<std::string>{"id", "region"}), "7 \u00B7 north");
  // The second row has no region cell, and the separator remains after its one value.
  EXPECT_EQ(row_display_key(table.row(1), std::vector<std::string>{"id", "region"}), "8 \u00B7 ");
}

TEST(HasKeyColumns, WarnsForEveryMissingColumn) {
  SideWarnings warnings;
  const std::vector<std::string> columns{"a"};
  // The column a is found between the two missing ones, so the search must go on past the first
  // miss to give both warnings.
  EXPECT_FALSE(has_key_columns(columns, Source::Right, std::vector<std::string>{"id", "a", "b"}, warnings));
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].second.message, "Key column id is missing on the right; its rows cannot be matched by key");
  EXPECT_EQ(warnings[1].second.key, "missing key column b");
  EXPECT_TRUE(has_key_columns(columns, Source::Left, {}, warnings));
}

TEST(RowKey, Texts) {
  // The third pair has the default key, which shows as empty text. The last has a left row alone,
  // so its number comes from there: index 2 gives 3. An empty KeyShown is enough, as these kinds
  // of key read no table.
  const std::vector<RowPair> pairs{{RowKey::line(), 6, 6}, {RowKey::lines(), 1, 4}, {}, {RowKey::line(), 2, {}}};
  EXPECT_EQ(key_text(pairs, 0, {}), "7");
  EXPECT_EQ(key_text(pairs, 1, {}), "2 \u2192 5");
  EXPECT_EQ(key_text(pairs, 2, {}), "");
  EXPECT_EQ(key_text(pairs, 3, {}), "3");
}

TEST(RowKey, KeyedPairsShowTheirKeysFirstRow) {
  const Table left = table_of("id,v\n7,a\n");
  const Table right = table_of("id,v\n8,a\n7,b\n7,c\n");
  const std::vector<std::string> key_columns{"id"};
  const KeyShown shown{&left, &right, key_columns};
  const std::vector<RowPair> pairs{
      {RowKey::key(0, 1), std::nullopt, 0}, {RowKey::key(0, 2), 0, 1}, {RowKey::key(1, 2), std::nullopt, 2}};
  EXPECT_EQ(key_text(pairs, 0, shown), "8");
  EXPECT_EQ(key_text(pairs, 1, shown), "7 #1");
  // This pair has a right row alone, so its text is found by going one pair back, to the first
  // pair of key 7 and its left row.
  EXPECT_EQ(key_text(pairs, 2, shown), "7 #2");
}

}  // namespace
}  // namespace quorvel::comparison::csv
