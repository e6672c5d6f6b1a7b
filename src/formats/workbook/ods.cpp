/*
 * Reads an OpenDocument spreadsheet by pulling XML events from its content.xml, which stays in
 * memory as one string. open_ods unpacks that part and calls load, which walks it once to note the
 * sheets' names, visibility and start offsets. read_cells then starts a new parser at the chosen
 * offset, so sheets can be read in any order and more than once, but not before load has run. It
 * gathers the cells of a row with their repeat counts and expands them into the sink when the row
 * ends.
 */
#include <charconv>
#include <limits>
#include <unordered_set>

#include "formats/workbook/internal/parts.hpp"
#include "formats/workbook/internal/readers.hpp"

namespace quorvel::comparison::workbook::internal {

namespace ods_detail {

using xml::pull::EventKind;
constexpr std::string_view PREFIX = "Ods error: ";
constexpr std::string_view CONTENT = "content.xml";
// Largest zero-based row or column that fits the 32-bit fields of Cell.
constexpr std::uint64_t MAX_POSITION = std::numeric_limits<std::uint32_t>::max();

// A repeat attribute: digits with an optional "+"; anything else counts as 1.
std::uint64_t repeat_count(std::string_view tag, std::string_view name) {
  auto raw = XmlParts::attribute_exact(tag, name);
  if (!raw || raw->empty()) return 1;
  // "+3" gives 3, while "3x", a lone "+" or a number too large for 64 bits gives 1. "0" is
  // accepted as zero, and a cell repeated zero times is dropped by add_cell.
  std::string_view digits = *raw;
  if (digits.front() == '+') digits.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return 1;
  return value;
}

// One cell element of a row, kept with its repeat count: repeats are expanded only when written.
struct RowCell {
  // Zero-based column of the first copy; the others follow directly to its right.
  std::uint64_t column = 0;
  std::uint64_t repeat = 1;
  Value value;
  std::optional<std::string> formula;
};

struct Table {
  std::string name;
  std::size_t begin = 0;  // the table's start tag in content.xml
};

class OdsWorkbook final : public Workbook {
 public:
  explicit OdsWorkbook(std::string content) : content_(std::move(content)) {}
  std::expected<void, Failure> load();

  Kind kind() const noexcept override { return Kind::Ods; }
  const std::vector<Sheet>& sheets() const noexcept override { return sheets_; }
  std::expected<void, Failure> read_cells(std::size_t sheet, Pass pass, const CellSink& sink) override;

 private:
  // The parsers read views into this string, so it must stay unchanged while a read is running.
  std::string content_;
  std::vector<Sheet> sheets_;
  // Byte offsets of the table start tags in content_, in step with sheets_: both grow together in
  // load, so one index serves for both.
  std::vector<std::size_t> starts_;
};

std::expected<void, Failure> OdsWorkbook::load() {
  XmlParts xml(content_, PREFIX, CONTENT);
  std::unordered_set<std::string> hidden_styles;
  std::string style;  // the automatic table style being read
  bool body = false;
  while (true) {
    const auto event = xml.next();
    if (!event) return std::unexpected(event.error());
    if (event->kind == EventKind::end_of_input) break;
    if (event->kind != EventKind::start && event->kind != EventKind::empty) {
      if (event->kind == EventKind::end && event->name == "style:style") style.clear();
      continue;
    }
    const std::string_view name = event->name;
    if (name == "style:style") {
      const auto family = XmlParts::attribute_exact(event->content, "style:family");
      // Styles of other families leave the name empty, which makes the branch below ignore their
      // table properties.
      style = family == "table" ? XmlParts::attribute_exact(event->content, "style:name").value_or("") : "";
    } else if (name == "style:table-properties" && !style.empty()) {
      if (XmlParts::attribute_exact(event->content, "table:display") == "false") hidden_styles.insert(style);
    } else if (name == "office:spreadsheet") {
      body = true;
    } else if (name == "table:table" && body) {
      Sheet sheet;
      sheet.name = XmlParts::attribute_exact(event->content, "table:name").value_or("");
      const auto table_style = XmlParts::attribute_exact(event->content, "table:style-name");
      // This works in a single pass because the automatic styles stand before the spreadsheet body
      // in content.xml, so hidden_styles is already filled.
      if (table_style && hidden_styles.contains(*table_style)) sheet.visibility = Visibility::Hidden;
      sheets_.push_back(std::move(sheet));
      starts_.push_back(event->begin);
    }
  }
  return {};
}

Value typed_value(std::string_view tag, std::string&& text, bool has_text) {
  const auto type = XmlParts::attribute_exact(tag, "office:value-type");
  // Without a declared type the paragraphs decide: text if there were any, otherwise an empty
  // value that add_cell does not store unless there is a formula.
  if (!type) return has_text ? Value(std::move(text)) : Value();
  if (*type == "float" || *type == "percentage" || *type == "currency") {
    const auto raw = XmlParts::attribute_exact(tag, "office:value");
    double number = 0;
    if (raw) {
      std::string_view digits = *raw;
      if (digits.starts_with('+')) digits.remove_prefix(1);
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
      // The whole attribute has to be a number. "+5" gives 5; "1.2.3" falls through to the
      // displayed text.
      if (error == std::errc{} && end == digits.data() + digits.size() && !digits.empty()) return Value(number);
    }
    return has_text ? Value(std::move(text)) : Value();
  }
  if (*type == "date") {
    // Dates and times keep their ISO spelling instead of becoming serial numbers. If the attribute
    // is missing the value is empty, even when the cell shows text.
    if (auto raw = XmlParts::attribute_exact(tag, "office:date-value")) return Value(IsoDateTime{std::move(*raw)});
    return Value();
  }
  if (*type == "time") {
    if (auto raw = XmlParts::attribute_exact(tag, "office:time-value")) return Value(IsoDuration{std::move(*raw)});
    return Value();
  }
  if (*type == "boolean") {
    const auto raw = XmlParts::attribute_exact(tag, "office:boolean-value");
    if (!raw) return Value();
    return Value(*raw == "true" || *raw == "1");
  }
  // The attribute wins over the paragraphs. With neither, the result is an empty string rather
  // than an empty value, so the cell still reaches the sink.
  if (auto raw = XmlParts::attribute_exact(tag, "office:string-value")) return Value(std::move(*raw));
  return has_text ? Value(std::move(text)) : Value(std::string());
}

std::expected<void, Failure> OdsWorkbook::read_cells(std::size_t index, Pass, const CellSink& sink) {
  // An index that load did not record throws std::out_of_range.
  const std::size_t begin = starts_.at(index);
  // Offsets now count from this table's own start tag, which is why an event beginning at 0 can be
  // recognised as that tag below.
  XmlParts xml(std::string_view(content_).substr(begin), PREFIX, CONTENT);
  std::uint64_t row = 0;
  std::uint64_t row_repeat = 1;
  std::uint64_t column = 0;
  std::vector<RowCell> cells;
  // The cell element being read, and its text.
  bool in_cell = false;
  std::string cell_tag;
  std::uint64_t cell_repeat = 1;
  std::string text;
  bool has_text = false;
  int paragraphs = 0;  // paragraphs of this cell begun so far
  int in_paragraph = 0;
  int in_annotation = 0;
  int depth = 0;

  // Cells with neither value nor formula are not stored, but the column moves on regardless. A
  // value repeated 3 times, then 2 blanks, then another value are placed at columns 0, 3 and 5.
  auto add_cell = [&](std::string_view tag, std::string&& cell_text, bool with_text) {
    RowCell cell;
    cell.column = column;
    cell.repeat = cell_repeat;
    cell.value = typed_value(tag, std::move(cell_text), with_text);
    if (auto formula = XmlParts::attribute_exact(tag, "table:formula")) cell.formula = std::move(*formula);
    if (cell_repeat > 0 && (!std::holds_alternative<std::monostate>(cell.value) || cell.formula)) {
      cells.push_back(std::move(cell));
    }
    // Huge repeat counts stop at the maximum instead of wrapping round to low columns.
    column = column + cell_repeat < column ? UINT64_MAX : column + cell_repeat;
  };
  auto write_row = [&]() -> std::expected<void, Failure> {
    // A row without stored cells skips the loop, so a filler row repeated a million times costs
    // one addition. A cell repeated 3 times in a row repeated twice gives 6 sink calls, row by
    // row.
    for (std::uint64_t r = 0; r < row_repeat && !cells.empty(); ++r) {
      const std::uint64_t at = row + r;
      if (at > MAX_POSITION) break;
      for (const RowCell& cell : cells) {
        for (std::uint64_t c = 0; c < cell.repeat; ++c) {
          const std::uint64_t position = cell.column + c;
          if (position > MAX_POSITION) break;
          Cell out{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(position), cell.value, cell.formula};
          // A sink that returns false ends the read with a Failure that has no message and its
          // last flag set.
          if (!sink(std::move(out))) return std::unexpected(Failure{{}, false, true});
        }
      }
    }
    cells.clear();
    row = row + row_repeat < row ? UINT64_MAX : row + row_repeat;
    return {};
  };

  while (true) {
    const auto event = xml.next();
    if (!event) return std::unexpected(event.error());
    if (event->kind == EventKind::end_of_input) break;
    const std::string_view name = event->name;
    // Such a table has no end tag to bring depth back to 0, so without this stop the loop would
    // run on into the next sheet.
    if (event->begin == 0 && event->kind == EventKind::empty) break;  // a table without rows
    // The table's own start tag brings depth to 1 and its end tag back to 0, which ends the read.
    if (event->kind == EventKind::start) ++depth;
    if (event->kind == EventKind::end) --depth;
    if (event->kind == EventKind::start || event->kind == EventKind::empty) {
      const bool empty = event->kind == EventKind::empty;
      if (in_cell) {
        if (name == "office:annotation") {
          // Self-closing elements get no end event, so counting them would leave the counter
          // raised for good.
          if (!empty) ++in_annotation;
        } else if (in_annotation > 0) {
        } else if (name == "text:p" || name == "text:h") {
          // Line breaks go between paragraphs, not after them: "a" and "b" become "a\nb".
          if (paragraphs++ > 0) text += '\n';
          has_text = true;
          if (!empty) ++in_paragraph;
        } else if (in_paragraph > 0 && name == "text:s") {
          // At most 10,000 spaces for one element; "0" counts as one.
          const std::uint64_t count = std::max<std::uint64_t>(repeat_count(event->content, "text:c"), 1);
          text.append(static_cast<std::size_t>(std::min<std::uint64_t>(count, 10'000)), ' ');
        } else if (in_paragraph > 0 && name == "text:tab") {
          text += '\t';
        } else if (in_paragraph > 0 && name == "text:line-break") {
          text += '\n';
        }
        continue;
      }
      if (name == "table:table-row") {
        row_repeat = repeat_count(event->content, "table:number-rows-repeated");
        column = 0;
        if (empty) {
          // A self-closing row has no end event to trigger write_row, so the row position is
          // advanced here.
          row = row + row_repeat < row ? UINT64_MAX : row + row_repeat;
        }
      } else if (name == "table:table-cell" || name == "table:covered-table-cell") {
        cell_repeat = repeat_count(event->content, "table:number-columns-repeated");
        if (empty) {
          add_cell(event->content, std::string(), false);
        } else {
          in_cell = true;
          // The tag is copied because its attributes are read at the cell's end, once the text is
          // complete.
          cell_tag.assign(event->content);
          text.clear();
          has_text = false;
          paragraphs = 0;
        }
      } else if (name == "table:table" && depth > 1) {
        // A table inside a table is not one of the workbook's sheets; its cells are skipped.
      }
      continue;
    }
    if (event->kind == EventKind::end) {
      if (in_cell) {
        if (name == "office:annotation" && in_annotation > 0) {
          --in_annotation;
        } else if ((name == "text:p" || name == "text:h") && in_paragraph > 0 && in_annotation == 0) {
          --in_paragraph;
        } else if (name == "table:table-cell" || name == "table:covered-table-cell") {
          in_cell = false;
          add_cell(cell_tag, std::move(text), has_text);
          text.clear();
        }
        continue;
      }
      if (name == "table:table-row") {
        if (auto written = write_row(); !written) return written;
      } else if (name == "table:table" && depth == 0) {
        break;
      }
      continue;
    }
    // Text outside paragraphs, such as indentation between tags, and text inside annotations stays
    // out of the cell.
    if (in_cell && in_paragraph > 0 && in_annotation == 0) XmlParts::append_text(text, *event);
  }
  return {};
}

}  // namespace ods_detail

std::expected<std::unique_ptr<Workbook>, Failure> open_ods(const std::filesystem::path& path) {
  auto archive = open_package(path, ods_detail::PREFIX);
  if (!archive) return std::unexpected(archive.error());
  auto content = read_part(*archive, ods_detail::CONTENT, ods_detail::PREFIX);
  if (!content) return std::unexpected(content.error());
  // The workbook takes over the text before load records offsets into it; if load fails, both are
  // discarded.
  auto workbook = std::make_unique<ods_detail::OdsWorkbook>(std::move(*content));
  if (auto loaded = workbook->load(); !loaded) return std::unexpected(loaded.error());
  return workbook;
}

}  // namespace quorvel::comparison::workbook::internal
