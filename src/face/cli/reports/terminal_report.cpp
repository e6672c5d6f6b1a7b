/*
 * Builds the complete terminal report of a comparison. renderer_for maps a view to a renderer, and
 * terminal_report runs that renderer's body and then append_tail, which adds git notes, column
 * changes, warnings and notes. The bodies either list records directly or go through text_path,
 * which chooses between a text diff, a list of values and a short statement that nothing counted
 * differs. Record types are asked for at run time, and a result holding another kind falls back to
 * its JSON form, to an empty list or to the heading alone, depending on the report.
 */
#include "face/cli/reports/terminal_report.hpp"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "face/cli/reports/binary_report.hpp"
#include "face/cli/reports/counts.hpp"
#include "face/cli/reports/entry_report.hpp"
#include "face/cli/reports/terminal_lines.hpp"
#include "face/cli/terminal/paint.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "face/cli/terminal/text_diff.hpp"
#include "core/text_rules/text_rules.hpp"
#include "formats/domain/line_difference.hpp"
#include "formats/domain/structured_difference.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::cli::reports {

namespace {

using comparison::runner::ExtractedResult;
using comparison::runner::LineResult;
using comparison::runner::StructuredResult;
using comparison::runner::TableResult;

constexpr std::string_view RAW_JSON_COLOUR = "38;2;210;215;225";
// The git lines land inside the heading, which is one painted span over two lines. The template
// therefore ends the heading's colour, prints the block in bold and starts "1;36" again, the code
// of HEADING_COLOUR, for the rest of the heading. Both have to change together.
constexpr std::string_view GIT_HEADER_TEMPLATE = "\x1b[0m\x1b[1m{}\x1b[0m\x1b[1;36m";
// Data files with a line longer than this show their values, not a text diff.
constexpr std::size_t LONGEST_DIFFED_DATA_LINE = 400;
// Said when the total is 0 although the two texts are not equal, so that "No differences found"
// does not read as "the files are the same".
constexpr std::string_view UNCOUNTED_TEXT_DIFFERENCES =
    "Their text differs only in what this comparison does not count, such as the order of rows or keys";
constexpr std::string_view NO_BREAKING_API_CHANGES = "No breaking API changes found by the heuristic rules";
// The grammar of a diff whose language is neither given nor detected.
constexpr std::string_view PLAIN_GRAMMAR = "text";

// The defaults are static, so the returned reference stays good after the call even when the
// options carry no text rules.
const domain::TextCompareOptions& text_options(const TerminalOptions& options) {
  static const domain::TextCompareOptions defaults;
  return options.text != nullptr ? *options.text : defaults;
}

// A member as cell text: null or missing is empty, a string its text, anything else compact JSON.
std::string cell_text(const value::Value* member) {
  if (member == nullptr || member->is_null()) return {};
  // A string is returned without quotes, so a cell reads as name: value and not as JSON.
  if (const std::string* text = member->if_string()) return *text;
  return value::to_compact_json(*member);
}

void append_side_line(std::string& out, std::string_view marker, std::string_view text, bool colour) {
  // Any marker other than "-" gets the colour of added text; the callers here pass only "-" and
  // "+".
  const std::string_view code = marker == "-" ? REMOVED_COLOUR : ADDED_COLOUR;
  // The text is sanitized after it is put together, so a line break in a value cannot break the
  // line in two.
  terminal::append_painted_line(out, code, terminal::sanitize_terminal(fmt::format("  {} {}", marker, text)), colour);
}

// The JSON is made safe line by line: its line breaks are its layout, and its strings hold none.
std::string safe_pretty_json(const value::Value& v) {
  // Sanitizing the whole text at once would turn the layout's line breaks into visible signs as
  // well.
  const std::string json = value::to_pretty_json(v);
  std::string out;
  out.reserve(json.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t end = json.find('\n', start);
    // On the last line end is npos. The length is then still far larger than what is left, and
    // substr cuts it to the end of the text.
    out += terminal::sanitize_terminal(std::string_view(json).substr(start, end - start));
    if (end == std::string::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

// A result without records gives a null value, so callers need no check of their own.
value::Value json_of(const TerminalResult& result) {
  return result.differences != nullptr ? comparison::runner::differences_value(*result.differences) : value::Value();
}

// The structured records of a result: its own, or those read back from the JSON form of records
// of another kind (none when they do not read).
const std::vector<domain::StructuredDifference>* structured_records(const TerminalResult& result,
                                                                    std::vector<domain::StructuredDifference>& storage) {
  // The returned pointer leads either into the result or into storage. The caller must keep both
  // alive, and must not change storage while it reads the records.
  if (const auto* structured = result.records<StructuredResult>()) return &structured->differences;
  auto read = domain::read_structured_differences(json_of(result));
  // Null means the records could not be read, which is not the same as an empty list:
  // terminal_value_report prints the raw JSON for null and only the heading for an empty list.
  if (!read) return nullptr;
  storage = std::move(*read);
  return &storage;
}

// Differences of type Warning are skipped here; the tail prints the texts in result.warnings.
// Records that cannot be read leave just the heading, unlike in terminal_value_report.
std::string structured_list(const TerminalResult& result, bool colour) {
  std::string out = terminal_heading(result, colour);
  std::vector<domain::StructuredDifference> storage;
  if (const auto* differences = structured_records(result, storage)) {
    for (const domain::StructuredDifference& difference : *differences)
      if (difference.difference_type != domain::DifferenceType::Warning)
        out += terminal_structured_line(difference, colour);
  }
  return out;
}

// The line records of a document or notebook comparison, and for each whether it is a
// formatting change (empty when formatting was not compared).
struct DocumentLines {
  std::span<const domain::LineDifference> lines;
  const std::vector<bool>* formatting = nullptr;
};

// Both members refer into the result, so they are valid only as long as it is. Line records carry
// no formatting flags, and any other kind gives an empty span.
DocumentLines document_lines(const TerminalResult& result) {
  if (const auto* extracted = result.records<ExtractedResult>())
    return {extracted->differences, &extracted->formatting_changes};
  if (const auto* lines = result.records<LineResult>()) return {lines->differences, nullptr};
  return {};
}

std::string document_list(const TerminalResult& result, bool colour) {
  std::string out = terminal_heading(result, colour);
  const DocumentLines document = document_lines(result);
  for (std::size_t i = 0; i < document.lines.size(); ++i) {
    const domain::LineDifference& difference = document.lines[i];
    terminal::append_painted_line(out, ROW_LINE_COLOUR, terminal::sanitize_terminal(difference.summary), colour);
    // The flags run parallel to the lines by index. The size check makes a line past the end of
    // the flags an ordinary change, which also covers an empty list.
    const bool formatting =
        document.formatting != nullptr && i < document.formatting->size() && (*document.formatting)[i];
    // A formatting change shows one "=" line with the right preview in place of a "-" and "+"
    // pair. Without a right preview only its summary is printed.
    if (formatting) {
      if (difference.right_preview) {
        terminal::append_painted_line(
            out, DIM_COLOUR, fmt::format("  = {}", terminal::sanitize_terminal(*difference.right_preview)), colour);
      }
      continue;
    }
    if (difference.left_preview) append_side_line(out, "-", *difference.left_preview, colour);
    if (difference.right_preview) append_side_line(out, "+", *difference.right_preview, colour);
  }
  return out;
}

// The summaries and previews of lines matched in any order; there are no hunks to show.
std::string unordered_line_list(const TerminalResult& result, bool colour) {
  std::string out = terminal_heading(result, colour);
  if (const auto* lines = result.records<LineResult>()) {
    for (const domain::LineDifference& line : lines->differences) {
      out += terminal::sanitize_terminal(line.summary) + '\n';
      if (line.left_preview) append_side_line(out, "-", *line.left_preview, colour);
      if (line.right_preview) append_side_line(out, "+", *line.right_preview, colour);
    }
  }
  return said_when_matching(std::move(out), result.summary.total, colour);
}

// A missing text counts as having no long line. The limit of 401 is enough to tell a line of 400
// characters, which is still diffed, from a longer one.
bool has_long_line(std::optional<std::string_view> text) {
  bool found = false;
  if (text) {
    encodings::for_each_line(*text, [&](std::string_view line) {
      found = encodings::char_count(line, LONGEST_DIFFED_DATA_LINE + 1) > LONGEST_DIFFED_DATA_LINE;
      // The callback returns false at the first long line. The scan has to end there, because
      // found is set anew for each line and a short one after it would clear the answer.
      return !found;
    });
  }
  return found;
}

// Data files whose text is one long line (minified JSON, say) diff poorly: their values say more.
bool shows_values_for_long_lines(const TerminalExecution& execution) {
  // With a total of 0 this is false even for long lines, so text_path goes on to its branch for
  // matching files and can say when the texts differ in uncounted ways.
  return execution.result.summary.total != 0 &&
         (has_long_line(execution.left_source.text) || has_long_line(execution.right_source.text));
}

// The left side decides when both have a language; the right one is used only when the left has
// none.
std::optional<std::string_view> detected_language(const TerminalExecution& execution) {
  if (execution.left_source.language) return execution.left_source.language;
  return execution.right_source.language;
}

std::string api_block(std::span<const domain::ApiFinding> findings, bool colour) {
  // The pointers lead into findings, so the block can be written in two passes, count first and
  // lines after, without copying a finding.
  std::vector<const domain::ApiFinding*> shown;
  std::uint64_t breaking = 0;
  for (const domain::ApiFinding& finding : findings) {
    // Findings known not to break anything are left out of both the count and the list. If nothing
    // else is there, the block is the single line saying so.
    if (finding.compatibility == domain::Compatibility::NonBreaking) continue;
    shown.push_back(&finding);
    if (finding.compatibility == domain::Compatibility::Breaking) ++breaking;
  }
  std::string out;
  terminal::append_painted_line(
      out, HEADING_COLOUR,
      shown.empty() ? std::string(NO_BREAKING_API_CHANGES) : breaking_count(breaking, shown.size() - breaking), colour);
  for (const domain::ApiFinding* finding : shown) {
    // Breaking findings get "!" in the colour of removals, the others "?" in the colour of
    // changes. The order is that of the findings, not sorted by weight.
    const bool is_breaking = finding->compatibility == domain::Compatibility::Breaking;
    terminal::append_painted_line(out, is_breaking ? REMOVED_COLOUR : CHANGED_COLOUR,
                                  fmt::format("{} {}", is_breaking ? "!" : "?",
                                              terminal::sanitize_terminal(finding->description)),
                                  colour);
  }
  return out;
}

// How the text path shows the two texts: the text diff of a text comparison under its rules,
// or the diff titled with the mode's label, data files with long lines showing their values.
enum class TextPath : std::uint8_t { Text, Data, Titled };

// Fills in the rule fields of diff and renders it. Both texts must be present, which text_path has
// checked before the call.
std::string text_diff_body(const TerminalExecution& execution, const TerminalOptions& options, bool colour,
                           terminal::TerminalDiffOptions& diff) {
  const TerminalResult& result = execution.result;
  const domain::TextCompareOptions& text = text_options(options);
  std::optional<std::string> comment_language;
  // The language used for comment rules is the catalog's if given, else the detected one.
  // options.language is not consulted here; text_path uses it for the grammar alone.
  if (options.catalog_language) comment_language = std::string(*options.catalog_language);
  else if (const auto detected = detected_language(execution)) comment_language = std::string(*detected);
  // Options that do not compile show the diff without rules; the comparison has said why.
  std::optional<comparison::text_rules::TextRules> rules;
  if (auto compiled = comparison::text_rules::TextRules::compile(text, comment_language)) rules.emplace(std::move(*compiled));
  // This points at the local rules, so diff.rules is good only until this function returns. The
  // rendering has to happen in here, and the caller must not render with the same diff again.
  diff.rules = rules ? &*rules : nullptr;
  diff.line_endings_normalized = text.normalize_line_endings;
  // When the comparison kept its alignment, the diff is given it by pointer, so the result has to
  // outlive the rendering.
  if (const auto* lines = result.records<LineResult>(); lines != nullptr && lines->alignment)
    diff.alignment = &*lines->alignment;
  return said_when_matching(
      terminal::render_terminal_diff(*execution.left_source.text, *execution.right_source.text, diff),
      result.summary.total, colour);
}

std::string text_path(const TerminalExecution& execution, const TerminalOptions& options, bool colour, TextPath path) {
  const TerminalResult& result = execution.result;
  const std::uint64_t total = result.summary.total;
  // Without both texts there is nothing to diff, so the values are listed. Data files with long
  // lines take the same way, but only when something differs. This check must stay first, since
  // the code below dereferences both texts. The early return also means that no API block follows
  // a value list.
  if (!execution.left_source.text || !execution.right_source.text ||
      (path == TextPath::Data && shows_values_for_long_lines(execution)))
    return said_when_matching(terminal_value_report(result, colour), total, colour);

  terminal::TerminalDiffOptions diff;
  diff.left_name = std::string(result.left);
  diff.right_name = std::string(result.right);
  // A language given by the user wins over a detected one, and "text" is the last resort.
  // language_given records which case it was, as the name alone would not show it.
  const auto language = options.language ? options.language : detected_language(execution);
  diff.language = std::string(language.value_or(PLAIN_GRAMMAR));
  diff.context = options.context;
  diff.language_given = options.language.has_value();
  diff.colour = colour;

  std::string out;
  if (path == TextPath::Text) {
    // Lines matched in any order have no common sequence that a diff could follow, so a plain list
    // is returned and the prepared diff is not used.
    if (text_options(options).ignore_line_order) return unordered_line_list(result, colour);
    out = text_diff_body(execution, options, colour, diff);
  } else if (total == 0) {
    // Nothing counted differs, so there is no diff to draw. The texts are still compared as they
    // are: two JSON files that differ only in key order, with a total of 0, get the extra sentence
    // before "No differences found".
    out = terminal_heading(result, colour);
    if (*execution.left_source.text != *execution.right_source.text) out += std::string(UNCOUNTED_TEXT_DIFFERENCES) + '\n';
    out = said_when_matching(std::move(out), total, colour);
  } else {
    // The title is set only on this path; a text comparison leaves it as it was.
    diff.title = std::string(shown_mode_label(result));
    out = said_when_matching(
        terminal::render_terminal_diff(*execution.left_source.text, *execution.right_source.text, diff), total, colour);
  }
  // Findings are added whatever the total is, so the block can also follow "No differences found".
  // Only structured records can carry them.
  if (const auto* structured = result.records<StructuredResult>(); structured != nullptr && structured->findings)
    out += api_block(*structured->findings, colour);
  return out;
}

// Like the bodies below it, this fits one report to the signature that the renderers share;
// options stay unnamed where they have no effect. The closing line for a total of 0 is added here,
// which keeps the report functions free of it.
std::string structured_body(const TerminalExecution& execution, const TerminalOptions&, bool colour) {
  const TerminalResult& result = execution.result;
  return said_when_matching(structured_list(result, colour), result.summary.total, colour);
}

// The same value list that text_path falls back to, here as the regular form of a view.
std::string value_body(const TerminalExecution& execution, const TerminalOptions&, bool colour) {
  const TerminalResult& result = execution.result;
  return said_when_matching(terminal_value_report(result, colour), result.summary.total, colour);
}

// Rows are listed only when something differs. With a total of 0 the work goes to text_path, which
// can add that the texts differ in ways not counted, such as the order of rows.
std::string table_body(const TerminalExecution& execution, const TerminalOptions& options, bool colour) {
  if (execution.result.summary.total != 0) return terminal_csv_report(execution.result, colour);
  return text_path(execution, options, colour, TextPath::Titled);
}

// terminal_entry_report ends with its counts, so for a total of 0 the closing line stands below
// them.
std::string entry_body(const TerminalExecution& execution, const TerminalOptions&, bool colour) {
  const TerminalResult& result = execution.result;
  return said_when_matching(terminal_entry_report(result, colour), result.summary.total, colour);
}

std::string byte_body(const TerminalExecution& execution, const TerminalOptions&, bool colour) {
  const TerminalResult& result = execution.result;
  return said_when_matching(terminal_binary_report(result, colour), result.summary.total, colour);
}

// Serves both extracted documents and line records; document_lines sorts out which one the result
// holds.
std::string document_body(const TerminalExecution& execution, const TerminalOptions&, bool colour) {
  const TerminalResult& result = execution.result;
  return said_when_matching(document_list(result, colour), result.summary.total, colour);
}

std::string text_body(const TerminalExecution& execution, const TerminalOptions& options, bool colour) {
  // The text, data and titled bodies differ only in the path they name. Text applies the
  // comparison's rules, Data may switch to values for long lines, and Titled does neither.
  return text_path(execution, options, colour, TextPath::Text);
}

std::string data_body(const TerminalExecution& execution, const TerminalOptions& options, bool colour) {
  return text_path(execution, options, colour, TextPath::Data);
}

std::string titled_body(const TerminalExecution& execution, const TerminalOptions& options, bool colour) {
  return text_path(execution, options, colour, TextPath::Titled);
}

// Puts the lines after the first line of the report: a heading "A" over "B" with the line "old
// mode" becomes "A", "old mode", "B".
void insert_git_header_lines(std::string& report, std::span<const std::string> lines, bool colour) {
  if (lines.empty()) return;
  std::string block;
  // Each line is sanitized by itself and then given its break, since sanitizing the joined block
  // would make the breaks visible signs.
  for (const std::string& line : lines) block += terminal::sanitize_terminal(line) + '\n';
  if (colour) block = fmt::format(GIT_HEADER_TEMPLATE, block);
  const std::size_t line_break = report.find('\n');
  // A report without a line break gets the block at its end.
  report.insert(line_break == std::string::npos ? report.size() : line_break + 1, block);
}

void append_column_line(std::string& out, std::string_view label, std::span<const std::string> columns,
                        std::string_view code, bool colour) {
  // With no columns nothing is written, not even the label.
  if (columns.empty()) return;
  std::string names;
  for (const std::string& column : columns) {
    if (!names.empty()) names += ", ";
    names += terminal::sanitize_terminal(column);
  }
  terminal::append_painted_line(out, code, fmt::format("{}: {}", label, names), colour);
}

// The order matters. The git lines go in first, at a place found by the first line break of the
// body; everything else is appended behind the body. Notes come last and are printed for every
// renderer.
void append_tail(std::string& out, const TerminalRenderer& renderer, const TerminalResult& result,
                 const TerminalOptions& options, bool colour) {
  insert_git_header_lines(out, options.git_notes, colour);
  // A renderer that lists warnings itself is skipped here, or they and the warning count would
  // appear twice.
  if (!renderer.lists_warnings) {
    // Column changes belong to table records and are printed even when no row differs, as they do
    // not depend on the total.
    if (const auto* table = result.records<TableResult>()) {
      append_column_line(out, "Columns added", table->added_columns, ADDED_COLOUR, colour);
      append_column_line(out, "Columns removed", table->removed_columns, REMOVED_COLOUR, colour);
    }
    out += terminal_warning_lines(result.warnings, colour);
    if (auto note = result.summary.warning_note()) terminal::append_painted_line(out, DIM_COLOUR, *note, colour);
  }
  for (const std::string& note : result.notes)
    terminal::append_painted_line(out, DIM_COLOUR, fmt::format("note: {}", terminal::sanitize_terminal(note)), colour);
}

}  // namespace

const TerminalRenderer STRUCTURED_LIST{structured_body};
const TerminalRenderer VALUE_LIST{value_body};
const TerminalRenderer TABLE_ROWS{table_body};
// The flag is set because terminal_entry_report prints the warnings itself, drops those an entry
// line already tells and puts the warning count in its last line.
const TerminalRenderer ENTRY_LIST{entry_body, true};
const TerminalRenderer BYTE_REPORT{byte_body};
const TerminalRenderer DOCUMENT_LIST{document_body};
const TerminalRenderer TEXT_DIFF{text_body};
const TerminalRenderer DATA_DIFF{data_body};
const TerminalRenderer TITLED_DIFF{titled_body};

// The renderers are constants of this namespace, so the reference stays valid for the whole run. A
// new view needs a case here; a value without one is shown as a text diff.
const TerminalRenderer& renderer_for(comparison::registry::TerminalView view) noexcept {
  using V = comparison::registry::TerminalView;
  switch (view) {
    case V::StructuredList: return STRUCTURED_LIST;
    case V::ValueList: return VALUE_LIST;
    case V::TableRows: return TABLE_ROWS;
    case V::EntryList: return ENTRY_LIST;
    case V::ByteReport: return BYTE_REPORT;
    case V::DocumentList: return DOCUMENT_LIST;
    case V::TextDiff: return TEXT_DIFF;
    case V::DataDiff: return DATA_DIFF;
    case V::TitledDiff: return TITLED_DIFF;
  }
  return TEXT_DIFF;
}

std::string terminal_value_report(const TerminalResult& result, bool colour) {
  std::string out = terminal_heading(result, colour);
  // Holds records read back from JSON. It has to live until the loop below is done, because
  // differences may point into it.
  std::vector<domain::StructuredDifference> storage;
  const auto* differences = structured_records(result, storage);
  if (differences == nullptr) {
    // Records that do not read as structured ones are shown as their JSON, so the user still sees
    // them. It must be made safe line by line first, to keep its layout.
    terminal::append_painted_line(out, RAW_JSON_COLOUR, safe_pretty_json(json_of(result)), colour);
    return out;
  }
  for (const domain::StructuredDifference& difference : *differences) {
    if (difference.difference_type == domain::DifferenceType::Warning) continue;
    out += terminal_structured_line(difference, colour);
    // A missing value and a JSON null both print no line, so an added key shows "+" alone. Other
    // values are printed as compact JSON, which keeps each on one line and strings in quotes.
    if (difference.left_value && !difference.left_value->is_null())
      append_side_line(out, "-", value::to_compact_json(*difference.left_value), colour);
    if (difference.right_value && !difference.right_value->is_null())
      append_side_line(out, "+", value::to_compact_json(*difference.right_value), colour);
  }
  return out;
}

std::string terminal_csv_report(const TerminalResult& result, bool colour) {
  std::string out = terminal_heading(result, colour);
  const auto* table = result.records<TableResult>();
  // Records of another kind leave only the heading; there is no JSON fallback as in
  // terminal_value_report.
  if (table == nullptr) return out;
  for (const domain::CsvRowDifference& row : table->differences) {
    // The names are views into the row's cells, which stay in place while the line is put
    // together.
    std::vector<std::string_view> columns;
    for (const domain::CsvCellDifference& cell : row.changed_cells) columns.push_back(cell.column);
    using domain::RowDifferenceType;
    const RowDifferenceType type = row.difference_type;
    // Changed columns are named only when there are some: key 7 with cells a and b gives "Row 7
    // changed: a, b". In every other case the row type's spelling follows the key.
    const std::string row_line = type == RowDifferenceType::Changed && !columns.empty()
                                     ? fmt::format("Row {} changed: {}", row.key, fmt::join(columns, ", "))
                                     : fmt::format("Row {} {}", row.key, domain::spelling(type));
    // Keys and column names come from the compared files, so the finished line is sanitized as a
    // whole.
    terminal::append_painted_line(out, ROW_LINE_COLOUR, terminal::sanitize_terminal(row_line), colour);
    if (type == RowDifferenceType::Removed || type == RowDifferenceType::Added) {
      // A removed row exists only on the left and an added one only on the right. If that side is
      // missing or no object, the marker line is still written, with no cells after it.
      const std::optional<value::Value>& side = type == RowDifferenceType::Removed ? row.left : row.right;
      std::string cells_text;
      if (const value::Object* object = side ? side->if_object() : nullptr) {
        for (const auto& member : *object) {
          if (!cells_text.empty()) cells_text += ", ";
          cells_text += fmt::format("{}: {}", member.first, cell_text(&member.second));
        }
      }
      append_side_line(out, type == RowDifferenceType::Removed ? "-" : "+", cells_text, colour);
      // A whole row has been written as one line, so the cell by cell form below is for the other
      // row types only.
      continue;
    }
    for (const domain::CsvCellDifference& cell : row.changed_cells) {
      // Each side is printed on its own condition. A cell with no left value shows only its "+"
      // line, and one with no right value only its "-" line.
      if (cell.left_value) append_side_line(out, "-", fmt::format("{}: {}", cell.column, *cell.left_value), colour);
      if (cell.right_value) append_side_line(out, "+", fmt::format("{}: {}", cell.column, *cell.right_value), colour);
    }
  }
  return out;
}

std::string terminal_report(const TerminalRenderer& renderer, const TerminalExecution& execution,
                            const TerminalOptions& options, bool colour) {
  // The body has to be complete before the tail runs, since the tail inserts the git lines into it
  // as well as adding to its end.
  std::string out = renderer.body(execution, options, colour);
  append_tail(out, renderer, execution.result, options, colour);
  return out;
}

}  // namespace quorvel::cli::reports
