/*
 * Rewrites a formula for another cell by copying its text and replacing the references that
 * next_reference finds.
 */
#include "formats/workbook/shared_formula.hpp"

#include "formats/workbook/formula_references.hpp"
#include "formats/workbook/sheet_text/sheet_text.hpp"

namespace quorvel::comparison::workbook {

std::string offset_formula(std::string_view formula, std::int64_t rows, std::int64_t columns) {
  std::string out;
  out.reserve(formula.size() + 8);
  std::size_t copied = 0;
  // copied marks both the end of the text already written and where the next search starts.
  while (const auto reference = next_reference(formula, copied, SHARED_FORMULA_REFERENCES)) {
    out.append(formula.substr(copied, reference->begin - copied));
    // Columns become zero-based here while rows stay one-based. Moved by 2 rows and 1 column, A1
    // becomes B3 and $A1 becomes $A3; A1 moved up one row would be row 0 and becomes #REF!.
    const std::int64_t from_column = std::int64_t{reference->column} - 1;
    const std::int64_t column = reference->column_fixed ? from_column : from_column + columns;
    const std::int64_t row = reference->row_fixed ? std::int64_t{reference->row} : std::int64_t{reference->row} + rows;
    if (column < 0 || column >= MOST_SHEET_COLUMNS || row < 1 || row > MOST_SHEET_ROWS) {
      out += "#REF!";
    } else {
      if (reference->column_fixed) out += '$';
      document::sheet_text::push_column_name(out, static_cast<std::uint64_t>(column));
      if (reference->row_fixed) out += '$';
      out += std::to_string(row);
    }
    copied = reference->end;
  }
  out.append(formula.substr(copied));
  return out;
}

}  // namespace quorvel::comparison::workbook
