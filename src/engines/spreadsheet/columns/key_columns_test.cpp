/*
 * Checks the splitting of key column text: trimming that includes Unicode spaces, dropped empty
 * pieces, kept repeats, an equals sign left untouched, and inputs that yield no columns at all.
 */
#include "engines/spreadsheet/columns/key_columns.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::document::spreadsheet {
namespace {

TEST(KeyColumnList, TrimmedPiecesBetweenCommas) {
  EXPECT_EQ(key_column_list(" id ,\tregion ,,"), (std::vector<std::string>{"id", "region"}));
  EXPECT_EQ(key_column_list("id,id"), (std::vector<std::string>{"id", "id"}));
  EXPECT_EQ(key_column_list("a=b"), (std::vector<std::string>{"a=b"}));
  EXPECT_EQ(key_column_list("\u00a0Name\u3000"), (std::vector<std::string>{"Name"}));
  EXPECT_TRUE(key_column_list("").empty());
  EXPECT_TRUE(key_column_list(" , ,,").empty());
}

}  // namespace
}  // namespace quorvel::comparison::document::spreadsheet
