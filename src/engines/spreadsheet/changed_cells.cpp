/*
 * Decides which columns differ between two rows and what kind of difference a pair of cells shows.
 * Both questions work on a cell's compared form, cut at its marks into value, formula and notes.
 * The column walk asks the tolerance check only when two forms are not identical, and that check
 * lets a pair through when just the number in front of the first formula mark differs slightly.
 * The classification compares the parts exactly and knows no tolerance.
 */
#include "engines/spreadsheet/changed_cells.hpp"

#include <algorithm>
#include <cmath>

#include "core/text_numbers/number.hpp"
#include "base/encodings/text_scan.hpp"

namespace quorvel::comparison::document::spreadsheet {

namespace {

// The one number a head holds when it is nothing else.
std::optional<text_numbers::Number> single_number(std::string_view head) {
  // A head with no number or with several gives nothing, and so does one whose remaining wording
  // is not of size one.
  text_numbers::LineWithNumbers taken = text_numbers::numbers_taken_out(encodings::trim(head));
  if (taken.numbers.size() != 1 || taken.wording.size() != 1) return std::nullopt;
  return std::move(taken.numbers.front());
}

// Cuts at the first mark and drops it, so a form without a mark and a form ending in its only mark
// both get an empty tail.
std::pair<std::string_view, std::string_view> head_and_tail(std::string_view form) {
  const std::size_t mark = form.find(FORMULA_MARK);
  if (mark == std::string_view::npos) return {form, {}};
  return {form.substr(0, mark), form.substr(mark + 1)};
}

}  // namespace

bool cells_alike(std::string_view left, std::string_view right, std::optional<double> tolerance) {
  const auto [left_head, left_tail] = head_and_tail(left);
  const auto [right_head, right_tail] = head_and_tail(right);
  // Formula and notes must match exactly before numbers are parsed; this return also guarantees
  // that the tolerance dereferenced below is present.
  if (left_tail != right_tail || !tolerance) return false;
  const auto a = single_number(left_head);
  if (!a) return false;
  const auto b = single_number(right_head);
  if (!b) return false;
  return text_numbers::numbers_alike(*a, *b, *tolerance);
}

std::vector<std::size_t> changed_columns(std::span<const Cell> left_cells, std::span<const Cell> right_cells,
                                         std::optional<double> tolerance) {
  // Cells are in column order on both sides, so one merge walk finds every column once.
  std::vector<std::size_t> changed;
  // Cells without a compared form are passed over, so they count the same as cells that are
  // absent.
  auto next_formed = [](std::span<const Cell> cells, std::size_t i) {
    while (i < cells.size() && !cells[i].compared) ++i;
    return i;
  };
  std::size_t i = next_formed(left_cells, 0);
  std::size_t j = next_formed(right_cells, 0);
  while (i < left_cells.size() || j < right_cells.size()) {
    // The smaller column has no partner and is a change by itself. With left columns 0, 2 and
    // right columns 1, 2 the walk reports 0, then 1, then compares both cells of column 2.
    if (j >= right_cells.size() || (i < left_cells.size() && left_cells[i].column() < right_cells[j].column())) {
      changed.push_back(left_cells[i].column());
      i = next_formed(left_cells, i + 1);
    } else if (i >= left_cells.size() || right_cells[j].column() < left_cells[i].column()) {
      changed.push_back(right_cells[j].column());
      j = next_formed(right_cells, j + 1);
    } else {
      const std::string_view a = *left_cells[i].compared;
      const std::string_view b = *right_cells[j].compared;
      if (a != b && !cells_alike(a, b, tolerance)) changed.push_back(left_cells[i].column());
      i = next_formed(left_cells, i + 1);
      j = next_formed(right_cells, j + 1);
    }
  }
  return changed;
}

namespace changed_note {

std::array<std::string_view, 4> parts(const Cell* cell) {
  std::array<std::string_view, 4> out{};
  if (!cell || !cell->compared) return out;
  const std::string_view t = *cell->compared;
  const std::size_t first = t.find(FORMULA_MARK);
  out[0] = t.substr(0, first);
  if (first == std::string_view::npos) return out;
  const std::string_view r = t.substr(first + 1);
  // The formula runs up to whichever note mark comes first, so a link without a comment leaves the
  // comment part empty.
  const std::size_t notes = r.find_first_of("\x02\x03");
  out[1] = r.substr(0, notes);
  if (notes == std::string_view::npos) return out;
  const std::string_view s = r.substr(notes);
  const std::size_t link = s.find(LINK_MARK);
  out[2] = s.substr(0, link);
  if (link != std::string_view::npos) out[3] = s.substr(link);
  return out;
}

}  // namespace changed_note

ChangeClass change_class(const Cell* left, const Cell* right) {
  const auto a = changed_note::parts(left);
  const auto b = changed_note::parts(right);
  // A value or formula difference outranks the notes; a comment and a link that both differ also
  // end as Other.
  if (a[0] != b[0] || a[1] != b[1]) return ChangeClass::Other;
  const bool comment = a[2] != b[2];
  const bool link = a[3] != b[3];
  if (comment && !link) return ChangeClass::Comment;
  if (link && !comment) return ChangeClass::Link;
  return ChangeClass::Other;
}

}  // namespace quorvel::comparison::document::spreadsheet
