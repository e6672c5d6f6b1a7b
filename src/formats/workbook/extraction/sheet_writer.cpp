/*
 * Turns a stream of cells into the text lines of one sheet, appended to a string that may already
 * hold earlier sheets. The constructor writes the header, push takes the cells, and finish must
 * come last to write what is still held back and then the notes. While cells arrive in order, only
 * the newest is held, so that a repeat of its position can still be merged. The first cell out of
 * order moves the sheet's lines into a list, which finish sorts, merges and writes. Both ways end
 * in write_entry, which checks cancellation and the size limit.
 */
#include "formats/workbook/extraction/sheet_writer.hpp"

#include <algorithm>
#include <utility>

#include "formats/workbook/sheet_text/cell_text.hpp"
#include "formats/workbook/sheet_text/formula_text.hpp"
#include "base/errors/cancelled_error.hpp"

namespace quorvel::comparison::document::workbook_text {

namespace {

constexpr std::uint64_t CANCEL_EVERY = 4'096;
// What a cell's lines add besides their texts: a reference, the marks, the line feeds.
constexpr std::size_t LINE_OVERHEAD = 24;

errors::AppError over_limit() { return errors::AppError::native(std::string(SHEET_TEXT_LIMIT_MESSAGE)); }

}  // namespace

std::string spreadsheet_cell_text(const workbook::Value& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          // push never asks for the text of an empty value; it tests for one first and leaves the
          // entry's value unset.
          return {};
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return sheet_text::number_text(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return sheet_text::text_cell_text(v);
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, workbook::DateSerial>) {
          return sheet_text::date_serial_text(v.serial, v.duration, v.system_1904);
        } else if constexpr (std::is_same_v<T, workbook::IsoDateTime>) {
          return v.text;
        } else if constexpr (std::is_same_v<T, workbook::IsoDuration>) {
          return sheet_text::iso_duration_text(v.text);
        } else if constexpr (std::is_same_v<T, workbook::SharedText>) {
          return sheet_text::text_cell_text(*v.text);
        } else {
          // What remains after the branches above is the error value alternative, written by its
          // name.
          return std::string(workbook::error_value_text(v));
        }
      },
      value);
}

std::string spreadsheet_cell_text(workbook::Value&& value) {
  // Only a string held directly can give up its buffer. The named value goes to the const
  // overload; passing it on with std::move would call this function again without end.
  if (auto* text = std::get_if<std::string>(&value)) return sheet_text::text_cell_text(std::move(*text));
  return spreadsheet_cell_text(std::as_const(value));
}

SheetWriter::SheetWriter(std::string& text, std::string_view sheet_name, CancelCheck cancelled)
    : text_(text), cancelled_(std::move(cancelled)) {
  // A blank line parts this sheet from the one before; the first sheet in the text gets none.
  if (!text_.empty()) text_ += '\n';
  text_ += "[sheet=";
  sheet_text::append_escaped_spreadsheet_text(text_, sheet_name);
  text_ += "]\n";
  // switch_to_list cuts the text back to this point, so earlier sheets and this header survive.
  // Nothing else may change the text between construction and finish.
  sheet_start_ = text_.size();
}

std::expected<void, errors::AppError> SheetWriter::push(workbook::Cell&& cell) {
  // The counter is tested before it grows, so the check runs on the first cell and then after
  // every 4,096, with skipped empty cells counted too.
  if (gathered_++ % CANCEL_EVERY == 0 && cancelled_ && cancelled_()) return std::unexpected(errors::cancelled_error());
  if (cell.formula && cell.formula->empty()) cell.formula.reset();
  const bool empty = std::holds_alternative<std::monostate>(cell.value);
  if (empty && !cell.formula) return {};
  // has_formula is kept apart from the formula text because a formula may have no text to write
  // and must still replace an earlier one in merge.
  Entry entry{cell.row, cell.column, std::nullopt, cell.formula.has_value(), std::nullopt};
  if (!empty) entry.value = spreadsheet_cell_text(std::move(cell.value));
  if (cell.formula) entry.formula = sheet_text::formula_text(*cell.formula);

  if (listing_) {
    // An estimate made before escaping, so that the list stops growing near the limit instead of
    // only failing in finish. write_entry checks the real size later.
    listed_bytes_ += LINE_OVERHEAD + (entry.value ? entry.value->size() : 0) + (entry.formula ? entry.formula->size() : 0);
    if (text_.size() + listed_bytes_ > SHEET_TEXT_LIMIT) return std::unexpected(over_limit());
    list_.push_back(std::move(entry));
    return {};
  }
  // The newest cell waits here, because a line already in the text could not be merged with a
  // later cell at the same position.
  if (!pending_) {
    pending_ = std::move(entry);
    return {};
  }
  const auto position = [](const Entry& e) { return std::pair(e.row, e.column); };
  if (position(entry) == position(*pending_)) {
    merge(*pending_, std::move(entry));
    return {};
  }
  // A later position proves the pending cell complete, so it can be written. Pairs compare rows
  // first: B1 comes before A2.
  if (position(entry) > position(*pending_)) {
    if (auto written = write_entry(*pending_); !written) return written;
    pending_ = std::move(entry);
    return {};
  }
  // The cell lies before the pending one, as when A1 follows A3. It is added after the older
  // entries so that a merge lets it win over them.
  switch_to_list();
  list_.push_back(std::move(entry));
  return {};
}

void SheetWriter::merge(Entry& kept, Entry&& later) {
  // Value and formula are replaced independently: a later cell with only a formula keeps the
  // earlier value.
  if (later.value) kept.value = std::move(later.value);
  if (later.has_formula) {
    kept.has_formula = true;
    kept.formula = std::move(later.formula);
  }
}

// The sheet's lines written so far become entries again: the same texts, now to be sorted.
void SheetWriter::switch_to_list() {
  listing_ = true;
  // This view points into text_, so the text is cut back only after the loop has made its entries.
  std::string_view written = std::string_view(text_).substr(sheet_start_);
  while (!written.empty()) {
    const std::size_t feed = written.find('\n');
    const std::string_view line = written.substr(0, feed);
    written = feed == std::string_view::npos ? std::string_view() : written.substr(feed + 1);
    const auto parsed = sheet_text::parse_spreadsheet_line(line);
    if (!parsed) continue;
    if (const auto* value = std::get_if<sheet_text::ValueLine>(&*parsed)) {
      // Written rows count from 1 and entries from 0, so row 3 becomes 2; the column needs no
      // shift.
      list_.push_back(Entry{static_cast<std::uint32_t>(value->row - 1), static_cast<std::uint32_t>(value->column),
                            value->value, false, std::nullopt});
    } else if (const auto* formula = std::get_if<sheet_text::FormulaLine>(&*parsed)) {
      const auto row = static_cast<std::uint32_t>(formula->row - 1);
      const auto column = static_cast<std::uint32_t>(formula->column);
      // A formula line follows the value line of its cell and joins that entry. With no such entry
      // just before it, the cell had a formula only.
      if (list_.empty() || list_.back().row != row || list_.back().column != column) {
        list_.push_back(Entry{row, column, std::nullopt, true, std::nullopt});
      }
      list_.back().has_formula = true;
      list_.back().formula = formula->text;
    }
  }
  text_.resize(sheet_start_);
  listed_bytes_ = 0;
  for (const Entry& entry : list_) {
    listed_bytes_ += LINE_OVERHEAD + (entry.value ? entry.value->size() : 0) + (entry.formula ? entry.formula->size() : 0);
  }
  // The pending cell was never written, so it is not among the lines read back. It goes last
  // because it arrived after them.
  if (pending_) list_.push_back(std::move(*pending_));
  pending_.reset();
}

std::expected<void, errors::AppError> SheetWriter::write_entry(const Entry& entry) {
  if (written_++ % CANCEL_EVERY == 0 && cancelled_ && cancelled_()) return std::unexpected(errors::cancelled_error());
  // A value whose text is empty writes no line, so such a cell without a formula leaves no trace.
  if (entry.value && !entry.value->empty()) {
    sheet_text::push_cell_reference(text_, entry.column, entry.row);
    text_ += '=';
    sheet_text::append_escaped_spreadsheet_text(text_, *entry.value);
    text_ += '\n';
  }
  if (entry.has_formula && entry.formula) {
    sheet_text::push_cell_reference(text_, entry.column, entry.row);
    text_ += ':';
    sheet_text::append_escaped_spreadsheet_text(text_, *entry.formula);
    text_ += '\n';
  }
  // Checked after appending, so the text can pass the limit by one cell before the error is
  // returned.
  if (text_.size() > SHEET_TEXT_LIMIT) return std::unexpected(over_limit());
  return {};
}

std::expected<void, errors::AppError> SheetWriter::finish(const std::vector<CellNote>& notes) {
  if (listing_) {
    // The sort must be stable: cells at one position keep their order of arrival, which is what
    // lets the later one win. A1=1, B1=2, A1=3 gives A1=3, then B1=2.
    std::stable_sort(list_.begin(), list_.end(),
                     [](const Entry& a, const Entry& b) { return std::pair(a.row, a.column) < std::pair(b.row, b.column); });
    std::size_t i = 0;
    while (i < list_.size()) {
      Entry kept = std::move(list_[i]);
      std::size_t j = i + 1;
      for (; j < list_.size() && list_[j].row == kept.row && list_[j].column == kept.column; ++j) {
        merge(kept, std::move(list_[j]));
      }
      if (auto written = write_entry(kept); !written) return written;
      i = j;
    }
    list_.clear();
  } else if (pending_) {
    if (auto written = write_entry(*pending_); !written) return written;
    pending_.reset();
  }
  // Notes are written in the order given, not sorted here, and their rows are shifted to count
  // from 1.
  for (const CellNote& note : notes) {
    sheet_text::push_column_name(text_, note.column);
    text_ += std::to_string(note.row + 1);
    text_ += note.kind == sheet_text::CellNoteKind::Comment ? "#=" : "@=";
    sheet_text::append_escaped_spreadsheet_text(text_, note.text);
    text_ += '\n';
    // Notes count too: one link copied to thousands of cells must not grow the text unseen.
    if (text_.size() > SHEET_TEXT_LIMIT) return std::unexpected(over_limit());
  }
  return {};
}

}  // namespace quorvel::comparison::document::workbook_text
