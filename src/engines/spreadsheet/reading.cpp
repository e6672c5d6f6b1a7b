#include "engines/spreadsheet/reading.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <variant>

#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "engines/spreadsheet/relative_formula.hpp"
#include "engines/text/compared_values.hpp"
#include "engines/text/lines.hpp"
#include "engines/text/normalisation.hpp"
#include "base/encodings/byte_range.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/errors/cancelled_error.hpp"

namespace quorvel::comparison::document::spreadsheet {

namespace {

namespace st = sheet_text;

constexpr std::size_t CANCEL_EVERY_LINES = 4'096;
constexpr char DEFAULT_SHEET[] = "Sheet1";

// The compared line of every sheet-text line: the line itself when no rule or switch is on, else
// a value kept in one buffer.
class ComparedLines {
 public:
  static constexpr std::size_t ABSENT = static_cast<std::size_t>(-1);

  explicit ComparedLines(const text::LineTable& lines) : lines_(&lines) {}
  ComparedLines(const text::LineTable& lines, std::string storage, std::vector<text::ComparedValues::Span> spans)
      : lines_(&lines), storage_(std::move(storage)), spans_(std::move(spans)), identity_(false) {}

  // Whether the compared lines are views into the sheet text, which outlives the sheets.
  bool borrows_text() const noexcept { return identity_; }

  std::optional<std::string_view> at(std::size_t i) const {
    if (identity_) return (*lines_)[i].text;
    const auto& span = spans_[i];
    if (span.start == ABSENT) return std::nullopt;
    return std::string_view(storage_).substr(span.start, span.length);
  }

 private:
  const text::LineTable* lines_;
  std::string storage_;
  std::vector<text::ComparedValues::Span> spans_;
  bool identity_ = true;
};

bool any_switch(const domain::TextCompareOptions& o) {
  return o.trim_whitespace || o.ignore_whitespace || o.ignore_all_whitespace || o.ignore_case || o.ignore_punctuation ||
         o.ignore_typography;
}

// The value of a line without the bytes in the ranges (sorted, merged as the copy goes).
std::string without_ranges(std::string_view text, std::vector<encodings::ByteRange>& ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const auto& a, const auto& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
  std::string out;
  std::size_t at = 0;
  for (const auto& range : ranges) {
    const std::size_t start = std::min<std::size_t>(range.start, text.size());
    if (start > at) out += text.substr(at, start - at);
    at = std::max<std::size_t>(at, std::min<std::size_t>(range.end, text.size()));
  }
  if (at < text.size()) out += text.substr(at);
  return out;
}

bool white_space_only(std::string_view text) { return encodings::trim(text).empty(); }

ComparedLines compared_lines(std::string_view text, const text::LineTable& table, const text_rules::TextRules& rules) {
  const domain::TextCompareOptions& options = rules.options();
  if (!rules.removes_text() && !any_switch(options)) return ComparedLines(table);
  const std::vector<text::SourceLine> lines = table.all();
  text::ComparedValues values = text::compared_values(text, lines, rules);
  if (!rules.removes_text()) return ComparedLines(table, std::move(values.storage), std::move(values.spans));
  std::string storage;
  std::vector<text::ComparedValues::Span> spans(lines.size(), {ComparedLines::ABSENT, 0});
  std::vector<encodings::ByteRange> ranges;
  const std::size_t count = std::min(values.size(), lines.size());
  for (std::size_t i = 0; i < count; ++i) {
    const auto value = values.value(i);
    if (!value) continue;
    const std::string_view line = lines[i].text;
    const std::size_t eq = line.find('=');
    const auto keep = [&](std::string_view kept) {
      spans[i] = {storage.size(), kept.size()};
      storage += kept;
    };
    if (eq == std::string_view::npos || !st::parse_cell_reference(line.substr(0, eq))) {
      keep(*value);
      continue;
    }
    // Rules and switches act on the cell's value, never on its reference.
    const std::string_view part = line.substr(eq + 1);
    ranges.clear();
    rules.push_text_matches(part, ranges);
    const std::string rest = text::transform(without_ranges(part, ranges), options);
    if (!ranges.empty() && white_space_only(rest)) continue;
    spans[i] = {storage.size(), eq + 1 + rest.size()};
    storage += line.substr(0, eq + 1);
    storage += rest;
  }
  return ComparedLines(table, std::move(storage), std::move(spans));
}

// One cell line of a sheet; its text is read again from the line when the cell is filled, so that
// a million entries cost 24 bytes each.
struct Entry {
  std::uint64_t row = 0;
  std::uint64_t column = 0;
  std::uint64_t line : 62 = 0;
  std::uint64_t part_bits : 2 = 0;

  CellPart part() const noexcept { return static_cast<CellPart>(part_bits); }
  void set_part(CellPart part) noexcept { part_bits = static_cast<std::uint64_t>(part); }
};

bool entry_before(const Entry& a, const Entry& b) {
  if (a.row != b.row) return a.row < b.row;
  if (a.column != b.column) return a.column < b.column;
  return a.part_bits < b.part_bits;
}

// A sheet's place in the sheet text, and what the reading of its lines has found so far.
struct SheetEntries {
  std::string name;
  std::size_t line = 0;   // the header line
  std::size_t begin = 0;  // its first line that may hold a cell
  std::size_t end = 0;
  std::size_t count = 0;  // cell lines
  bool sorted = true;     // the cell lines come in row, column and part order
  Entry last;
};

Entry entry_of_key(const st::LineKey& key, std::size_t index) {
  Entry entry;
  entry.line = index;
  entry.row = key.row;
  entry.column = key.column;
  switch (key.kind) {
    case st::LineKey::Kind::Value: entry.set_part(CellPart::Value); break;
    case st::LineKey::Kind::Formula: entry.set_part(CellPart::Formula); break;
    case st::LineKey::Kind::Comment: entry.set_part(CellPart::Comment); break;
    default: entry.set_part(CellPart::Link); break;
  }
  return entry;
}

std::optional<Entry> entry_of(std::string_view line, std::size_t index) {
  const auto key = st::parse_spreadsheet_line_key(line);
  if (!key || key->kind == st::LineKey::Kind::Sheet) return std::nullopt;
  return entry_of_key(*key, index);
}

// The payload of a line after its first "=", as a view when it holds no escape.
std::string_view payload_text(std::string_view line, std::size_t from, TextStore& store) {
  const std::string_view payload = line.substr(from);
  if (payload.find('\\') == std::string_view::npos) return payload;
  return store.keep(st::unescape_spreadsheet_text(payload));
}

// Sheet-text escapes read for trimming: a backslash before any other character gives that
// character; one at the end stays.
std::string unescaped_for_trimming(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
  }
  return out;
}

// The value part of a compared line: after its first "=" when a cell reference comes before it.
std::string_view value_part(std::string_view compared) {
  if (const auto lead = st::leading_written_reference(compared); lead && lead->length < compared.size() &&
                                                                  compared[lead->length] == '=')
    return compared.substr(lead->length + 1);
  const std::size_t eq = compared.find('=');
  if (eq != std::string_view::npos && st::parse_cell_reference(compared.substr(0, eq))) return compared.substr(eq + 1);
  return compared;
}

void form_cell(Cell& cell, std::size_t row_number, const ComparedLines& lines, const text_rules::TextRules& rules,
               bool compare_formulas, TextStore& store) {
  const domain::TextCompareOptions& options = rules.options();
  const auto line_of = [&](CellPart part) -> std::optional<std::string_view> {
    const auto index = cell.line(part);
    if (!index) return std::nullopt;
    return lines.at(*index);
  };
  std::optional<std::string_view> value_key;
  if (cell.line(CellPart::Value)) {
    const auto compared = line_of(CellPart::Value);
    if (!compared) return;  // the whole value is ignored: nothing of the cell takes part
    std::string_view part = value_part(*compared);
    bool kept = lines.borrows_text();  // a view into the sheet text lives as long as the sheets
    if (options.trim_whitespace || options.ignore_whitespace || options.ignore_all_whitespace) {
      std::string escaped;
      st::append_escaped_spreadsheet_text(escaped, text::transform(unescaped_for_trimming(part), options));
      if (escaped != part) {
        part = store.keep(escaped);
        kept = true;
      }
    }
    if (!part.empty()) value_key = kept ? part : store.keep(part);
  }
  std::optional<std::string> formula_key;
  if (compare_formulas && cell.formula() && line_of(CellPart::Formula))
    formula_key = text::transform(relative_formula_in(*cell.formula(), row_number, cell.column()), options);
  std::optional<std::string> comment_key;
  std::optional<std::string> link_key;
  if (const CellNotes* notes = cell.notes()) {
    if (notes->comment && line_of(CellPart::Comment)) {
      std::string key = text::transform(*notes->comment, options);
      if (!key.empty()) comment_key = std::move(key);
    }
    if (notes->link && line_of(CellPart::Link)) {
      std::string key = text::transform(*notes->link, options);
      if (!key.empty()) link_key = std::move(key);
    }
  }
  if (!formula_key && !comment_key && !link_key) {
    if (value_key) cell.compared = value_key;
    return;
  }
  std::string form(value_key.value_or(std::string_view()));
  form += FORMULA_MARK;
  if (formula_key) form += *formula_key;
  if (comment_key) {
    form += COMMENT_MARK;
    st::append_escaped_spreadsheet_text(form, *comment_key);
  }
  if (link_key) {
    form += LINK_MARK;
    st::append_escaped_spreadsheet_text(form, *link_key);
  }
  cell.compared = store.keep(form);
}

void store_entry(Cell& cell, const Entry& entry, const text::LineTable& table, TextStore& store) {
  const std::string_view line = table[entry.line].text;
  const std::size_t eq = line.find('=');
  // The "=" that ends a formula's key starts its text.
  const std::string_view text = payload_text(line, entry.part() == CellPart::Formula ? eq : eq + 1, store);
  switch (entry.part()) {
    case CellPart::Value: cell.value = text; break;
    case CellPart::Formula: cell.set_formula(text); break;
    case CellPart::Comment:
    case CellPart::Link: cell.set_note(entry.part(), text); break;
  }
  cell.set_line(entry.part(), entry.line < Cell::NO_LINE ? static_cast<std::uint32_t>(entry.line) : Cell::NO_LINE);
}

// A sheet's rows built one row's entries (in order) at a time.
class SheetBuilder {
 public:
  SheetBuilder(const SheetEntries& header, std::size_t row_count, const text::LineTable& table,
               const ComparedLines& lines, const text_rules::TextRules& rules, bool compare_formulas,
               std::shared_ptr<TextStore> store)
      : table_(table), lines_(lines), rules_(rules), compare_formulas_(compare_formulas) {
    sheet_.name = header.name;
    sheet_.line = header.line;
    sheet_.store = std::move(store);
    sheet_.rows.reserve(row_count);
  }

  void add_row(std::span<const Entry> entries) {
    // Counted first, so that every list is sized once.
    std::size_t cells = 0;
    for (std::size_t j = 0; j < entries.size(); ++j)
      if (j == 0 || entries[j].column != entries[j - 1].column) ++cells;
    Row& row = sheet_.rows.emplace_back();
    row.number = static_cast<std::size_t>(entries.front().row);
    row.cells.reserve(cells);
    for (std::size_t j = 0; j < entries.size(); ++j) {
      if (j == 0 || entries[j].column != entries[j - 1].column)
        row.cells.emplace_back().set_column(static_cast<std::size_t>(entries[j].column));
      store_entry(row.cells.back(), entries[j], table_, *sheet_.store);
    }
    for (Cell& cell : row.cells) form_cell(cell, row.number, lines_, rules_, compare_formulas_, *sheet_.store);
  }

  // The rows' texts one after another, each ended by a line feed: the row comparison reads them
  // as lines where they lie.
  Sheet finish() {
    std::size_t total = 0;
    for (const Row& row : sheet_.rows) {
      const std::size_t size = compared_row_size(row.cells);
      if (size > 0) total += size + 1;
    }
    if (total == 0) return std::move(sheet_);
    char* at = sheet_.store->block(total);
    sheet_.row_lines = std::string_view(at, total);
    std::string joined;
    for (Row& row : sheet_.rows) {
      joined.clear();
      append_compared_row(row.cells, joined);
      if (joined.empty()) continue;
      if (joined.size() + 1 > static_cast<std::size_t>(sheet_.row_lines.data() + total - at)) {
        row.compared = sheet_.store->keep(joined);  // never: the sizes were counted alike
        continue;
      }
      std::memcpy(at, joined.data(), joined.size());
      row.compared = std::string_view(at, joined.size());
      at[joined.size()] = '\n';
      at += joined.size() + 1;
    }
    return std::move(sheet_);
  }

 private:
  const text::LineTable& table_;
  const ComparedLines& lines_;
  const text_rules::TextRules& rules_;
  bool compare_formulas_;
  Sheet sheet_;
};

Sheet build_sheet(const SheetEntries& header, std::span<Entry> entries, const text::LineTable& table,
                  const ComparedLines& lines, const text_rules::TextRules& rules, bool compare_formulas,
                  std::shared_ptr<TextStore> store) {
  if (!std::is_sorted(entries.begin(), entries.end(), entry_before))
    std::stable_sort(entries.begin(), entries.end(), entry_before);
  std::size_t row_count = 0;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (i == 0 || entries[i].row != entries[i - 1].row) ++row_count;
  SheetBuilder builder(header, row_count, table, lines, rules, compare_formulas, std::move(store));
  for (std::size_t i = 0; i < entries.size();) {
    std::size_t end = i;
    while (end < entries.size() && entries[end].row == entries[i].row) ++end;
    builder.add_row(std::span<const Entry>(entries).subspan(i, end - i));
    i = end;
  }
  return builder.finish();
}

}  // namespace

void append_compared_row(std::span<const Cell> cells, std::string& joined) {
  const std::size_t start = joined.size();
  for (const Cell& cell : cells) {
    if (!cell.compared) continue;
    if (joined.size() > start) joined += '\t';
    st::push_column_name(joined, cell.column());
    joined += '=';
    joined += *cell.compared;
  }
}

std::size_t compared_row_size(std::span<const Cell> cells) {
  std::size_t size = 0;
  for (const Cell& cell : cells) {
    if (!cell.compared) continue;
    if (size > 0) ++size;
    ++size;  // the column's last letter
    for (std::uint64_t n = cell.column(); n >= 26; n = n / 26 - 1) ++size;
    size += 1 + cell.compared->size();
  }
  return size;
}

OptionalText compared_row_text(std::span<const Cell> cells, TextStore& store) {
  std::string joined;
  append_compared_row(cells, joined);
  if (joined.empty()) return std::nullopt;
  return store.keep(joined);
}

std::string written_lines(std::string_view text) {
  // With line feeds alone, the lines are the text itself, a last one without its feed given one.
  if (text.find('\r') == std::string_view::npos) {
    std::string out;
    out.reserve(text.size() + 1);
    out.assign(text);
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
  }
  const text::LineTable table(text);
  std::string out;
  out.reserve(text.size() + 1);
  for (const text::SourceLine line : table) {
    out += line.text;
    out += '\n';
  }
  return out;
}

std::expected<SheetsRead, errors::AppError> read(std::string_view text, const text_rules::TextRules& rules,
                                                 bool compare_formulas, const CancelledCheck& cancelled) {
  const text::LineTable table(text);
  const ComparedLines lines = compared_lines(text, table, rules);
  SheetsRead result;
  result.as_written = lines.borrows_text();
  if (!result.as_written) {
    result.compared_text.reserve(text.size() + 1);
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (const auto line = lines.at(i)) result.compared_text += *line;
      result.compared_text += '\n';
    }
  }
  auto store = std::make_shared<TextStore>();
  // One look at the lines: a sheet whose cell lines come in row, column and part order, as the
  // writers write them, is built row by row as they are read, its entries never listed whole.
  // Only from a line out of order on is the sheet's building dropped, to be listed, sorted and
  // built once its end is known.
  std::optional<SheetEntries> header;
  std::optional<SheetBuilder> builder;
  std::vector<Entry> entries;  // the row being read
  const auto close_sheet = [&](std::size_t end) {
    if (!header) return;
    header->end = end;
    if (header->sorted) {
      if (!entries.empty()) builder->add_row(entries);
      result.sheets.push_back(builder->finish());
    } else {
      std::vector<Entry> listed;
      listed.reserve(header->count);
      for (std::size_t i = header->begin; i < header->end; ++i)
        if (const auto entry = entry_of(table[i].text, i)) listed.push_back(*entry);
      result.sheets.push_back(build_sheet(*header, listed, table, lines, rules, compare_formulas, store));
    }
    entries.clear();
    builder.reset();
    header.reset();
  };
  const auto open_sheet = [&](std::string name, std::size_t line, std::size_t begin) {
    header.emplace();
    header->name = std::move(name);
    header->line = line;
    header->begin = begin;
    builder.emplace(*header, 0, table, lines, rules, compare_formulas, store);
  };
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i % CANCEL_EVERY_LINES == 0 && cancelled && cancelled()) return std::unexpected(errors::cancelled_error());
    const std::string_view line = table[i].text;
    const auto key = st::parse_spreadsheet_line_key(line);
    if (!key) continue;
    if (key->kind == st::LineKey::Kind::Sheet) {
      if (cancelled && cancelled()) return std::unexpected(errors::cancelled_error());
      close_sheet(i);
      auto parsed = st::parse_spreadsheet_line(line);
      open_sheet(std::move(std::get<st::SheetLine>(*parsed).name), i, i + 1);
      continue;
    }
    if (!header) open_sheet(DEFAULT_SHEET, i, i);
    const Entry entry = entry_of_key(*key, i);
    SheetEntries& sheet = *header;
    if (sheet.count > 0 && sheet.sorted && entry_before(entry, sheet.last)) {
      sheet.sorted = false;
      builder.reset();
      std::vector<Entry>().swap(entries);
    }
    sheet.last = entry;
    ++sheet.count;
    if (!sheet.sorted) continue;
    if (!entries.empty() && entries.back().row != entry.row) {
      builder->add_row(entries);
      entries.clear();
    }
    entries.push_back(entry);
  }
  if (cancelled && cancelled()) return std::unexpected(errors::cancelled_error());
  close_sheet(table.size());
  return result;
}

}  // namespace quorvel::comparison::document::spreadsheet
