#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/csv/table.hpp"

namespace quorvel::comparison::csv {

// Column names, looked up by exact bytes.
using ColumnSet = std::set<std::string, std::less<>>;

struct ComparedCell {
  std::string_view column;
  std::string_view value;

  friend bool operator==(const ComparedCell&, const ComparedCell&) = default;
};

// The cells of a row that take part in comparing rows: not empty, not ignored, in column-name
// order; values lowercased when the comparison ignores case (those copies live here).
struct ComparedCells {
  std::vector<ComparedCell> cells;
  // Heap-held, so that the views stay valid when the record moves.
  std::unique_ptr<std::string> lowered;
};

ComparedCells compared_cells(const Row& row, const ColumnSet& ignored, bool case_sensitive);

// Whether two cell values (none: the row has no such cell) count as equal: equal bytes; with a
// tolerance above 0, numbers close enough; without case sensitivity, equal lowercase forms.
bool values_equal(std::optional<std::string_view> left, std::optional<std::string_view> right, bool case_sensitive,
                  double tolerance);

// A value cut around its number: (prefix, number text, suffix), each trimmed of white space.
struct NumberParts {
  std::string_view prefix;
  std::string_view number;
  std::string_view suffix;

  friend bool operator==(const NumberParts&, const NumberParts&) = default;
};

NumberParts number_parts(std::string_view value);

// A number text read as a finite number: a plain literal, or digits with grouping marks and a
// decimal point or comma; none when it does not read or is ambiguous (1,234).
std::optional<double> read_number(std::string_view text);

// Both texts read as numbers within the tolerance of each other.
bool numbers_within(std::string_view left, std::string_view right, double tolerance);

// A plain decimal literal (sign, digits with an optional point, optional exponent) as a finite
// number; none otherwise (spellings of infinity and NaN included).
std::optional<double> plain_decimal(std::string_view text);

}  // namespace quorvel::comparison::csv
