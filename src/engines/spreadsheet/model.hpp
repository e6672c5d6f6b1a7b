#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/domain/line_difference.hpp"

// The sheets of one side as the sheet comparison sees them: rows in row order, cells in column
// order, each with the form in which it is compared.
namespace quorvel::comparison::document::spreadsheet {

// The cancel flag is read once per this many lines, events or pairs.
inline constexpr std::size_t CANCEL_EVERY = 4'096;

// Separators of a cell's compared form: value key, then U+0001 and the formula key, U+0002 and
// the comment key, U+0003 and the link key.
inline constexpr char FORMULA_MARK = '\x01';
inline constexpr char COMMENT_MARK = '\x02';
inline constexpr char LINK_MARK = '\x03';

// A text that may be absent, in 16 bytes (a pointer and a length), where a million cells would
// pay 8 more for each of their texts as `std::optional<std::string_view>`. Used as that optional.
class OptionalText {
 public:
  constexpr OptionalText() noexcept = default;
  constexpr OptionalText(std::nullopt_t) noexcept {}
  constexpr OptionalText(std::string_view text) noexcept : data_(text.data()), size_(text.size()) {}
  constexpr OptionalText(std::optional<std::string_view> text) noexcept {
    if (text) *this = OptionalText(*text);
  }

  constexpr bool has_value() const noexcept { return size_ != ABSENT; }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  constexpr std::string_view operator*() const noexcept { return {data_, size_}; }
  struct Arrow {
    std::string_view text;
    constexpr const std::string_view* operator->() const noexcept { return &text; }
  };
  constexpr Arrow operator->() const noexcept { return {**this}; }
  constexpr std::string_view value_or(std::string_view otherwise) const noexcept { return has_value() ? **this : otherwise; }
  constexpr operator std::optional<std::string_view>() const noexcept {
    return has_value() ? std::optional<std::string_view>(**this) : std::nullopt;
  }

  friend constexpr bool operator==(const OptionalText& a, const OptionalText& b) noexcept {
    return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
  }
  friend constexpr bool operator==(const OptionalText& a, std::string_view b) noexcept { return a.has_value() && *a == b; }

 private:
  static constexpr std::size_t ABSENT = static_cast<std::size_t>(-1);
  const char* data_ = nullptr;
  std::size_t size_ = ABSENT;
};

// Texts that cells borrow when they are not views into the sheet text: unescaped values,
// formulas, notes and compared forms. Chunks never move, so views into them stay valid; sheets
// copied from one another share the store.
class TextStore {
 public:
  std::string_view keep(std::string_view text);
  // Room for `size` bytes of the caller's, in a chunk of its own.
  char* block(std::size_t size);

 private:
  static constexpr std::size_t CHUNK = 1 << 16;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<std::unique_ptr<char[]>> big_;
  std::size_t used_ = CHUNK;
};

// The same optional text in 12 bytes aligned to 4 (the pointer in two halves, a 32-bit length),
// for the two texts every cell holds; a side's texts stay far below 4 GiB.
class PackedText {
 public:
  constexpr PackedText() noexcept = default;
  constexpr PackedText(std::nullopt_t) noexcept {}
  PackedText(std::string_view text) noexcept { *this = PackedText(OptionalText(text)); }
  PackedText(std::optional<std::string_view> text) noexcept { *this = PackedText(OptionalText(text)); }
  PackedText(OptionalText text) noexcept {
    if (!text) return;
    const auto address = reinterpret_cast<std::uintptr_t>(text->data());
    low_ = static_cast<std::uint32_t>(address);
    high_ = static_cast<std::uint32_t>(static_cast<std::uint64_t>(address) >> 32);
    size_ = static_cast<std::uint32_t>(text->size());
  }

  bool has_value() const noexcept { return size_ != ABSENT; }
  explicit operator bool() const noexcept { return has_value(); }
  std::string_view operator*() const noexcept {
    const auto address = static_cast<std::uintptr_t>((static_cast<std::uint64_t>(high_) << 32) | low_);
    return {reinterpret_cast<const char*>(address), size_ == ABSENT ? 0 : size_};
  }
  OptionalText::Arrow operator->() const noexcept { return {**this}; }
  std::string_view value_or(std::string_view otherwise) const noexcept { return has_value() ? **this : otherwise; }
  operator OptionalText() const noexcept { return has_value() ? OptionalText(**this) : OptionalText(); }
  operator std::optional<std::string_view>() const noexcept {
    return has_value() ? std::optional<std::string_view>(**this) : std::nullopt;
  }

  friend bool operator==(const PackedText& a, const PackedText& b) noexcept {
    return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
  }
  friend bool operator==(const PackedText& a, std::string_view b) noexcept { return a.has_value() && *a == b; }

 private:
  static constexpr std::uint32_t ABSENT = UINT32_MAX;
  std::uint32_t low_ = 0;
  std::uint32_t high_ = 0;
  std::uint32_t size_ = ABSENT;
};

struct CellNotes {
  OptionalText comment;
  OptionalText link;
};

// Kinds of the lines of one cell, in the order they sort and index `Cell::lines`.
enum class CellPart : std::uint8_t { Value = 0, Formula = 1, Comment = 2, Link = 3 };

// A cell's texts are views into the sheet text or into its side's `TextStore`, so that a
// million cells cost offsets rather than strings: 40 bytes a cell, what few cells have (a formula,
// notes, a column past 32 bits) held apart.
struct Cell {
  static constexpr std::uint32_t NO_LINE = UINT32_MAX;

  PackedText value;
  // Absent when the cell takes no part in the comparison.
  PackedText compared;

  Cell() = default;
  Cell(const Cell& other);
  Cell& operator=(const Cell& other);
  Cell(Cell&&) noexcept = default;
  Cell& operator=(Cell&&) noexcept = default;

  std::size_t column() const noexcept { return column_ != WIDE_COLUMN ? column_ : extras_->column; }
  void set_column(std::size_t column);
  // "=" and the formula text.
  OptionalText formula() const noexcept { return extras_ ? extras_->formula : OptionalText(); }
  void set_formula(OptionalText formula);
  // None when the cell has no note line.
  const CellNotes* notes() const noexcept { return extras_ && extras_->has_notes ? &extras_->notes : nullptr; }
  void set_note(CellPart part, OptionalText text);

  // Line index (from 0) in the sheet text of the line that gave each part; none when there is
  // none or it does not fit 32 bits.
  std::optional<std::uint32_t> line(CellPart part) const {
    const std::uint32_t line = line_index(part);
    return line == NO_LINE ? std::nullopt : std::optional<std::uint32_t>(line);
  }
  void set_line(CellPart part, std::uint32_t line);
  // Every part's line index, NO_LINE where there is none.
  std::array<std::uint32_t, 4> lines() const noexcept {
    return {value_line_, line_index(CellPart::Formula), line_index(CellPart::Comment), line_index(CellPart::Link)};
  }
  // The smallest line index of the cell, if any.
  std::optional<std::uint32_t> first_line() const;

 private:
  static constexpr std::uint32_t WIDE_COLUMN = UINT32_MAX;
  struct Extras {
    OptionalText formula;
    CellNotes notes;
    bool has_notes = false;
    std::array<std::uint32_t, 3> lines{NO_LINE, NO_LINE, NO_LINE};  // formula, comment, link
    std::size_t column = 0;  // when it does not fit 32 bits
  };
  std::uint32_t line_index(CellPart part) const noexcept {
    if (part == CellPart::Value) return value_line_;
    return extras_ ? extras_->lines[static_cast<std::size_t>(part) - 1] : NO_LINE;
  }
  Extras& extras();

  std::uint32_t column_ = 0;
  std::uint32_t value_line_ = NO_LINE;
  std::unique_ptr<Extras> extras_;
};

// Left column (from 0) to right column, shared by the rows of a realigned right sheet.
using ColumnMap = std::map<std::size_t, std::size_t>;

struct Row {
  std::vector<Cell> cells;
  // The cells' compared forms joined: absent when no cell has one.
  OptionalText compared;
  // The row number as written (from 1).
  std::size_t number = 0;
  std::shared_ptr<const ColumnMap> column_map;

  // The cell in a column, found by binary search.
  const Cell* cell_at(std::size_t column) const;
  // The column as the sheet text wrote it: through the column map when it holds the column.
  std::size_t shown_column(std::size_t column) const;
  // The 1-based source line of the row, preferring the first listed column it has a cell in.
  std::size_t line_of(std::span<const std::size_t> columns) const;
  // The largest line index of its cells plus 1; 1 when none is set.
  std::size_t last_line() const;
};

struct Sheet {
  std::string name;
  // Holds the texts of its cells that are not views into the sheet text.
  std::shared_ptr<TextStore> store;
  std::vector<Row> rows;
  // Line index of the header line (or of the first cell line of the default sheet).
  std::size_t line = 0;
  // Where the reading put the rows' compared texts, one after another, each ended by a line feed.
  std::string_view row_lines;

  // How many rows of one list pair one to one with rows of the other by equal compared texts.
  static std::size_t shared_rows(std::span<const Row> left_rows, std::span<const Row> right_rows);
  // One past the last line index the sheet is known to use.
  static std::size_t end(const Sheet& sheet);
};

// The letters of a column (from 0): A, Z, AA.
std::string column_letters(std::size_t column);

// The row text of cells: column letters, "=" and the compared form of each cell that has one,
// joined by tabs; absent when none has one.
OptionalText compared_row_text(std::span<const Cell> cells, TextStore& store);
// The same text appended, and its size.
void append_compared_row(std::span<const Cell> cells, std::string& joined);
std::size_t compared_row_size(std::span<const Cell> cells);

// One event between the rows of two paired sheets, in compared-row positions.
struct RowEvent {
  enum class Kind : std::uint8_t { Changed, Moved, Removed, Added };
  Kind kind = Kind::Changed;
  // Changed, Moved: left and right position. Removed: left position and right insert position.
  // Added: right position and left insert position.
  std::size_t first = 0;
  std::size_t second = 0;

  static RowEvent changed(std::size_t left, std::size_t right) { return {Kind::Changed, left, right}; }
  static RowEvent moved(std::size_t left, std::size_t right) { return {Kind::Moved, left, right}; }
  static RowEvent removed(std::size_t left, std::size_t right_insert_at) { return {Kind::Removed, left, right_insert_at}; }
  static RowEvent added(std::size_t right, std::size_t left_insert_at) { return {Kind::Added, right, left_insert_at}; }

  friend bool operator==(const RowEvent&, const RowEvent&) = default;
};

// The differences of one sheet comparison: at most 50,000 kept, every one counted.
struct DifferenceTally {
  static constexpr std::size_t KEPT = 50'000;

  std::vector<domain::LineDifference> differences;
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::uint64_t changed = 0;
  std::uint64_t left_out = 0;

  // Counts the difference and keeps it when there is room: its id, or none when it was left out.
  std::optional<std::uint64_t> report(domain::LineDifference difference);
  bool full() const noexcept { return differences.size() >= KEPT; }
  // Counts a difference of the type as left out (when `full()`).
  void leave_out(domain::LineChangeType type);
};

// Key columns of one sheet pair resolved on both sides, one column per key text.
struct SheetKeys {
  std::vector<std::size_t> left_columns;
  bool left_headers = false;
  std::vector<std::size_t> right_columns;
  bool right_headers = false;

  friend bool operator==(const SheetKeys&, const SheetKeys&) = default;
};

}  // namespace quorvel::comparison::document::spreadsheet
