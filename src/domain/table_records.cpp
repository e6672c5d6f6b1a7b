/*
 * Writes changed table rows and their cells as object values, and turns the row form kept by the
 * table engines into the listed form.
 */
#include "domain/table_records.hpp"

#include "domain/member_writing.hpp"

namespace quorvel::domain {

using member_writing::or_null;
using value::Value;

Value to_value(const CsvCellDifference& cell) {
  value::Object o(3);
  o.push("column", Value(cell.column));
  o.push("leftValue", or_null(cell.left_value));
  o.push("rightValue", or_null(cell.right_value));
  return Value(std::move(o));
}

Value to_value(const CsvRowDifference& row) {
  // The cells are built first and then moved in as the last key; a row without changed cells gets
  // an empty array.
  value::Array cells;
  cells.reserve(row.changed_cells.size());
  for (const auto& cell : row.changed_cells) cells.push_back(to_value(cell));
  value::Object o(6);
  o.push("index", Value(row.index));
  o.push("key", Value(row.key));
  o.push("differenceType", Value(row.difference_type));
  o.push("left", or_null(row.left));
  o.push("right", or_null(row.right));
  o.push("changedCells", Value(std::move(cells)));
  return Value(std::move(o));
}

CsvRowDifference to_row_difference(CsvChangedRow row) {
  // The fields are set by position in the order of CsvRowDifference, where changed_cells comes
  // last, not in the order of CsvChangedRow.
  return CsvRowDifference{row.position, std::move(row.key), std::move(row.difference_type), std::move(row.left),
                          std::move(row.right), std::move(row.changed_cells)};
}

}  // namespace quorvel::domain
