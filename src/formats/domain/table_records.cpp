/*
 * Writes table row and cell differences as JSON values and turns the rows kept by the table
 * engines into the form that is listed. A kept row first goes through to_row_difference; to_value
 * then writes the result, spelling out its type and converting its changed cells one by one.
 */
#include "formats/domain/table_records.hpp"

#include "formats/domain/record_arrays.hpp"
#include "formats/domain/record_reading.hpp"

namespace quorvel::domain {

using value::Value;

std::string_view spelling(RowDifferenceType type) noexcept {
  switch (type) {
    case RowDifferenceType::Added: return "added";
    case RowDifferenceType::Removed: return "removed";
    case RowDifferenceType::Changed: return "changed";
    // Leaves the switch for the return below, which also gives a value outside the four
    // enumerators a spelling.
    case RowDifferenceType::Unchanged: break;
  }
  return "unchanged";
}

Value to_value(const CsvCellDifference& cell) {
  return RecordWriter()
      .put("column", Value(cell.column))
      .put_or_null("leftValue", cell.left_value)
      .put_or_null("rightValue", cell.right_value)
      .done();
}

Value to_value(const CsvRowDifference& row) {
  return RecordWriter()
      .put("index", Value(row.index))
      .put("key", Value(row.key))
      .put("differenceType", Value(std::string(spelling(row.difference_type))))
      .put_or_null("left", row.left)
      .put_or_null("right", row.right)
      .put("changedCells", array_of(row.changed_cells))
      .done();
}

CsvRowDifference to_row_difference(CsvChangedRow row) {
  // The two structs order their fields differently, with the changed cells before the sides in one
  // and after them in the other. The kept row's own index and first_value are dropped.
  return CsvRowDifference{row.position, std::move(row.key), row.difference_type, std::move(row.left),
                          std::move(row.right), std::move(row.changed_cells)};
}

}  // namespace quorvel::domain
