#include "face/patch_writers/patched_text.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "engines/text/keyed_side.hpp"
#include "engines/text/lines.hpp"
#include "engines/text/text_rows.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::patch::generate {

namespace {

using comparison::text::KeyedSide;
using comparison::text::TextRow;
using domain::LineEnding;

struct OutputLine {
  std::string_view text;
  LineEnding ending = LineEnding::None;
};

// The line each row contributes: the left line of a row the comparison does not count, the right
// line of one it counts. Lines the rules leave out are uncounted rows of their own.
std::vector<OutputLine> patched_lines(const comparison::text::TextRows& rows, std::optional<LineEnding> taken_ending,
                                     const ChosenLines* chosen) {
  const KeyedSide& left = rows.left();
  const KeyedSide& right = rows.right();
  std::vector<OutputLine> out;
  out.reserve(std::max(left.lines.size(), right.lines.size()));
  for (const TextRow& row : rows.rows()) {
    if (!comparison::text::is_change(row.kind)) {
      if (row.has_left()) out.push_back({left.lines[row.left].text, left.lines[row.left].ending});
      continue;
    }
    if (chosen != nullptr && row.has_left() && !chosen->left.contains(std::uint64_t{row.left} + 1))
      out.push_back({left.lines[row.left].text, left.lines[row.left].ending});
    if (!row.has_right()) continue;
    if (chosen != nullptr && !chosen->right.contains(std::uint64_t{row.right} + 1)) continue;
    const comparison::text::SourceLine& line = right.lines[row.right];
    // A lone carriage return ends a line for the comparison but not for a patch, which reads it
    // as a character of the line: made a line feed, it would split the line in two.
    const bool keeps_own = !taken_ending || line.ending == LineEnding::None || line.ending == LineEnding::Cr;
    out.push_back({line.text, keeps_own ? line.ending : *taken_ending});
  }
  return out;
}

bool has_break(const comparison::text::SourceLine& line) { return line.ending != LineEnding::None; }

// The last line of text goes last, as the right text's last line has no break; when the right
// text ends with a break, so does the output.
void fix_last_line(std::vector<OutputLine>& out, const KeyedSide& right, LineEnding dominant) {
  if (out.empty()) return;
  if (!right.lines.empty() && !has_break(right.lines.back())) {
    if (!out.back().text.empty()) {
      out.back().ending = LineEnding::None;
      return;
    }
    const auto with_text = std::find_if(out.rbegin(), out.rend(), [](const OutputLine& line) { return !line.text.empty(); });
    if (with_text == out.rend()) {
      out.back().ending = LineEnding::None;
      return;
    }
    const OutputLine moved = *with_text;
    out.erase(std::next(with_text).base());
    out.back().ending = dominant;
    out.push_back({moved.text, LineEnding::None});
    return;
  }
  if (out.back().ending == LineEnding::None) out.back().ending = dominant;
}

}  // namespace

bool patched_text_is_right(std::string_view left, std::string_view right, const domain::TextCompareOptions& options) {
  // Line endings and the language (read only for comments) change nothing here.
  domain::TextCompareOptions plain;
  plain.normalize_line_endings = options.normalize_line_endings;
  plain.language = options.language;
  plain.sheet_keys = options.sheet_keys;
  if (options != plain) return false;
  if (left.starts_with(encodings::utf8_byte_order_mark) != right.starts_with(encodings::utf8_byte_order_mark))
    return false;
  return !left.contains('\r') && !right.contains('\r');
}

std::string patched_text(std::string_view left, std::string_view right, const domain::TextCompareOptions& options,
                         std::optional<std::string_view> language,
                         const comparison::text::KeptAlignment* alignment, const ChosenLines* chosen) {
  const comparison::text::TextRows rows(left, right, options, language, alignment);
  const KeyedSide& left_side = rows.left();
  const KeyedSide& right_side = rows.right();

  const bool left_breaks = std::ranges::any_of(left_side.lines, has_break);
  const bool right_breaks = std::ranges::any_of(right_side.lines, has_break);
  const LineEnding dominant = comparison::text::dominant_line_ending(
      !left_breaks && right_breaks ? right_side.lines : left_side.lines);

  std::vector<OutputLine> out =
      patched_lines(rows, options.normalize_line_endings ? std::optional<LineEnding>(dominant) : std::nullopt, chosen);
  const bool switches_clear = !options.ignore_whitespace && !options.ignore_all_whitespace && !options.ignore_blank_lines;
  if (chosen == nullptr && options.ignore_line_order && switches_clear) fix_last_line(out, right_side, dominant);

  std::string text;
  text.reserve(left.size() + right.size());
  const std::string_view mark = encodings::utf8_byte_order_mark;
  text += mark;
  for (std::size_t i = 0; i < out.size(); ++i) {
    text += out[i].text;
    const bool last = i + 1 == out.size();
    text += comparison::text::ending_characters(out[i].ending == LineEnding::None && !last ? dominant : out[i].ending);
  }
  // The mark is not compared: a text that keeps every left line keeps the left's, so that it
  // gives no patch; any other is the right text's, so that the patch leads to the right file and
  // each line it adds is the right file's own.
  const std::string_view left_lines = left.starts_with(mark) ? left.substr(mark.size()) : left;
  const bool marked = std::string_view(text).substr(mark.size()) == left_lines ? left.starts_with(mark) : right.starts_with(mark);
  if (!marked) text.erase(0, mark.size());
  return text;
}

}  // namespace quorvel::patch::generate
