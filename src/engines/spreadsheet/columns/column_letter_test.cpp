/*
 * Checks letter-to-column conversion through one table: both sides of the upper limit, trimming,
 * and rejected input such as lower case, digits, a non-ASCII letter, empty text and four letters.
 */
#include "engines/spreadsheet/columns/column_letter.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::document::spreadsheet {
namespace {

TEST(ColumnLetter, NamesZeroBasedColumnsBelowTheSheetWidth) {
  const std::vector<std::pair<std::string_view, std::optional<std::size_t>>> cases{
      {"A", 0}, {"Z", 25}, {"AA", 26}, {" B\t", 1}, {"XFD", 16'383}, {"XFE", std::nullopt}, {"ZZZ", std::nullopt},
      {"a", std::nullopt}, {"", std::nullopt}, {"AAAA", std::nullopt}, {"A1", std::nullopt}, {"É", std::nullopt}};
  for (const auto& [text, column] : cases) EXPECT_EQ(column_letter(text), column) << text;
}

}  // namespace
}  // namespace quorvel::comparison::document::spreadsheet
