#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formats/csv/csv_compare_options.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::csv {

// A "sep=X" first line (after a byte-order mark): the declared delimiter and the text after that
// line's line feed.
std::optional<std::pair<char, std::string_view>> separator_hint(std::string_view text);

// The declared delimiter, else the candidate (comma, TAB, semicolon, vertical bar) whose first
// records agree best in width; none for one-column text.
std::optional<char> sniff_delimiter(std::string_view text);

// A delimiter or quote option as its byte: empty gives the default; otherwise one ASCII
// character, else the invalid-CSV error that names the option.
std::expected<char, errors::AppError> csv_control_byte(std::string_view value, char default_byte,
                                                       std::string_view option_name);

// Both texts to read (without their declaration lines) and each side's delimiter.
struct DelimitedTexts {
  std::string_view left;
  std::string_view right;
  char left_delimiter = ',';
  char right_delimiter = ',';
};

// The delimiter option for both sides, else each side's declared or sniffed one, borrowed from
// the other side when a side yields none, and comma as the last resort.
std::expected<DelimitedTexts, errors::AppError> chosen_delimiters(std::string_view left, std::string_view right,
                                                                  const CsvCompareOptions& options);

}  // namespace quorvel::comparison::csv
