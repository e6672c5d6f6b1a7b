/*
 * Turns a CSV comparison into the runner's table result. run_csv builds the options with
 * csv_options, lets the CSV engine compare the two texts, and lists what it found in one sequence:
 * renamed columns, then either the differing rows or, when there are none, the added and removed
 * columns as records of their own. The added and removed column names are kept in the table in
 * both cases.
 */
#include "dispatch/runner/csv_execution.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "engines/csv/result_pages.hpp"
#include "dispatch/runner/csv_keys.hpp"
#include "core/text_numbers/tolerance.hpp"

namespace quorvel::comparison::runner {

namespace {

constexpr std::string_view RENAMED_COLUMN_KEY = "column {} \u2192 {}";
constexpr std::string_view COLUMN_KEY = "column {}";

// The header columns found in a list, in header order.
std::vector<std::string> in_header_order(const std::vector<std::string>& columns, const std::vector<std::string>& listed) {
  // Walking the header and not the list sets the order: header a, b, c with c, a listed gives a,
  // c. A listed name that the header lacks is dropped.
  std::vector<std::string> out;
  for (const std::string& column : columns)
    if (std::find(listed.begin(), listed.end(), column) != listed.end()) out.push_back(column);
  return out;
}

domain::CsvRowDifference column_record(std::uint64_t index, std::string key, domain::RowDifferenceType type,
                                       std::optional<value::Value> left, std::optional<value::Value> right) {
  domain::CsvRowDifference record;
  record.index = index;
  record.key = std::move(key);
  record.difference_type = type;
  record.left = std::move(left);
  record.right = std::move(right);
  return record;
}

}  // namespace

csv::CsvCompareOptions csv_options(const domain::TextCompareOptions& options, const std::filesystem::path& left_path) {
  csv::CsvCompareOptions csv;
  csv.key_columns = csv_key_columns(options, left_path);
  if (options.number_tolerance) {
    const auto tolerance = text_numbers::parse_tolerance(*options.number_tolerance);
    // The outer level says whether the setting could be read, the inner one whether it holds a
    // tolerance; unless both do, the default stays.
    if (tolerance && *tolerance) csv.number_tolerance = **tolerance;
  }
  csv.case_sensitive = !options.ignore_case;
  csv.trim_whitespace = options.trim_whitespace;
  return csv;
}

std::expected<ComparisonExecution, errors::AppError> run_csv(const RunRequest& request) {
  // The caller must supply text on both sides, as both are dereferenced here.
  auto result = csv::compare_complete_with(*request.left.text, *request.right.text,
                                           csv_options(request.settings.text_options, request.left_path));
  if (!result) return std::unexpected(std::move(result.error()));
  TableResult table;
  table.added_columns = in_header_order(result->columns, result->added_columns);
  table.removed_columns = in_header_order(result->columns, result->removed_columns);
  std::uint64_t index = 0;
  for (const auto& [left_name, right_name] : result->renamed_columns)
    table.differences.push_back(column_record(index++, fmt::format(fmt::runtime(RENAMED_COLUMN_KEY), left_name, right_name),
                                              domain::RowDifferenceType::Changed, value::Value(left_name), value::Value(right_name)));
  if (!result->differences.empty()) {
    // Row records keep the index the engine gave them, apart from the count used for renamed
    // columns.
    for (auto& difference : result->differences) table.differences.push_back(std::move(difference));
  } else {
    // Counting starts anew and runs on through both loops: two added columns and one removed get
    // 0, 1 and 2, also after renamed columns.
    index = 0;
    for (const std::string& column : table.added_columns)
      table.differences.push_back(column_record(index++, fmt::format(fmt::runtime(COLUMN_KEY), column),
                                                domain::RowDifferenceType::Added,
                                                std::nullopt, value::Value(column)));
    for (const std::string& column : table.removed_columns)
      table.differences.push_back(column_record(index++, fmt::format(fmt::runtime(COLUMN_KEY), column),
                                                domain::RowDifferenceType::Removed,
                                                value::Value(column), std::nullopt));
  }
  ComparisonExecution execution;
  execution.warnings = std::move(result->warnings);
  execution.summary = result->summary;
  execution.differences = std::move(table);
  return execution;
}

}  // namespace quorvel::comparison::runner
