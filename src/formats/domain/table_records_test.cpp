/*
 * Checks how table row and cell differences are written as JSON and how a kept row becomes a
 * listed one. Most of the cases leave one side unset, since a missing side has to appear as null
 * under its key and not vanish.
 */
#include "formats/domain/table_records.hpp"

#include <gtest/gtest.h>

#include "formats/domain/key_listing_test_support.hpp"

namespace quorvel::domain {
namespace {

using testing::keys_of;
using value::Value;

TEST(TableRecordWriting, AddedRowWritesNullLeftAndEmptyCells) {
  // An added row has no left side and no cell list; the output must show null for the first and an
  // empty array for the second.
  CsvRowDifference row{7, "id=7", RowDifferenceType::Added, std::nullopt, Value(value::Array{Value("7"), Value("Ann")}), {}};
  Value v = to_value(row);
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"index", "key", "differenceType", "left", "right", "changedCells"}));
  EXPECT_TRUE(v.get("left")->is_null());
  EXPECT_EQ(*v.get("changedCells"), Value::array());
  EXPECT_EQ(*v.get("index"), Value(7));
}

TEST(TableRecordWriting, CellOnlyOnTheRightWritesNullLeftValue) {
  Value v = to_value(CsvCellDifference{"email", std::nullopt, "a@example.org"});
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"column", "leftValue", "rightValue"}));
  EXPECT_TRUE(v.get("leftValue")->is_null());
  EXPECT_EQ(v.get("rightValue")->as_string(), "a@example.org");
}

TEST(TableRecordWriting, ChangedRowListsItsCells) {
  // The sides are plain strings here because to_value passes them on as they are, whatever their
  // shape.
  CsvRowDifference row{2, "2", RowDifferenceType::Changed, Value("l"), Value("r"),
                       {CsvCellDifference{"a", "1", "2"}, CsvCellDifference{"b", "x", std::nullopt}}};
  Value v = to_value(row);
  ASSERT_EQ(v.get("changedCells")->as_array().size(), 2u);
  // The second cell has no right value, so the null must also survive inside the nested list.
  EXPECT_TRUE(v.get("changedCells")->at(1)->get("rightValue")->is_null());
}

TEST(TableRecordWriting, KeptRowBecomesARowDifferenceAtItsPosition) {
  // Position 12 and index 0 differ on purpose: the listed row must get 12, which shows that the
  // kept index is not the one used.
  CsvChangedRow kept{12, "k", RowDifferenceType::Changed, {CsvCellDifference{"a", "1", "2"}}, Value("l"), std::nullopt,
                     std::nullopt, 0};
  CsvRowDifference row = to_row_difference(kept);
  EXPECT_EQ(row, (CsvRowDifference{12, "k", RowDifferenceType::Changed, Value("l"), std::nullopt,
                                   {CsvCellDifference{"a", "1", "2"}}}));
}

}  // namespace
}  // namespace quorvel::domain
