/*
 * Splits a text into lines, picks those that take part in a diff, and gives each a key that also
 * tells line endings apart. The constructor fills the lines, the values and the map back to line
 * numbers; make_keys reads all three.
 */
#include "cli/terminal/internal/terminal_side.hpp"

#include "comparison/text_rules/text_rules.hpp"
#include "encodings/text_scan.hpp"
#include "encodings/utf8.hpp"

namespace quorvel::cli::terminal {

namespace {

using domain::LineEnding;

// None gives an empty view; make_keys deals with that ending before it calls here.
std::string_view terminator(LineEnding ending) {
  switch (ending) {
    case LineEnding::Lf: return "\n";
    case LineEnding::Crlf: return "\r\n";
    case LineEnding::Cr: return "\r";
    case LineEnding::None: break;
  }
  return {};
}

// The ending most lines of a side have, counted over all its lines: CRLF when they outnumber LF
// and are at least as many as CR, CR when it outnumbers both, else LF.
LineEnding dominant_ending(const std::vector<comparison::text::SourceLine>& lines) {
  std::size_t lf = 0;
  std::size_t crlf = 0;
  std::size_t cr = 0;
  for (const comparison::text::SourceLine& line : lines) {
    if (line.ending == LineEnding::Lf) ++lf;
    if (line.ending == LineEnding::Crlf) ++crlf;
    if (line.ending == LineEnding::Cr) ++cr;
  }
  // With 1 LF, 2 CRLF and 2 CR the tie goes to CRLF. With 1 LF and 1 CR neither test holds, so LF
  // is the answer, as it is for a side without lines.
  if (crlf > lf && crlf >= cr) return LineEnding::Crlf;
  if (cr > lf && cr > crlf) return LineEnding::Cr;
  return LineEnding::Lf;
}

}  // namespace

TerminalSide::TerminalSide(std::string_view text, const comparison::text_rules::TextRules* rules) {
  if (text.starts_with(encodings::utf8_byte_order_mark)) text.remove_prefix(encodings::utf8_byte_order_mark.size());
  lines = comparison::text::split_lines(text);
  values.reserve(lines.size());
  kept.reserve(lines.size());
  if (rules == nullptr) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      values.push_back(lines[i].text);
      kept.push_back(i);
    }
    return;
  }
  // Assigned before the loop takes views from it; assigning it again later could leave values
  // dangling.
  compared = comparison::text::compared_values(text, lines, *rules);
  const bool ignore_blank_lines = rules->options().ignore_blank_lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::optional<std::string_view> value = compared.value(i);
    // A line the rules give no value is left out whatever the blank line option says.
    if (!value || (ignore_blank_lines && encodings::trim(*value).empty())) continue;
    values.push_back(*value);
    kept.push_back(i);
  }
}

void TerminalSide::make_keys(bool line_endings_normalized, bool strict_final_line) {
  // Lines left out of the diff still count towards the dominant ending.
  const LineEnding dominant = line_endings_normalized ? LineEnding::Lf : dominant_ending(lines);
  keys.clear();
  keys.reserve(values.size());
  for (std::size_t position = 0; position < values.size(); ++position) {
    const LineEnding ending = lines[kept[position]].ending;
    std::string key(values[position]);
    // For "a\nb" the last key becomes "b\n", the same as for "a\nb\n", so the absent ending makes
    // no difference. Strict final lines keep the two apart.
    if (ending == LineEnding::None) {
      // The length is needed: a view made from the bare literal would be empty.
      key += strict_final_line ? std::string_view("\0", 1) : terminator(dominant);
    } else {
      key += line_endings_normalized ? "\n" : terminator(ending);
    }
    keys.push_back(std::move(key));
  }
}

}  // namespace quorvel::cli::terminal
