/*
 * Renders one comparison as terminal text in two steps: body picks a renderer by the result's
 * mode, then append_tail adds what is common to the modes. Modes without a renderer of their own
 * go to text_path, which chooses between a text diff and a list of values. The colour flag is
 * decided once at the top and handed down, so the parts of a report agree. Text from the compared
 * files passes through the sanitizer before it is painted, so the colour codes added here survive.
 */
#include "cli/terminal_report.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "cli/binary_report.hpp"
#include "cli/counts.hpp"
#include "cli/entry_report.hpp"
#include "cli/internal/result_members.hpp"
#include "cli/mode_label.hpp"
#include "cli/terminal/paint.hpp"
#include "cli/terminal/sanitize.hpp"
#include "cli/terminal/text_diff.hpp"
#include "cli/terminal_lines.hpp"
#include "comparison/text_rules/text_rules.hpp"
#include "domain/line_difference.hpp"
#include "domain/structured_difference.hpp"
#include "encodings/text_scan.hpp"
#include "value/json_writer.hpp"

namespace quorvel::cli {

namespace {

constexpr std::string_view RAW_JSON_COLOUR = "38;2;210;215;225";
// The block lands inside the painted heading, so it closes that colour, prints in bold, then
// resets and opens the heading colour again for the rest of the heading.
constexpr std::string_view GIT_HEADER_TEMPLATE = "\x1b[0m\x1b[1m{}\x1b[0m\x1b[1;36m";
// Data files with a line longer than this show their values, not a text diff.
constexpr std::size_t LONGEST_DIFFED_DATA_LINE = 400;
constexpr std::string_view UNCOUNTED_TEXT_DIFFERENCES =
    "Their text differs only in what this comparison does not count, such as the order of rows or keys";
constexpr std::string_view NO_BREAKING_API_CHANGES = "No breaking API changes found by the heuristic rules";
// "csv" and "api" are not listed, so long lines alone do not turn those modes away from the text
// path.
constexpr std::array<std::string_view, 6> DATA_MODES{"ini", "xml", "json", "yaml", "toml", "plist"};

// A member as cell text: null or missing is empty, a string its text, anything else compact JSON.
std::string cell_text(const value::Value* member) {
  if (member == nullptr || member->is_null()) return {};
  if (const std::string* text = member->if_string()) return *text;
  return value::to_compact_json(*member);
}

// A "-" marker takes the removed colour and any other marker the added one. The whole line is
// sanitized before painting; the other way round, the sanitizer would also see the colour codes.
void append_side_line(std::string& out, std::string_view marker, std::string_view text, bool colour) {
  const std::string_view code = marker == "-" ? REMOVED_COLOUR : ADDED_COLOUR;
  terminal::append_painted_line(out, code, terminal::sanitize_terminal(fmt::format("  {} {}", marker, text)), colour);
}

// The JSON is made safe line by line: its line breaks are its layout, and its strings hold none.
std::string safe_pretty_json(const value::Value& v) {
  const std::string json = value::to_pretty_json(v);
  std::string out;
  out.reserve(json.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t end = json.find('\n', start);
    // On the last line end is npos; the length is then far too large and substr cuts it to what is
    // left.
    out += terminal::sanitize_terminal(std::string_view(json).substr(start, end - start));
    if (end == std::string::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

// Warnings are skipped because append_tail prints them from the result's own list. When the
// differences do not read as structured ones, the heading stands alone.
std::string structured_list(const TerminalResult& result, bool colour) {
  std::string out = terminal_heading(result, colour);
  if (auto differences = domain::read_structured_differences(result.differences_value())) {
    for (const domain::StructuredDifference& difference : *differences)
      if (difference.difference_type != domain::DifferenceType::Warning)
        out += terminal_structured_line(difference, colour);
  }
  return out;
}

// Walks the parsed differences and the raw elements side by side, since the kind of change is
// looked up in the raw element. Index i must therefore mean the same entry in both.
std::string document_list(const TerminalResult& result, bool colour) {
  std::string out = terminal_heading(result, colour);
  const value::Value& elements = result.differences_value();
  auto differences = domain::read_line_differences(elements);
  if (!differences) return out;
  for (std::size_t i = 0; i < differences->size(); ++i) {
    const domain::LineDifference& difference = (*differences)[i];
    terminal::append_painted_line(out, ROW_LINE_COLOUR, terminal::sanitize_terminal(difference.summary), colour);
    const std::string* change = string_member(*elements.at(i), "documentChange");
    // A formatting change gets one dim "=" line with the right preview; its left preview is not
    // shown. So "plain" made bold as "bold" prints "  = bold".
    if (change != nullptr && *change == "formatting") {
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
  if (const value::Array* items = result.differences_value().if_array()) {
    for (const value::Value& item : *items) {
      // Elements that are not objects are passed over, and each of the three members may be
      // missing on its own.
      if (!item.is_object()) continue;
      if (const std::string* summary = string_member(item, "summary"))
        out += terminal::sanitize_terminal(*summary) + '\n';
      if (const std::string* left = string_member(item, "leftPreview")) append_side_line(out, "-", *left, colour);
      if (const std::string* right = string_member(item, "rightPreview")) append_side_line(out, "+", *right, colour);
    }
  }
  return said_when_matching(std::move(out), result.summary.total, colour);
}

// A side without text has no long line. Length is counted in characters, and a line of exactly 400
// does not count as long.
bool has_long_line(std::optional<std::string_view> text) {
  bool found = false;
  if (text) {
    encodings::for_each_line(*text, [&](std::string_view line) {
      // Counting to 401 is enough to know that a line is over the limit. found is overwritten for
      // each line visited, so the callback returns false at the first long line to end the scan
      // there.
      found = encodings::char_count(line, LONGEST_DIFFED_DATA_LINE + 1) > LONGEST_DIFFED_DATA_LINE;
      return !found;
    });
  }
  return found;
}

// Data files whose text is one long line (minified JSON, say) diff poorly: their values say more.
bool shows_values_for_long_lines(const TerminalExecution& execution) {
  // One long side is enough. With a total of 0 there would be no values to list, so such a pair
  // stays on the text path, which can still say that the raw texts differ.
  const TerminalResult& result = execution.result;
  const bool data_mode = std::find(DATA_MODES.begin(), DATA_MODES.end(), result.mode) != DATA_MODES.end();
  return data_mode && result.summary.total != 0 &&
         (has_long_line(execution.left_source.text) || has_long_line(execution.right_source.text));
}

// The left side's language wins; the right one is used only when the left has none.
std::optional<std::string> detected_language(const TerminalExecution& execution) {
  if (execution.left_source.language) return std::string(*execution.left_source.language);
  if (execution.right_source.language) return std::string(*execution.right_source.language);
  return std::nullopt;
}

// Drops non-breaking findings and counts the rest. With one non-breaking, one breaking and one
// review finding, two are shown: breaking is 1 and the remainder, 2 - 1, is the number to review.
// When none is left, a fixed sentence takes the place of the counts.
std::string api_block(std::span<const domain::ApiFinding> findings, bool colour) {
  // Pointers into the caller's findings, which must stay in place until the lines are written.
  std::vector<const domain::ApiFinding*> shown;
  std::uint64_t breaking = 0;
  for (const domain::ApiFinding& finding : findings) {
    if (finding.compatibility == domain::Compatibility::NonBreaking) continue;
    shown.push_back(&finding);
    if (finding.compatibility == domain::Compatibility::Breaking) ++breaking;
  }
  std::string out;
  terminal::append_painted_line(
      out, HEADING_COLOUR,
      shown.empty() ? std::string(NO_BREAKING_API_CHANGES) : breaking_count(breaking, shown.size() - breaking), colour);
  for (const domain::ApiFinding* finding : shown) {
    // Breaking findings are marked "!" and the others "?", in the order they were found.
    const bool is_breaking = finding->compatibility == domain::Compatibility::Breaking;
    terminal::append_painted_line(out, is_breaking ? REMOVED_COLOUR : CHANGED_COLOUR,
                                  fmt::format("{} {}", is_breaking ? "!" : "?",
                                              terminal::sanitize_terminal(finding->description)),
                                  colour);
  }
  return out;
}

// Handles the modes body has no renderer for, and those it passes on. Without both texts, or with
// long data lines, it lists values. Otherwise text mode gets a diff under the user's rules, a data
// mode without differences gets a heading and perhaps a remark, and a data mode with differences
// gets a diff titled with its label.
std::string text_path(const TerminalExecution& execution, const arguments::CompareOptions& options, bool colour) {
  const TerminalResult& result = execution.result;
  const std::uint64_t total = result.summary.total;
  // Must come before the texts are dereferenced below.
  if (!execution.left_source.text || !execution.right_source.text || shows_values_for_long_lines(execution))
    return said_when_matching(terminal_value_report(result, colour), total, colour);

  const std::string_view left_text = *execution.left_source.text;
  const std::string_view right_text = *execution.right_source.text;
  terminal::TerminalDiffOptions diff;
  diff.left_name = result.left;
  diff.right_name = result.right;
  // A language the user gave is passed on as written, known to the catalog or not; language_given
  // tells the renderer where it came from.
  diff.language = options.language ? *options.language : detected_language(execution).value_or("text");
  diff.context = options.context;
  diff.language_given = options.language.has_value();
  diff.colour = colour;

  std::string out;
  // Declared out here because diff.rules points into it; it has to outlive the rendering call.
  std::optional<comparison::text_rules::TextRules> rules;
  if (result.mode == "text") {
    // Leaves at once, so no API findings follow this list.
    if (options.text.ignore_line_order) return unordered_line_list(result, colour);
    // The rules need a catalog language, unlike the diff options above. An unknown name gives way
    // to the language detected for the files.
    std::optional<std::string> comment_language = options.language ? catalog_language(*options.language) : std::nullopt;
    if (!comment_language) comment_language = detected_language(execution);
    // Options that do not compile show the diff without rules; the comparison has said why.
    if (auto compiled = comparison::text_rules::TextRules::compile(options.text, comment_language)) {
      rules.emplace(std::move(*compiled));
    }
    diff.rules = rules ? &*rules : nullptr;
    diff.line_endings_normalized = options.text.normalize_line_endings;
    out = said_when_matching(terminal::render_terminal_diff(left_text, right_text, diff), total, colour);
  } else if (total == 0) {
    out = terminal_heading(result, colour);
    // The comparison found nothing although the raw texts differ, for instance by key order; the
    // remark keeps the closing line from reading as "identical files".
    if (left_text != right_text) out += std::string(UNCOUNTED_TEXT_DIFFERENCES) + '\n';
    out = said_when_matching(std::move(out), total, colour);
  } else {
    // Only data modes set a title; in text mode the heading is left to the diff renderer.
    diff.title = std::string(shown_mode_label(result));
    out = said_when_matching(terminal::render_terminal_diff(left_text, right_text, diff), total, colour);
  }
  // Comes after the closing line, because findings are separate from the total: a total of 0 may
  // still be followed by breaking changes.
  if (execution.findings) out += api_block(*execution.findings, colour);
  return out;
}

// Picks the renderer by mode name. Most branches pass their text and the total to
// said_when_matching, which adds the closing line when nothing differs.
std::string body(const TerminalExecution& execution, const arguments::CompareOptions& options, bool colour) {
  const TerminalResult& result = execution.result;
  const std::string& mode = result.mode;
  const std::uint64_t total = result.summary.total;
  if (mode == "env" || mode == "sqlite") return said_when_matching(structured_list(result, colour), total, colour);
  // A table without differences skips the row report and goes to text_path, where a change of row
  // order alone can be mentioned. The row report therefore needs no closing line.
  if (mode == "csv" && total != 0) return terminal_csv_report(result, colour);
  if (mode == "http") return said_when_matching(terminal_value_report(result, colour), total, colour);
  if (mode == "folder" || mode == "archive")
    return said_when_matching(terminal_entry_report(result, colour), total, colour);
  if (mode == "binary") return said_when_matching(terminal_binary_report(result, colour), total, colour);
  if (mode == "document" || mode == "notebook") return said_when_matching(document_list(result, colour), total, colour);
  return text_path(execution, options, colour);
}

// Puts the lines after the report's first line, which is the first half of the heading. A report
// without a line break gets them at its end.
void insert_git_header_lines(std::string& report, std::span<const std::string> lines, bool colour) {
  if (lines.empty()) return;
  std::string block;
  // Sanitized line by line, so the breaks and the colour codes added around the block stay intact.
  for (const std::string& line : lines) block += terminal::sanitize_terminal(line) + '\n';
  if (colour) block = fmt::format(GIT_HEADER_TEMPLATE, block);
  const std::size_t line_break = report.find('\n');
  report.insert(line_break == std::string::npos ? report.size() : line_break + 1, block);
}

// Prints nothing for an empty list. The label is not sanitized, so it should be a fixed text, as
// it is in both calls.
void append_column_line(std::string& out, std::string_view label, std::span<const std::string> columns,
                        std::string_view code, bool colour) {
  if (columns.empty()) return;
  std::string names;
  for (const std::string& column : columns) {
    if (!names.empty()) names += ", ";
    names += terminal::sanitize_terminal(column);
  }
  terminal::append_painted_line(out, code, fmt::format("{}: {}", label, names), colour);
}

void append_tail(std::string& out, const TerminalResult& result, const arguments::CompareOptions& options,
                 bool colour) {
  // Relies on the heading being the start of the report, so the tail must be added to a finished
  // body.
  insert_git_header_lines(out, options.git_notes, colour);
  // Folder and archive reports get their warnings from the entry report in body; printing them
  // here too would show them twice.
  if (result.mode != "folder" && result.mode != "archive") {
    append_column_line(out, "Columns added", result.added_columns, ADDED_COLOUR, colour);
    append_column_line(out, "Columns removed", result.removed_columns, REMOVED_COLOUR, colour);
    out += terminal_warning_lines(result.warnings, colour);
    if (auto note = result.summary.warning_note()) terminal::append_painted_line(out, DIM_COLOUR, *note, colour);
  }
  for (const std::string& note : result.notes)
    terminal::append_painted_line(out, DIM_COLOUR, fmt::format("note: {}", terminal::sanitize_terminal(note)), colour);
}

}  // namespace

std::string terminal_value_report(const TerminalResult& result, bool colour) {
  std::string out = terminal_heading(result, colour);
  auto differences = domain::read_structured_differences(result.differences_value());
  if (!differences) {
    // Painted as one block, line breaks included, after each line was made safe.
    terminal::append_painted_line(out, RAW_JSON_COLOUR, safe_pretty_json(result.differences_value()), colour);
    return out;
  }
  for (const domain::StructuredDifference& difference : *differences) {
    if (difference.difference_type == domain::DifferenceType::Warning) continue;
    out += terminal_structured_line(difference, colour);
    // A null side is treated as absent, so an added entry whose left value is null prints only its
    // "+" line. Values such as false or 0 are still shown.
    if (difference.left_value && !difference.left_value->is_null())
      append_side_line(out, "-", value::to_compact_json(*difference.left_value), colour);
    if (difference.right_value && !difference.right_value->is_null())
      append_side_line(out, "+", value::to_compact_json(*difference.right_value), colour);
  }
  return out;
}

// Reads the raw rows leniently: a missing key becomes empty text, a missing type counts as
// "changed", and differences that are not an array leave only the heading.
std::string terminal_csv_report(const TerminalResult& result, bool colour) {
  std::string out = terminal_heading(result, colour);
  const value::Array* rows = result.differences_value().if_array();
  if (rows == nullptr) return out;
  for (const value::Value& row : *rows) {
    const std::string key = cell_text(row.get("key"));
    const std::string* type_member = string_member(row, "differenceType");
    const std::string type = type_member != nullptr ? *type_member : "changed";
    const value::Value* cells_member = row.get("changedCells");
    const value::Array* cells = cells_member != nullptr ? cells_member->if_array() : nullptr;
    std::vector<std::string> columns;
    if (cells != nullptr) {
      // Cells without a column member add no name here, though their values are still printed
      // below.
      for (const value::Value& cell : *cells)
        if (const value::Value* column = cell.get("column")) columns.push_back(cell_text(column));
    }
    // Columns are named only for changed rows that have some: key 7 with name and age gives "Row 7
    // changed: name, age", while a moved row gives "Row k5 moved".
    const std::string row_line = type == "changed" && !columns.empty()
                                     ? fmt::format("Row {} changed: {}", key, fmt::join(columns, ", "))
                                     : fmt::format("Row {} {}", key, type);
    terminal::append_painted_line(out, ROW_LINE_COLOUR, terminal::sanitize_terminal(row_line), colour);
    if (type == "removed" || type == "added") {
      // A removed row keeps its cells in "left" and an added one in "right". They are joined on
      // one line, such as "id: 3, n: 4"; without that object the line has only its marker.
      const value::Value* side = row.get(type == "removed" ? "left" : "right");
      std::string cells_text;
      if (const value::Object* object = side != nullptr ? side->if_object() : nullptr) {
        for (const auto& member : *object) {
          if (!cells_text.empty()) cells_text += ", ";
          cells_text += fmt::format("{}: {}", member.first, cell_text(&member.second));
        }
      }
      append_side_line(out, type == "removed" ? "-" : "+", cells_text, colour);
      continue;
    }
    if (cells == nullptr) continue;
    for (const value::Value& cell : *cells) {
      if (!cell.is_object()) continue;
      const std::string column = cell_text(cell.get("column"));
      // Left before right, so the old value stands above the new one. A null or missing value
      // gives no line, so a cell that was filled in prints only "+".
      for (const auto& [name, marker] : {std::pair{"leftValue", "-"}, std::pair{"rightValue", "+"}}) {
        const value::Value* v = cell.get(name);
        if (v != nullptr && !v->is_null())
          append_side_line(out, marker, fmt::format("{}: {}", column, cell_text(v)), colour);
      }
    }
  }
  return out;
}

std::string terminal_report(const TerminalExecution& execution, const arguments::CompareOptions& options,
                            const ColourEnvironment& environment) {
  // Decided once and passed to both steps below.
  const bool colour = colour_decision(options.color, environment);
  std::string out = body(execution, options, colour);
  append_tail(out, execution.result, options, colour);
  return out;
}

// Takes the colour environment of the running process; the other overload lets a caller such as a
// test fix it.
std::string terminal_report(const TerminalExecution& execution, const arguments::CompareOptions& options) {
  return terminal_report(execution, options, ColourEnvironment::current());
}

}  // namespace quorvel::cli
