#include "face/patch_writers/patched_text.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "engines/text/keyed_side.hpp"
#include "engines/text/lines.hpp"
#include "core/text_numbers/number.hpp"
#include "core/text_numbers/unordered.hpp"
#include "core/text_rules/text_rules.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::patch::generate {

namespace {

using comparison::text::EditKind;
using comparison::text::EditOperation;
using comparison::text::KeyedSide;
using domain::LineEnding;

struct OutputLine {
  std::string_view text;
  LineEnding ending = LineEnding::None;
};

// Walks the rows of the two sides in display order and keeps the line each row contributes:
// the left line of a row the comparison does not count, the right line of one it counts. Lines
// skipped between rows (those the rules leave out) are uncounted rows of their own.
class PatchedLines {
 public:
  PatchedLines(const KeyedSide& left, const KeyedSide& right, std::optional<LineEnding> taken_ending)
      : left_(left), right_(right), taken_ending_(taken_ending) {}

  void uncounted(std::optional<std::size_t> left_line, std::optional<std::size_t> right_line) {
    skip_to(left_line.value_or(next_left_), right_line.value_or(next_right_));
    if (left_line) keep_left(*left_line);
    advance(left_line, right_line);
  }

  void counted(std::optional<std::size_t> left_line, std::optional<std::size_t> right_line) {
    skip_to(left_line.value_or(next_left_), right_line.value_or(next_right_));
    if (right_line) {
      const comparison::text::SourceLine& line = right_.lines[*right_line];
      // A lone carriage return ends a line for the comparison but not for a patch, which reads it
      // as a character of the line: made a line feed, it would split the line in two.
      const bool keeps_own = !taken_ending_ || line.ending == LineEnding::None || line.ending == LineEnding::Cr;
      out_.push_back({line.text, keeps_own ? line.ending : *taken_ending_});
    }
    advance(left_line, right_line);
  }

  // The lines skipped up to these ends: the left ones kept, the right ones dropped.
  void skip_to(std::size_t left_end, std::size_t right_end) {
    for (std::size_t i = next_left_; i < left_end; ++i) keep_left(i);
    next_left_ = std::max(next_left_, left_end);
    next_right_ = std::max(next_right_, right_end);
  }

  std::vector<OutputLine> finish() && {
    skip_to(left_.lines.size(), right_.lines.size());
    return std::move(out_);
  }

 private:
  void keep_left(std::size_t line) { out_.push_back({left_.lines[line].text, left_.lines[line].ending}); }

  void advance(std::optional<std::size_t> left_line, std::optional<std::size_t> right_line) {
    if (left_line) next_left_ = *left_line + 1;
    if (right_line) next_right_ = *right_line + 1;
  }

  const KeyedSide& left_;
  const KeyedSide& right_;
  std::optional<LineEnding> taken_ending_;
  std::vector<OutputLine> out_;
  std::size_t next_left_ = 0;
  std::size_t next_right_ = 0;
};

void ordered_rows(PatchedLines& rows, const KeyedSide& left, const KeyedSide& right,
                  const comparison::text::EditScript& script) {
  for (const EditOperation& operation : script) {
    const auto left_at = [&](std::size_t k) -> std::optional<std::size_t> {
      if (k >= operation.left_length) return std::nullopt;
      return left.kept[operation.left_start + k];
    };
    const auto right_at = [&](std::size_t k) -> std::optional<std::size_t> {
      if (k >= operation.right_length) return std::nullopt;
      return right.kept[operation.right_start + k];
    };
    const std::size_t rows_of = std::max(operation.left_length, operation.right_length);
    for (std::size_t k = 0; k < rows_of; ++k) {
      if (operation.kind == EditKind::Equal)
        rows.uncounted(left_at(k), right_at(k));
      else
        rows.counted(left_at(k), right_at(k));
    }
  }
}

// Lines matched regardless of order: the rows follow the left lines; each right line without a
// partner stands just before the left line after the partner of the right line before it.
void unordered_rows(PatchedLines& rows, const KeyedSide& left, const KeyedSide& right,
                    const comparison::text_rules::TextRules* rules) {
  const std::optional<double> tolerance = rules != nullptr ? rules->tolerance : std::nullopt;
  const auto as_views = [](const std::vector<std::string>& texts) {
    return std::vector<std::string_view>(texts.begin(), texts.end());
  };
  const std::vector<std::string_view> left_keys = as_views(left.keys);
  const std::vector<std::string_view> right_keys = as_views(right.keys);
  comparison::text_numbers::NumbersOfLines left_numbers;
  comparison::text_numbers::NumbersOfLines right_numbers;
  if (tolerance) {
    left_numbers = comparison::text_numbers::numbers_taken_out_of_all(left_keys);
    right_numbers = comparison::text_numbers::numbers_taken_out_of_all(right_keys);
  }
  const auto unordered_lines = [&](const std::vector<std::string_view>& keys,
                                   const comparison::text_numbers::NumbersOfLines& numbers) {
    std::vector<comparison::text_numbers::UnorderedLine> lines(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      lines[i].text = keys[i];
      if (tolerance) lines[i] = {keys[i], numbers.wordings[i], numbers.numbers[i]};
    }
    return lines;
  };
  const auto partners = comparison::text_numbers::unordered_partners(
      unordered_lines(left_keys, left_numbers), unordered_lines(right_keys, right_numbers), tolerance);

  std::vector<std::optional<std::size_t>> partner_of_right(right_keys.size());
  for (std::size_t s = 0; s < partners.size(); ++s)
    if (partners[s].kind != comparison::text_numbers::PartnerKind::None) partner_of_right[partners[s].right] = s;
  std::vector<std::vector<std::size_t>> slots(left_keys.size() + 1);
  std::size_t running = 0;
  for (std::size_t j = 0; j < right_keys.size(); ++j) {
    if (partner_of_right[j])
      running = std::max(running, *partner_of_right[j] + 1);
    else
      slots[running].push_back(right.kept[j]);
  }
  std::size_t key = 0;
  for (std::size_t line = 0; line < left.lines.size(); ++line) {
    if (key >= left.kept.size() || left.kept[key] != line) {
      rows.uncounted(line, std::nullopt);
      continue;
    }
    for (const std::size_t added : slots[key]) rows.counted(std::nullopt, added);
    if (partners[key].kind != comparison::text_numbers::PartnerKind::None)
      rows.uncounted(line, std::nullopt);
    else
      rows.counted(line, std::nullopt);
    ++key;
  }
  for (const std::size_t added : slots[left_keys.size()]) rows.counted(std::nullopt, added);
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
                         const comparison::text::KeptAlignment* alignment) {
  auto compiled = comparison::text_rules::TextRules::compile(options, language);
  const comparison::text_rules::TextRules* rules = compiled ? &*compiled : nullptr;
  KeyedSide left_side(left, rules);
  KeyedSide right_side(right, rules);

  std::optional<comparison::text::EditScript> script;
  if (alignment != nullptr && !options.ignore_line_order)
    script = comparison::text::keyed_script_from(*alignment, left_side, right_side, rules, options.normalize_line_endings);
  if (!script) {
    const bool blurred = options.ignore_whitespace || options.ignore_all_whitespace || options.ignore_line_order ||
                         options.ignore_blank_lines;
    const bool strict = !blurred && left_side.last_line_kept() && right_side.last_line_kept();
    left_side.make_keys(options.normalize_line_endings, strict);
    right_side.make_keys(options.normalize_line_endings, strict);
    if (!options.ignore_line_order) script = comparison::text::keyed_script(left_side, right_side, rules);
  }

  const bool left_breaks = std::ranges::any_of(left_side.lines, has_break);
  const bool right_breaks = std::ranges::any_of(right_side.lines, has_break);
  const LineEnding dominant = comparison::text::dominant_line_ending(
      !left_breaks && right_breaks ? right_side.lines : left_side.lines);

  PatchedLines rows(left_side, right_side,
                    options.normalize_line_endings ? std::optional<LineEnding>(dominant) : std::nullopt);
  if (options.ignore_line_order)
    unordered_rows(rows, left_side, right_side, rules);
  else
    ordered_rows(rows, left_side, right_side, *script);
  std::vector<OutputLine> out = std::move(rows).finish();
  const bool switches_clear = !options.ignore_whitespace && !options.ignore_all_whitespace && !options.ignore_blank_lines;
  if (options.ignore_line_order && switches_clear) fix_last_line(out, right_side, dominant);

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
