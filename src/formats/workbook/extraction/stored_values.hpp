#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

// A delimited file's displayed values brought to the forms a workbook stores, where the same
// column of the compared sheet stores that form.
namespace quorvel::comparison::document::workbook_text {

struct StoredValues {
  std::string text;
  std::uint64_t rewritten = 0;  // values rewritten to a number or date
};

StoredValues as_stored_values(std::string_view delimited_text, std::string_view sheet_text, char delimiter);

namespace cell_values {

// "d/m/yy"-like: two numbers of 1-2 digits and a year of 2 or 4, cut at "/" (else "-").
std::optional<std::tuple<std::uint32_t, std::uint32_t, std::string_view>> date_numbers(std::string_view text);
// A 4-digit year from 1000, or a 2-digit one (30-99 the 1900s, 00-29 the 2000s).
std::optional<std::uint32_t> full_year(std::string_view text);
// The ISO form of a date written as text, or none.
std::optional<std::string> date(std::string_view value, bool day_first);

}  // namespace cell_values

}  // namespace quorvel::comparison::document::workbook_text
