#pragma once

#include <cstddef>
#include <expected>
#include <string_view>
#include <vector>

#include "formats/csv/csv_compare_options.hpp"
#include "engines/csv/compared_tables.hpp"
#include "formats/domain/table_records.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::csv {

// Most rows of one page.
inline constexpr std::size_t MAX_PAGE_SIZE = 2000;

// Every differing row pair in one page, changed rows numbered from 0: the command line's entry.
std::expected<domain::CsvComparisonResult, errors::AppError> compare_complete_with(std::string_view left,
                                                                                  std::string_view right,
                                                                                  const CsvCompareOptions& options);

// Compares two texts and gives one page of row pairs (or all listed pairs when not paged), with
// the columns, warnings, counts and every listed changed row.
std::expected<domain::CsvComparisonResult, errors::AppError> compare_window(std::string_view left, std::string_view right,
                                                                           const CsvCompareOptions& options, bool paged);

// The row pair positions in listing order: by the sort column's values, else in pair order.
std::vector<std::size_t> sorted_order(const ComparedTables& tables, const CsvCompareOptions& options);

}  // namespace quorvel::comparison::csv
