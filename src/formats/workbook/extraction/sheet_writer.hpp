#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "formats/workbook/workbook.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::document::workbook_text {

using CancelCheck = std::function<bool()>;

// The most sheet text one side may hold.
inline constexpr std::size_t SHEET_TEXT_LIMIT = 134'217'728;
inline constexpr std::string_view SHEET_TEXT_LIMIT_MESSAGE = "Spreadsheet values exceed the safe comparison limit";

struct CellNote {
  std::uint64_t row = 0;  // from 0
  std::uint64_t column = 0;
  sheet_text::CellNoteKind kind = sheet_text::CellNoteKind::Comment;
  std::string text;
  friend auto operator<=>(const CellNote&, const CellNote&) = default;
};

// The text after "=" of a Value line for a value that is not empty (possibly empty itself).
std::string spreadsheet_cell_text(const workbook::Value& value);
// The same, reusing a string value's own text when it needs no mark.
std::string spreadsheet_cell_text(workbook::Value&& value);

// Writes one sheet: its header, its cells by row and then column (the value line before the
// formula line; cells at one position merged, later values and formulas winning), then its
// notes. Cells arriving in order go straight into the text; only from the first cell out of
// order on are they kept and sorted, the sheet's lines so far read back from the text.
class SheetWriter {
 public:
  SheetWriter(std::string& text, std::string_view sheet_name, CancelCheck cancelled);

  // Takes one stored cell; a cell with an empty value and no formula is left out.
  std::expected<void, errors::AppError> push(workbook::Cell&& cell);
  // Writes the cells and then the notes.
  std::expected<void, errors::AppError> finish(const std::vector<CellNote>& notes);

 private:
  struct Entry {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    std::optional<std::string> value;  // the value text; none for an empty value
    bool has_formula = false;
    std::optional<std::string> formula;  // the written formula, none when blank
  };
  std::expected<void, errors::AppError> write_entry(const Entry& entry);
  void merge(Entry& kept, Entry&& later);
  void switch_to_list();
  std::expected<void, errors::AppError> counted();

  std::string& text_;
  std::size_t sheet_start_ = 0;  // just after the header line
  CancelCheck cancelled_;
  std::uint64_t gathered_ = 0;
  std::uint64_t written_ = 0;
  std::optional<Entry> pending_;
  bool listing_ = false;
  std::vector<Entry> list_;
  std::size_t listed_bytes_ = 0;
};

}  // namespace quorvel::comparison::document::workbook_text
