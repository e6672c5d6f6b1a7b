#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::comparison::csv {

// The settings of one CSV or TSV comparison. A value-initialized record holds the defaults.
struct CsvCompareOptions {
  // Empty: each side's delimiter is declared or sniffed; otherwise one ASCII character for both.
  std::string delimiter;
  // Empty also means the double quote; otherwise one ASCII character.
  std::string quote = "\"";
  std::vector<std::string> key_columns;
  std::vector<std::string> ignored_columns;
  std::optional<std::string> sort_column;
  // 0.0: numbers must be equal.
  double number_tolerance = 0.0;
  std::size_t page_start = 0;
  // 0 counts as 1 and anything above 2,000 as 2,000.
  std::size_t page_size = 500;
  bool has_header_row = true;
  bool case_sensitive = true;
  bool trim_whitespace = false;
  bool sort_descending = false;
  bool changed_rows_only = false;

  friend bool operator==(const CsvCompareOptions&, const CsvCompareOptions&) = default;
};

}  // namespace quorvel::comparison::csv
