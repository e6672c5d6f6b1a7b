#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// A1 references in formula text. One walk skips quoted text and reads references for the
// readers that move them (shared formulas) and the comparison that rewrites them (relative
// formulas); each brings its own rules for what a reference may touch.
namespace quorvel::comparison::workbook {

// The largest sheet the references may name.
inline constexpr std::uint32_t MOST_SHEET_COLUMNS = 16'384;
inline constexpr std::uint32_t MOST_SHEET_ROWS = 1'048'576;

// What may not stand next to a reference.
enum class ReferenceEdges : std::uint8_t {
  // A letter or digit of any script on either side; before it "!" (a sheet name), "$" or "_";
  // after it "!", "(", "." or "_". A "." before it only after "[" or ":", as in the OpenDocument
  // forms "[.A1]" and "[.A1:.B2]".
  Words,
  // A name's character on either side: an ASCII letter or digit, "_", "." or any byte of a
  // character beyond ASCII; after it "(" too, so that a function such as LOG10 stays a name.
  Names,
};

struct ReferenceRules {
  bool lower_case_columns = false;  // "b2" reads as B2
  bool leading_zeros = false;       // "B02" reads as B2
  std::size_t most_row_digits = 7;
  ReferenceEdges edges = ReferenceEdges::Words;
};

// The references the comparison rewrites relative to their cell: as the writers write them,
// upper case and without leading zeros, and never behind a sheet name.
inline constexpr ReferenceRules COMPARED_FORMULA_REFERENCES{
    .lower_case_columns = false, .leading_zeros = false, .most_row_digits = 7, .edges = ReferenceEdges::Words};

// The references a shared formula moves to each cell of its range: either case, leading zeros
// read (so eight digits may still name a row), behind a sheet name too.
inline constexpr ReferenceRules SHARED_FORMULA_REFERENCES{
    .lower_case_columns = true, .leading_zeros = true, .most_row_digits = 8, .edges = ReferenceEdges::Names};

// "$"? 1-3 letters "$"? digits: a cell inside the largest sheet.
struct FormulaReference {
  std::size_t begin = 0;  // where it starts in the formula, in bytes
  std::size_t end = 0;    // just after it
  bool column_fixed = false;  // "$" before the letters
  bool row_fixed = false;     // "$" before the digits
  std::uint32_t column = 0;   // from 1 (A)
  std::uint32_t row = 0;      // from 1
};

// The first reference at or after `from` that is not inside quoted text ('...' or "...", a
// doubled quote staying inside); none when no other follows. `from` is 0 or the end of the
// reference found before.
std::optional<FormulaReference> next_reference(std::string_view formula, std::size_t from,
                                               const ReferenceRules& rules);

}  // namespace quorvel::comparison::workbook
