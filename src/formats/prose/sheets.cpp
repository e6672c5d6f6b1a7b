/*
 * Turns the sheet text of a workbook into plain lines of values, then settles which sheet names
 * belong in the comparison. Sheet names travel between the two steps as lines opened by a mark,
 * which the second step takes off again.
 */
#include <algorithm>
#include <variant>

#include "formats/prose/internal/pieces.hpp"
#include "formats/prose/prose.hpp"
#include "formats/workbook/sheet_text/sheet_text.hpp"

namespace quorvel::comparison::document::prose {

// Lines that do not parse, or parse as another kind, are dropped.
std::vector<std::string> workbook_values(std::string_view sheet_text) {
  std::vector<std::string> lines;
  for (const std::string_view line : internal::lines_of(sheet_text)) {
    auto parsed = sheet_text::parse_spreadsheet_line(line);
    if (!parsed) continue;
    if (auto* sheet = std::get_if<sheet_text::SheetLine>(&*parsed)) {
      lines.push_back(std::string(sheet_name_mark) + sheet->name);
    } else if (auto* value = std::get_if<sheet_text::ValueLine>(&*parsed)) {
      std::string text = std::move(value->value);
      // One leading apostrophe goes: "'007" becomes "007".
      if (text.starts_with('\'')) text.erase(0, 1);
      lines.push_back(std::move(text));
    }
  }
  return lines;
}

// A sheet name stays only if the other text has the same line after tidying.
std::string with_sheet_names_as_other(std::string_view text, std::string_view other) {
  if (text.find(sheet_name_mark) == std::string_view::npos) return std::string(text);
  std::unordered_set<std::string> other_lines;
  for (const std::string_view line : internal::lines_of(other)) other_lines.insert(tidy_line(line));
  std::string out;
  out.reserve(text.size());
  bool first = true;
  for (const std::string_view line : internal::lines_of(text)) {
    std::string_view kept = line;
    if (line.starts_with(sheet_name_mark)) {
      kept = line.substr(sheet_name_mark.size());
      if (other_lines.empty() || !other_lines.contains(tidy_line(kept))) continue;
    }
    // A flag rather than a test for empty output, since an empty first line still needs its
    // newline.
    if (!first) out += '\n';
    first = false;
    out += kept;
  }
  if (text.ends_with('\n')) out += '\n';
  return out;
}

}  // namespace quorvel::comparison::document::prose
