/*
 * Turns a text into the lines that take part in a line diff, and compares two such sides into an
 * edit script. A side is built in two steps: the constructor fills the lines, values and kept
 * positions, and make_keys then adds the terminated keys that keyed_script reads.
 * keyed_script_from starts instead from an alignment that a line comparison left behind, checks
 * that it fits these sides, and makes the keys itself when a tolerance asks for them. The values
 * can be views into the given text, so that text must outlive the side.
 */
#include "engines/text/keyed_side.hpp"

#include "engines/text/sync_points.hpp"
#include "engines/text/within_tolerance.hpp"
#include "core/text_numbers/number.hpp"
#include "core/text_rules/text_rules.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::text {

namespace {

using domain::LineEnding;

std::vector<std::string_view> key_views(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// Lines whose compared values agree and whose numbers lie within the tolerance count as equal.
EditScript within_tolerance(const EditScript& script, const KeyedSide& left, const KeyedSide& right, double tolerance) {
  // The numbers are taken out of the keys, so the line break is part of what is compared. The
  // wording views point into left_numbers and right_numbers, which therefore have to live until
  // the call at the end returns.
  const std::vector<std::string_view> left_keys = key_views(left.keys);
  const std::vector<std::string_view> right_keys = key_views(right.keys);
  const text_numbers::NumbersOfLines left_numbers = text_numbers::numbers_taken_out_of_all(left_keys);
  const text_numbers::NumbersOfLines right_numbers = text_numbers::numbers_taken_out_of_all(right_keys);
  const std::vector<std::string_view> left_wordings = key_views(left_numbers.wordings);
  const std::vector<std::string_view> right_wordings = key_views(right_numbers.wordings);
  return changes_within_tolerance(script, {left_keys, left_wordings, left_numbers.numbers},
                                  {right_keys, right_wordings, right_numbers.numbers}, tolerance);
}

// Whether every line's compared value is the line itself: nothing taken out, no switch that
// changes its characters.
bool values_are_lines(const text_rules::TextRules& rules) {
  // An option that changes characters but is missing from this test would be skipped without
  // notice, because the constructor then takes the raw lines and does not ask the rules for
  // values. ignore_blank_lines needs no place here, as the constructor handles it on both paths.
  const domain::TextCompareOptions& o = rules.options();
  return !rules.removes_text() && !o.ignore_whitespace && !o.ignore_all_whitespace && !o.trim_whitespace &&
         !o.ignore_case && !o.ignore_typography && !o.ignore_punctuation;
}

bool keys_unterminated_line(const KeyedSide& side) {
  // With 5 lines, kept must end in 4 for the last line to take part. If the rules dropped that
  // line, its missing line break does not matter.
  return !side.kept.empty() && side.kept.back() + 1 == side.lines.size() && side.lines.back().ending == LineEnding::None;
}

}  // namespace

LineEnding dominant_line_ending(std::span<const SourceLine> lines) {
  std::size_t lf = 0;
  std::size_t crlf = 0;
  std::size_t cr = 0;
  for (const SourceLine& line : lines) {
    if (line.ending == LineEnding::Lf) ++lf;
    if (line.ending == LineEnding::Crlf) ++crlf;
    if (line.ending == LineEnding::Cr) ++cr;
  }
  // With 2 CRLF, 2 CR and 1 LF the answer is CRLF; with 2 CRLF and 2 LF neither test passes and LF
  // wins. Lines without an ending count for no kind, so an empty text gives LF.
  if (crlf > lf && crlf >= cr) return LineEnding::Crlf;
  if (cr > lf && cr > crlf) return LineEnding::Cr;
  return LineEnding::Lf;
}

KeyedSide::KeyedSide(std::string_view text, const text_rules::TextRules* rules) {
  // Dropped before the split, or the mark would become part of the first line and make it differ
  // from the same line in a text without one.
  if (text.starts_with(encodings::utf8_byte_order_mark)) text.remove_prefix(encodings::utf8_byte_order_mark.size());
  lines = split_lines(text);
  values.reserve(lines.size());
  kept.reserve(lines.size());
  if (rules == nullptr || values_are_lines(*rules)) {
    const bool ignore_blank_lines = rules != nullptr && rules->options().ignore_blank_lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // A skipped line still uses up its index, so kept may read 0, 2, 3 while values has three
      // entries. Both vectors grow together and share their positions.
      if (ignore_blank_lines && encodings::trim(lines[i].text).empty()) continue;
      values.push_back(lines[i].text);
      kept.push_back(i);
    }
    return;
  }
  compared = compared_values(text, lines, *rules);
  const bool ignore_blank_lines = rules->options().ignore_blank_lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::optional<std::string_view> value = compared.value(i);
    // Blankness is judged on the value the rules left, so a source line with text in it can still
    // be left out here.
    if (!value || (ignore_blank_lines && encodings::trim(*value).empty())) continue;
    values.push_back(*value);
    kept.push_back(i);
  }
}

void KeyedSide::make_keys(bool line_endings_normalized, bool strict_final_line) {
  const LineEnding dominant = line_endings_normalized ? LineEnding::Lf : dominant_line_ending(lines);
  keys.clear();
  keys.reserve(values.size());
  for (std::size_t position = 0; position < values.size(); ++position) {
    const LineEnding ending = lines[kept[position]].ending;
    std::string key(values[position]);
    if (ending == LineEnding::None) {
      // The explicit length 1 is needed: made from the bare literal, the view would be empty and
      // the key would equal the plain value. For the text "a\r\nb" the last key is "b\r\n" without
      // strict_final_line and "b" plus NUL with it.
      key += strict_final_line ? std::string_view("\0", 1) : ending_characters(dominant);
    } else {
      key += line_endings_normalized ? "\n" : ending_characters(ending);
    }
    keys.push_back(std::move(key));
  }
}

bool KeyedSide::last_line_kept() const noexcept {
  return lines.empty() || (!kept.empty() && kept.back() + 1 == lines.size());
}

EditScript keyed_script(const KeyedSide& left, const KeyedSide& right, const text_rules::TextRules* rules) {
  const std::span<const domain::SyncPoint> sync_points =
      rules != nullptr ? std::span<const domain::SyncPoint>(rules->options().sync_points)
                       : std::span<const domain::SyncPoint>();
  EditScript script = diff_aligned_keys(left.keys, left.kept, right.keys, right.kept, sync_points);
  if (rules == nullptr || !rules->tolerance || !sync_points.empty()) return script;
  return within_tolerance(script, left, right, *rules->tolerance);
}

std::optional<EditScript> keyed_script_from(const KeptAlignment& kept, KeyedSide& left, KeyedSide& right,
                                            const text_rules::TextRules* rules, bool line_endings_normalized) {
  // The comparison's values are these sides' keys only when the same rules chose and normalised
  // the same lines, and every compared line ends in its own (or the normalised) line break.
  if (rules == nullptr || rules->options() != kept.options || rules->comment_language != kept.comment_language ||
      line_endings_normalized != kept.options.normalize_line_endings || kept.options.ignore_line_order)
    return std::nullopt;
  // The kept operations speak in key positions, so with other counts they would point at the wrong
  // lines or past the end.
  if (left.values.size() != kept.left_count || right.values.size() != kept.right_count ||
      keys_unterminated_line(left) || keys_unterminated_line(right))
    return std::nullopt;
  const auto same = [&](std::size_t l, std::size_t r) {
    // Without normalization the value alone is not enough: "a\n" and "a\r\n" have the same value,
    // but their keys would differ.
    return left.values[l] == right.values[r] &&
           (line_endings_normalized || left.lines[left.kept[l]].ending == right.lines[right.kept[r]].ending);
  };
  EditScript script = positional_pass(kept.operations, same);
  if (!rules->tolerance || !kept.options.sync_points.empty()) return script;
  // strict_final_line makes no difference here, since the check above turned away sides whose last
  // compared line has no ending.
  left.make_keys(line_endings_normalized, false);
  right.make_keys(line_endings_normalized, false);
  return within_tolerance(script, left, right, *rules->tolerance);
}

}  // namespace quorvel::comparison::text
