#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::comparison::document::spreadsheet {

// Maps the column (from 0) a reference names to the column it stands for after realignment.
using FormulaColumnMap = std::function<std::optional<std::size_t>(std::size_t)>;

// The formula with every A1-style reference rewritten relative to the cell at `row` (from 1) and
// `column` (from 0), so that copied formulas read alike: "R[-2]C[-1]", "R1C1", and with a column
// map "C!{}" for a column it drops. Quoted text and references behind a sheet name stay.
std::string relative_formula_in(std::string_view formula, std::size_t row, std::size_t column,
                                const FormulaColumnMap* column_map = nullptr);

}  // namespace quorvel::comparison::document::spreadsheet
