#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engines/spreadsheet/model.hpp"

namespace quorvel::comparison::document::spreadsheet {

// Whether two compared forms hold the same formula and note keys and values that are one
// number each, equal within the tolerance; always false without one.
bool cells_alike(std::string_view left, std::string_view right, std::optional<double> tolerance);

// The columns in which two rows' cells differ, ascending, each once.
std::vector<std::size_t> changed_columns(std::span<const Cell> left_cells, std::span<const Cell> right_cells,
                                         std::optional<double> tolerance);

namespace changed_note {

// The value, formula, comment and link parts of a cell's compared form; the comment part starts
// with U+0002 and the link part with U+0003 when present. All empty for no cell or no form.
std::array<std::string_view, 4> parts(const Cell* cell);

}  // namespace changed_note

// What changed in a column: 0 only the comment, 1 only the link, 2 anything else.
enum class ChangeClass : std::uint8_t { Comment = 0, Link = 1, Other = 2 };

ChangeClass change_class(const Cell* left, const Cell* right);

}  // namespace quorvel::comparison::document::spreadsheet
