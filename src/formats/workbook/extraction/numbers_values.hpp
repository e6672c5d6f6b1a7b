#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/workbook/iwa/tables.hpp"
#include "base/errors/app_error.hpp"

// A Numbers document as sheet text: one sheet per table, named after the Numbers sheet holding it.
namespace quorvel::comparison::document {

inline constexpr std::uint64_t NUMBERS_FILE_LIMIT = 524'288'000;

// The sheet text of the whole file.
std::expected<std::string, errors::AppError> extract_numbers_values(const std::filesystem::path& path);

// The sheet text of one extraction answer, named by the layout when it fits.
std::expected<std::string, errors::AppError> numbers_answer_text(const NumbersAnswer& answer,
                                                                 const std::optional<NumbersLayout>& layout);

// The names the "# " lines of a document's text give, in order.
std::vector<std::string> numbers_table_names(std::string_view text);

// One name per table: by the layout when its counts add up to the tables, else by the headings;
// repeated names numbered.
std::vector<std::string> normalize_numbers_result_with_sheets(const std::vector<std::string>& headings,
                                                              const std::optional<NumbersLayout>& layout,
                                                              std::size_t tables);

// The text written for one cell: dates without their zone, long decimal expansions as other
// workbooks write the number.
std::string numbers_cell_text(std::string_view text);

// The double a plain decimal text with a point or an exponent spells; none otherwise.
std::optional<double> number_like_text(std::string_view text);

}  // namespace quorvel::comparison::document
