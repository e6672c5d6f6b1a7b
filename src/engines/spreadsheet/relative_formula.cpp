/*
 * Rewrites the cell references of a formula as offsets from the cell that holds it, so that copies
 * of one formula in different cells give the same text. Text between references is copied
 * unchanged.
 */
#include "engines/spreadsheet/relative_formula.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "formats/workbook/formula_references.hpp"

namespace quorvel::comparison::document::spreadsheet {

namespace {

void write_offset(std::string& out, char axis, std::int64_t offset) { fmt::format_to(std::back_inserter(out), "{}[{}]", axis, offset); }

}  // namespace

std::string relative_formula_in(std::string_view formula, std::size_t row, std::size_t column,
                                const FormulaColumnMap* column_map) {
  std::string out;
  out.reserve(formula.size() + 8);
  std::size_t copied = 0;
  while (const auto ref = workbook::next_reference(formula, copied, workbook::COMPARED_FORMULA_REFERENCES)) {
    out.append(formula.substr(copied, ref->begin - copied));
    if (ref->row_fixed)
      fmt::format_to(std::back_inserter(out), "R{}", ref->row);
    else
      write_offset(out, 'R', static_cast<std::int64_t>(ref->row) - static_cast<std::int64_t>(row));
    // References count columns from 1, the map and the cell's column from 0.
    const std::size_t k = ref->column - 1;
    std::optional<std::size_t> mapped = k;
    if (column_map) mapped = (*column_map)(k);
    if (!mapped)
      fmt::format_to(std::back_inserter(out), "C!{}", ref->column);
    else if (ref->column_fixed)
      fmt::format_to(std::back_inserter(out), "C{}", *mapped + 1);
    else
      write_offset(out, 'C', static_cast<std::int64_t>(*mapped) - static_cast<std::int64_t>(column));
    copied = ref->end;
  }
  out.append(formula.substr(copied));
  return out;
}

}  // namespace quorvel::comparison::document::spreadsheet
