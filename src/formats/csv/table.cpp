/*
 * Turns one CSV text into a table that stores where cells lie in the source and copies only values
 * that differ from their source bytes. The header is read first and its names made unique, then
 * each record is checked against the limits before the builder stores it. A row whose fields are
 * all plain keeps just its beginning and width; other rows list their cells one by one. Column
 * names are completed after the last record, when the greatest width is known, and the lookup
 * order is built last because it sorts those names.
 */
#include "formats/csv/table.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "formats/csv/delimiter.hpp"
#include "formats/csv/record_reader.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "base/file_io/huge_pages.hpp"
#include "base/value/group_digits.hpp"

namespace quorvel::comparison::csv {

namespace {

using warnings::SourceWarning;

// Cell offsets are 32-bit.
constexpr std::size_t LARGEST_TEXT = std::size_t{1} << 31;
// Rows past this count share one closing note: with 8 mismatched rows, five get their own note and
// the last one speaks of 3 more.
constexpr std::size_t REPORTED_WIDTH_ROWS = 5;
// These patterns are formatted through fmt::runtime, so their placeholders are matched to the
// arguments when the note is made and not when the code is built. Change a pattern and its call
// together.
constexpr std::string_view GENERATED_NAME = "Column {}";
constexpr std::string_view NUMBERED_NAME = "{} [{}]";
constexpr std::string_view DUPLICATE_HEADER_NOTE = "{} CSV contains duplicate header {}; occurrence {} was renamed {}";
// The keys leave out the label, so the same finding in two texts gives the same key although the
// notes differ.
constexpr std::string_view DUPLICATE_HEADER_KEY = "header {} renamed {}";
constexpr std::string_view UNCLOSED_QUOTE_NOTE =
    "{} CSV has a quoted value that is never closed; everything after its opening quote was read as one cell";
constexpr std::string_view UNCLOSED_QUOTE_KEY = "unterminated quote";
constexpr std::string_view WIDE_ROWS_NOTE =
    "{} CSV contains rows wider than its header; extra cells were retained as generated columns";
constexpr std::string_view WIDE_ROWS_KEY = "rows wider than the header";
constexpr std::string_view ROW_WIDTH_NOTE = "{} CSV row {} has {} {}; the header has {}";
constexpr std::string_view MORE_ROWS_NOTE = "{} CSV has {} more {} that {} not have the header's {} cells";
constexpr std::string_view ROWS_LIMIT = "{} CSV exceeds the safe limit of {} rows";
constexpr std::string_view CELLS_LIMIT = "{} CSV exceeds the safe limit of {} cells";
constexpr std::string_view COLUMNS_LIMIT = "{} CSV exceeds the safe limit of {} columns";
constexpr std::string_view READER_ERROR = "{} CSV: {}";
constexpr std::string_view TOO_LARGE = "the text is larger than 2 GiB";

errors::AppError invalid_csv(std::string detail) {
  return errors::AppError::with_text(errors::AppError::Kind::InvalidCsv, std::move(detail));
}

std::string generated_name(std::size_t position) { return fmt::format(fmt::runtime(GENERATED_NAME), position); }

// Header names: blank ones generated, duplicates numbered; the positions of blank ones.
struct HeaderNames {
  std::vector<std::string> names;
  // Counted from 0, while generated names count from 1. Positions are kept instead of names
  // because numbering a duplicate can still change the name.
  std::vector<std::size_t> blank_positions;
};

// Works in two passes: the first settles each field's own name, the second numbers repeats. With
// the whole header known before numbering starts, a made-up name cannot take one that stands
// further right. For a, a, a [2] the second column skips the taken a [2] and becomes a [3].
HeaderNames header_names(const std::vector<std::string>& fields, bool trim, std::string_view label,
                         std::vector<SourceWarning>& notes) {
  HeaderNames header;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string_view field = fields[i];
    if (trim) field = encodings::trim_unicode_white_space(field);
    if (field.empty()) {
      // A generated name can equal a real header, as when Column 2 is followed by a blank field;
      // the second pass then makes the blank one Column 2 [2].
      header.names.push_back(generated_name(i + 1));
      header.blank_positions.push_back(i);
    } else {
      header.names.push_back(encodings::with_line_feeds(field));
    }
  }
  std::unordered_set<std::string> used(header.names.begin(), header.names.end());
  // Per name: how often it was met, and the next number worth trying (all below are taken).
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> seen;
  for (std::string& name : header.names) {
    // A name met for the first time starts with both numbers at zero.
    auto& [count, next] = seen[name];
    ++count;
    if (count == 1) continue;
    // Starts at the occurrence number unless earlier tries went further: once the second a became
    // a [3], the third starts at 4 without trying lower numbers again.
    std::size_t number = std::max(count, next);
    std::string candidate = fmt::format(fmt::runtime(NUMBERED_NAME), name, number);
    while (used.contains(candidate)) candidate = fmt::format(fmt::runtime(NUMBERED_NAME), name, ++number);
    next = number + 1;
    used.insert(candidate);
    notes.push_back(SourceWarning::paired(
        fmt::format(fmt::runtime(DUPLICATE_HEADER_NOTE), label, name, count, candidate),
        fmt::format(fmt::runtime(DUPLICATE_HEADER_KEY), name, candidate)));
    // Replaced last, because the note and its key still need the original name.
    name = std::move(candidate);
  }
  return header;
}

}  // namespace

// A binary search through the sorted positions, so it is right only after order_names has run on
// the present names. When two columns share a name, the leftmost is found.
std::optional<std::size_t> Table::position_of(std::string_view column) const noexcept {
  const auto it = std::lower_bound(name_order_.begin(), name_order_.end(), column,
                                   [&](std::uint32_t p, std::string_view name) { return columns[p] < name; });
  if (it == name_order_.end() || columns[*it] != column) return std::nullopt;
  return *it;
}

// Only for a row whose stored width is WIDE: the search result is used without checking that the
// row is listed. The list is sorted because add_width appends rows in order.
std::size_t Table::wide_width(std::size_t row) const noexcept {
  const auto it = std::lower_bound(wide_rows_.begin(), wide_rows_.end(), row,
                                   [](const auto& entry, std::size_t r) { return entry.first < r; });
  return it->second;
}

std::optional<std::string_view> Row::get(std::string_view column) const {
  const auto position = table_->position_of(column);
  // Rows may be narrower than the header, so a known column can have no cell here: in a row of
  // width 2, position 2 gives none.
  if (!position || *position >= width()) return std::nullopt;
  return at(*position);
}

// Sorts positions and leaves the columns in place. The stable sort keeps equal names in column
// order.
void Table::order_names() {
  name_order_.resize(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) name_order_[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(name_order_.begin(), name_order_.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return columns[a] < columns[b]; });
}

// Each pair holds the new name first and the old one second. Cells are stored by position, so only
// names change.
void Table::rename_columns(std::span<const std::pair<std::string, std::string>> renames) {
  if (renames.empty()) return;
  for (const auto& [to, from] : renames)
    for (std::string& column : columns)
      if (column == from) column = to;
  for (std::string& column : generated_columns)
    for (const auto& [to, from] : renames)
      if (column == from) {
        column = to;
        break;
      }
  // The old order was sorted by the former names and would mislead the binary search.
  order_names();
}

// Builds a table record by record; the friend of Table that fills its cells.
class TableBuilder {
 public:
  TableBuilder(Table& table, std::string_view source, char delimiter, char quote, bool trim)
      : table_(table), trim_(trim) {
    // A compact row records no cell ends, so the source, delimiter and quote are stored with the
    // table to find its cells again.
    table_.source_ = source;
    table_.delimiter_ = delimiter;
    table_.quote_ = quote;
    table_.trim_ = trim;
  }

  // The buffers grown on huge pages keep only what they hold: the rest of their last huge page
  // would cost memory for as long as the table lives.
  void finish() {
    table_.row_begins_.shrink_to_fit();
    table_.widths_.shrink_to_fit();
    table_.cells_.shrink_to_fit();
  }

  // A record whose fields are all plain, at most MAX_COMPACT_WIDTH of them.
  void add_plain_row(std::size_t begin, std::size_t width) {
    file_io::make_room_on_huge_pages(table_.row_begins_);
    // Stored without the EXPLICIT_ROW flag, which is what tells a compact row from one with listed
    // cells.
    table_.row_begins_.push_back(static_cast<std::uint32_t>(begin));
    add_width(width);
  }

  // A record has at least one field.
  void add_row(std::span<const FieldSpan> fields, std::string_view assembly) {
    // One field that is not plain makes the whole row explicit, since a compact row has no place
    // for a single exception.
    if (fields.size() <= MAX_COMPACT_WIDTH &&
        std::all_of(fields.begin(), fields.end(), [&](const FieldSpan& field) { return plain(field); })) {
      file_io::make_room_on_huge_pages(table_.row_begins_);
      table_.row_begins_.push_back(static_cast<std::uint32_t>(fields.front().raw_start));
    } else {
      // A row of 3 fields takes 4 entries: the beginning of its first field, then one entry per
      // cell.
      file_io::make_room_on_huge_pages(table_.cells_, fields.size() + 1);
      file_io::make_room_on_huge_pages(table_.row_begins_);
      // Holds the index of the row's first entry, so it must be taken before anything is pushed to
      // the cells.
      table_.row_begins_.push_back(Table::EXPLICIT_ROW | static_cast<std::uint32_t>(table_.cells_.size()));
      // Cell entries tell where fields end, so the beginning of the first field has to be stored
      // separately.
      table_.cells_.push_back(static_cast<std::uint32_t>(fields.front().raw_start));
      for (const FieldSpan& field : fields) add_cell(field, assembly);
    }
    add_width(fields.size());
  }

 private:
  // The width byte is capped at WIDE, and the true width then goes to a side list under the row's
  // index. That index is the number of widths stored so far, so the list entry must be made before
  // the push below. A width of exactly WIDE is listed too, because the capped byte cannot tell it
  // from a larger one.
  void add_width(std::size_t width) {
    if (width >= Table::WIDE)
      table_.wide_rows_.emplace_back(static_cast<std::uint32_t>(table_.widths_.size()), static_cast<std::uint32_t>(width));
    file_io::make_room_on_huge_pages(table_.widths_);
    table_.widths_.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(width, Table::WIDE)));
  }

  // Whether a field's value is its bytes, or those of a field quoted whole less its quotes.
  bool plain(const FieldSpan& field) const {
    if (field.assembled) return false;
    const bool quoted = field.raw_end > field.raw_start && table_.source_[field.raw_start] == table_.quote_;
    const std::size_t inset = quoted ? 1 : 0;
    // An unclosed quoted field fails here: for "open at offsets 0 to 5 the value ends at 5, and 5
    // plus the inset is not the raw end.
    if (field.start != field.raw_start + inset || field.end + inset != field.raw_end) return false;
    const std::string_view value = table_.source_.substr(field.start, field.end - field.start);
    // If trimming would remove anything, the value is no longer the field's own bytes.
    if (trim_ && encodings::trim_unicode_white_space(value).size() != value.size()) return false;
    // An unquoted field ends at any line break.
    return !quoted || value.find('\r') == std::string_view::npos;
  }

  // Picks the smallest form that describes the value: the field's end alone, the end with INSET
  // when one byte is dropped on each side, or an entry in the irregular list. Values that are not
  // a slice of the source are copied first.
  void add_cell(const FieldSpan& field, std::string_view assembly) {
    const std::string_view from = field.assembled ? assembly : table_.source_;
    std::string_view value = from.substr(field.start, field.end - field.start);
    if (trim_) value = encodings::trim_unicode_white_space(value);
    const bool line_breaks_unified = value.find('\r') == std::string_view::npos;
    if (!field.assembled && line_breaks_unified) {
      // The value is still a view into the source here, so the pointer difference gives its offset
      // even after trimming.
      const auto start = static_cast<std::size_t>(value.data() - table_.source_.data());
      const std::size_t end = start + value.size();
      // A larger offset would run into the flag bits, so such a cell goes to the irregular list
      // with full offsets.
      if (field.raw_end <= Table::FIELD_END) {
        if (start == field.raw_start && end == field.raw_end) {
          table_.cells_.push_back(static_cast<std::uint32_t>(field.raw_end));
          return;
        }
        // INSET says that one byte is dropped at each end, not that the byte is a quote: an
        // unquoted x with one space on either side, at offsets 10 to 13, is trimmed to 11 to 12
        // and fits as well.
        if (start == field.raw_start + 1 && end + 1 == field.raw_end) {
          table_.cells_.push_back(static_cast<std::uint32_t>(field.raw_end) | Table::INSET);
          return;
        }
      }
      // A field at 10 to 16 trimmed to 12 to 14 comes here, as neither short form can describe it.
      add_irregular(start, end, field.raw_end);
      return;
    }
    // The caller clears its buffer for the next record, so the value needs a copy that the table
    // owns.
    const std::size_t start = table_.assembled_.size();
    if (line_breaks_unified)
      table_.assembled_.append(value);
    else
      encodings::append_with_line_feeds(table_.assembled_, value);
    add_irregular(start | Table::ASSEMBLED, table_.assembled_.size(), field.raw_end);
  }

  void add_irregular(std::size_t start, std::size_t end, std::size_t field_end) {
    // The index is the list's size before the push that follows. The entry also keeps the field's
    // own end, since the value may stop before it and the next field begins after it.
    table_.cells_.push_back(Table::IRREGULAR | static_cast<std::uint32_t>(table_.irregular_.size()));
    table_.irregular_.push_back(
        {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), static_cast<std::uint32_t>(field_end)});
  }

  Table& table_;
  bool trim_;
};

// Reads the whole text or returns the first refusal, with no partial table. Odd but readable
// input, such as rows of uneven width, becomes notes on the table instead of an error.
std::expected<Table, errors::AppError> parse(std::string_view text, const CsvCompareOptions& options, char delimiter,
                                             std::string_view label) {
  auto quote = csv_control_byte(options.quote, '"', "quote");
  if (!quote) return std::unexpected(std::move(quote.error()));
  if (text.size() >= LARGEST_TEXT)
    return std::unexpected(invalid_csv(fmt::format(fmt::runtime(READER_ERROR), label, TOO_LARGE)));
  // Checked once here: fields cut from valid UTF-8 at ASCII bytes stay valid.
  const bool valid = encodings::is_valid_utf8(text);
  // Invalid UTF-8 is not refused at this point. The reader then checks field by field, so the
  // error can name the record and field, and next_plain leaves each record to the span path that
  // does the check.
  RecordReader reader(text, {.delimiter = delimiter, .quote = *quote, .skip_blank_lines = true, .check_utf8 = !valid});
  auto reader_error = [&](const ReadError& error) {
    return invalid_csv(fmt::format(fmt::runtime(READER_ERROR), label, error.message));
  };
  auto columns_error = [&] {
    return invalid_csv(fmt::format(fmt::runtime(COLUMNS_LIMIT), label, value::group_digits(MAX_TABLE_COLUMNS)));
  };

  Table table;
  std::vector<FieldSpan> fields;
  std::string assembly;
  HeaderNames header;
  bool has_header = false;
  if (options.has_header_row) {
    // As spans first, so that a header past the limit is refused before a text is made per field.
    auto read = reader.next_spans(fields, assembly);
    if (!read) return std::unexpected(reader_error(read.error()));
    if (*read) {
      if (fields.size() > MAX_TABLE_COLUMNS) return std::unexpected(columns_error());
      std::vector<std::string> names;
      names.reserve(fields.size());
      for (const FieldSpan& field : fields) {
        const std::string_view from = field.assembled ? std::string_view(assembly) : text;
        names.emplace_back(from.substr(field.start, field.end - field.start));
      }
      // Set only when a record was read, so a text without records is treated as having no header
      // even if one was asked for.
      has_header = true;
      header = header_names(names, options.trim_whitespace, label, table.notes);
    }
  }
  const std::size_t header_width = header.names.size();

  TableBuilder builder(table, text, delimiter, *quote, options.trim_whitespace);
  std::size_t cell_count = 0;
  std::size_t widest = 0;
  std::size_t width_mismatches = 0;
  std::vector<SourceWarning> row_notes;
  // A record of this many fields taken in, or why it cannot be.
  auto admitted = [&](std::size_t width) -> std::optional<errors::AppError> {
    if (width > MAX_TABLE_COLUMNS) return columns_error();
    const std::size_t row_number = table.row_count() + 1;
    if (row_number > MAX_TABLE_ROWS)
      return invalid_csv(fmt::format(fmt::runtime(ROWS_LIMIT), label, value::group_digits(MAX_TABLE_ROWS)));
    // Adds the cells the record really has, without padding short rows to the header's width.
    cell_count += width;
    if (cell_count > MAX_TABLE_CELLS)
      return invalid_csv(fmt::format(fmt::runtime(CELLS_LIMIT), label, value::group_digits(MAX_TABLE_CELLS)));
    widest = std::max(widest, width);
    if (has_header && width != header_width) {
      // The counter goes on past the reported rows, because the closing note needs the full
      // number.
      if (++width_mismatches <= REPORTED_WIDTH_ROWS)
        row_notes.push_back(SourceWarning::plain(fmt::format(fmt::runtime(ROW_WIDTH_NOTE), label, row_number, width,
                                                             width == 1 ? "cell" : "cells", header_width)));
    }
    return std::nullopt;
  };
  // Plain records are taken straight from the text; trimming may change a value, so every record
  // is then read field by field, as are the records of a header too wide for a compact row.
  const bool plain_records = !options.trim_whitespace && !(has_header && header_width > MAX_COMPACT_WIDTH);
  while (true) {
    if (plain_records) {
      std::size_t begin = 0;
      std::size_t width = 0;
      // On Other the reader still stands at this record, so falling through to next_spans reads
      // the same one again from its start.
      const auto plain = reader.next_plain(MAX_COMPACT_WIDTH, begin, width);
      if (plain == RecordReader::Plain::End) break;
      if (plain == RecordReader::Plain::Record) {
        if (auto refused = admitted(width)) return std::unexpected(std::move(*refused));
        builder.add_plain_row(begin, width);
        continue;
      }
    }
    // Assembled spans of earlier records are no longer needed, as add_row has copied their bytes.
    // Without this the buffer would grow over the whole text.
    assembly.clear();
    auto read = reader.next_spans(fields, assembly);
    if (!read) return std::unexpected(reader_error(read.error()));
    if (!*read) break;
    if (auto refused = admitted(fields.size())) return std::unexpected(std::move(*refused));
    builder.add_row(fields, assembly);
  }

  builder.finish();
  // The flag covers the header too, where an unclosed quote leaves no records to follow.
  if (reader.quote_left_open())
    table.notes.push_back(SourceWarning::paired(fmt::format(fmt::runtime(UNCLOSED_QUOTE_NOTE), label), std::string(UNCLOSED_QUOTE_KEY)));

  if (has_header) {
    table.columns = std::move(header.names);
    // Read by position from the final names, so a blank header that was also numbered is listed
    // under the name it ended up with.
    for (std::size_t position : header.blank_positions) table.generated_columns.push_back(table.columns[position]);
    if (widest > header_width) {
      table.notes.push_back(SourceWarning::paired(fmt::format(fmt::runtime(WIDE_ROWS_NOTE), label), std::string(WIDE_ROWS_KEY)));
      std::unordered_set<std::string> names(table.columns.begin(), table.columns.end());
      // With a header of 2 and a widest row of 4, this adds Column 3 and Column 4. If the header
      // already has a Column 3, the added one becomes Column 3 [2].
      for (std::size_t p = header_width + 1; p <= widest; ++p) {
        const std::string base = generated_name(p);
        std::string name = base;
        for (std::size_t n = 2; names.contains(name); ++n) name = fmt::format(fmt::runtime(NUMBERED_NAME), base, n);
        names.insert(name);
        table.columns.push_back(name);
        table.generated_columns.push_back(std::move(name));
      }
    }
  } else {
    // Without a header the widest row sets the columns, so a text with no records gets none.
    for (std::size_t p = 1; p <= widest; ++p) table.columns.push_back(generated_name(p));
    table.generated_columns = table.columns;
  }
  // Held back until now so that notes on single rows come after those on the whole text.
  for (SourceWarning& note : row_notes) table.notes.push_back(std::move(note));
  if (width_mismatches > REPORTED_WIDTH_ROWS) {
    // With six mismatched rows this is 1, hence the singular wording.
    const std::size_t more = width_mismatches - REPORTED_WIDTH_ROWS;
    table.notes.push_back(SourceWarning::plain(fmt::format(fmt::runtime(MORE_ROWS_NOTE), label, more, more == 1 ? "row" : "rows",
                                                           more == 1 ? "does" : "do", header_width)));
  }
  // Has to follow the last change to the columns, because position_of searches this order.
  table.order_names();
  return table;
}

}  // namespace quorvel::comparison::csv
