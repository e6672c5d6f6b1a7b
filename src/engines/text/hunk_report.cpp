/*
 * Turns one hunk of removed and added lines into difference records in reading order.
 * `Report::hunk` has the lines paired, drops equal pairs that stand in order on both sides, and
 * merges the other pairs with the lines left unpaired. Each entry becomes a removed, added or
 * changed record, or is merely counted once the report is full. A changed record can carry
 * previews placed to show the first difference and inline changes found by a token diff. The step
 * budget is the report's own and is handed down by reference; both line lists are empty when the
 * hunk is done.
 */
#include "engines/text/hunk_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "engines/text/inline_tokens.hpp"
#include "engines/text/line_alignment.hpp"
#include "engines/text/line_search.hpp"
#include "engines/text/replacement_pairing.hpp"
#include "core/text_numbers/alike_pairs.hpp"
#include "core/text_numbers/tolerance.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::text {

using domain::LineChangeType;
using domain::LineDifference;
using encodings::ByteRange;

namespace {

constexpr auto LINE_REMOVED = "Line {} removed";
constexpr auto LINE_ADDED = "Line {} added";
constexpr auto LINE_CHANGED = "Line {} changed";
constexpr auto LINE_CHANGED_IN_FORM =
    "Line {} changed only in its Unicode form: the same characters, composed differently";
constexpr auto LINE_ENDING_CHANGED = "Line {} line ending changed from {} to {}";
constexpr auto PREVIEW_WITH_ENDING = "{} ({})";
constexpr std::string_view WINDOW_MARK = "\u2026";
constexpr std::size_t HUNK_POLL = 4096;
// A changed pair's previews start at the line's start while the lines share fewer characters
// than this; otherwise they show a window that starts 60 to 120 characters before the first
// difference, after white space where there is some.
constexpr std::size_t WINDOW_MARGIN = 20;
constexpr std::size_t WINDOW_NEAREST = 61;
constexpr std::size_t WINDOW_FURTHEST = 121;
constexpr std::size_t WINDOW_PLAIN = 120;
// First characters of the texts that stand for numbers in the token table. Two different ones keep
// a pair's key, such as 3, apart from the key of an unpaired number, such as 0:3.
constexpr char ALIKE_NUMBER = '\x01';
constexpr char UNPAIRED_NUMBER = '\x02';

// Cuts by characters and not by bytes, so a character of several bytes is not split at the end.
std::string preview(std::string_view text) {
  return std::string(text.substr(0, encodings::prefix_length(text, PREVIEW_CHARACTERS)));
}

// Takes off the whole run of trailing CR and LF, so that "a\r\n" and "a\n" both become "a".
std::string_view without_line_breaks(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

// On each side, the tokens that a number overlaps become one token standing for the number:
// numbers alike within the tolerance get the same text on both sides, other numbers one that
// matches nothing.
void numbers_as_tokens(ComparedTokens& tokens, const std::vector<text_numbers::NumberSpan>& numbers,
                       const std::vector<std::optional<std::size_t>>& alike_pair, int side, TokenTable& table) {
  // Tokens and numbers are walked together, each in order of position, so one pass is enough. For
  // tokens at 0-2, 2-3 and 3-5 and a number at 0-5, the three become a single token with the range
  // 0-5.
  ComparedTokens out;
  std::size_t t = 0;
  const auto copy = [&](std::size_t at) {
    out.ranges.push_back(tokens.ranges[at]);
    out.ids.push_back(tokens.ids[at]);
  };
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    const text_numbers::NumberSpan& number = numbers[k];
    while (t < tokens.ids.size() && tokens.ranges[t].end <= number.start) copy(t++);
    const std::size_t first = t;
    while (t < tokens.ids.size() && tokens.ranges[t].start < number.end) ++t;
    // No token left to replace, so the number adds none.
    if (t == first) continue;
    // The side is part of an unpaired number's text, so number 3 on the left (0:3) and number 3 on
    // the right (1:3) get different ids and the diff cannot match them.
    const std::string text = alike_pair[k] ? fmt::format("{}{}", ALIKE_NUMBER, *alike_pair[k])
                                           : fmt::format("{}{}:{}", UNPAIRED_NUMBER, side, k);
    // The range covers tokens that the number overlaps just in part: a token at 4-9 with a number
    // at 6-9 gives 4-9.
    out.ranges.push_back({std::min(tokens.ranges[first].start, number.start), std::max(tokens.ranges[t - 1].end, number.end)});
    out.ids.push_back(table.id_of(text));
  }
  while (t < tokens.ids.size()) copy(t++);
  tokens = std::move(out);
}

void treat_numbers_as_units(std::string_view left_line, std::string_view right_line, double tolerance,
                            ComparedTokens& left, ComparedTokens& right, TokenTable& table) {
  const std::vector<text_numbers::NumberSpan> left_numbers = text_numbers::number_spans(left_line);
  const std::vector<text_numbers::NumberSpan> right_numbers = text_numbers::number_spans(right_line);
  if (left_numbers.empty() && right_numbers.empty()) return;
  // Each number becomes an item of its own with an empty text, so the items differ by their number
  // alone. The views point into the vectors of numbers, which must stay alive and unchanged while
  // they are used.
  const auto items = [](const std::vector<text_numbers::NumberSpan>& numbers) {
    std::vector<text_numbers::LineNumbersView> views;
    views.reserve(numbers.size());
    for (const text_numbers::NumberSpan& n : numbers) views.push_back({std::string_view(), {&n.number, 1}});
    return views;
  };
  const auto pairs = text_numbers::alike_pairs(items(left_numbers), items(right_numbers), tolerance);
  // Both members of a pair receive the pair's index. If pair 0 joins left number 1 with right
  // number 0, both are given the same text and thus the same id, even when their digits differ.
  std::vector<std::optional<std::size_t>> left_pair(left_numbers.size());
  std::vector<std::optional<std::size_t>> right_pair(right_numbers.size());
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    left_pair[pairs[k].first] = k;
    right_pair[pairs[k].second] = k;
  }
  numbers_as_tokens(left, left_numbers, left_pair, 0, table);
  numbers_as_tokens(right, right_numbers, right_pair, 1, table);
}

std::optional<domain::InlineChanges> inline_changes(const PendingLine& left, const PendingLine& right,
                                                    const domain::TextCompareOptions& options,
                                                    std::uint64_t& step_budget, std::size_t span_limit) {
  // One table serves both lines, since ids can be compared across the sides only when they come
  // from the same table.
  TokenTable table;
  ComparedTokens left_tokens = compared_tokens(left.raw, left.ignored_ranges, options, table);
  ComparedTokens right_tokens = compared_tokens(right.raw, right.ignored_ranges, options, table);
  if (options.number_tolerance) {
    // A tolerance that does not parse, or that parses to none, leaves the tokens as they are.
    if (const auto tolerance = text_numbers::parse_tolerance(*options.number_tolerance); tolerance && *tolerance) {
      treat_numbers_as_units(left.raw, right.raw, **tolerance, left_tokens, right_tokens, table);
    }
  }
  // The diff is not cancellable here; the step budget, shared with the report's other changed
  // lines, is what it is given as a bound.
  const EditScript script = diff_ids(left_tokens.ids, right_tokens.ids, step_budget, never_cancel());
  std::vector<ByteRange> left_changed;
  std::vector<ByteRange> right_changed;
  // A run of changed tokens gives one range, from the start of its first token to the end of its
  // last, gaps included: tokens at 0-3 and 4-7 give 0-7. An operation can add a range to one side
  // or to both.
  for (const EditOperation& op : script) {
    if (op.kind == EditKind::Equal) continue;
    if (op.left_length > 0) {
      left_changed.push_back({left_tokens.ranges[op.left_start].start,
                              left_tokens.ranges[op.left_start + op.left_length - 1].end});
    }
    if (op.right_length > 0) {
      right_changed.push_back({right_tokens.ranges[op.right_start].start,
                               right_tokens.ranges[op.right_start + op.right_length - 1].end});
    }
  }
  domain::InlineChanges changes{column_spans(left.raw, left_changed, left.ignored_ranges),
                                column_spans(right.raw, right_changed, right.ignored_ranges)};
  if (changes.left.empty() && changes.right.empty()) return std::nullopt;
  // Too many spans on either side drop the inline changes of both, rather than give a list cut
  // short.
  if (changes.left.size() > span_limit || changes.right.size() > span_limit) return std::nullopt;
  return changes;
}

// How many leading characters two texts share.
std::size_t common_characters(std::string_view a, std::string_view b) {
  // A character counts as shared only when its code point and its byte length agree. The one `pos`
  // is therefore right for both texts, and `changed_previews` can use a byte offset found in the
  // left line on the right one.
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < a.size() && pos < b.size(); ++count) {
    const encodings::CharacterAt x = encodings::character_at(a, pos);
    const encodings::CharacterAt y = encodings::character_at(b, pos);
    if (x.code_point != y.code_point || x.length != y.length) break;
    pos += x.length;
  }
  return count;
}

// Looks at the compared values alone, so lines whose raw text or ending differs can still be an
// equal pair.
bool equal_pair(const ReplacementPair& pair) { return pair.first.compared == pair.second.compared; }

LineChangeType change_type_of(const HunkLine& line) {
  if (line.removed && line.added) return LineChangeType::Changed;
  return line.removed ? LineChangeType::Removed : LineChangeType::Added;
}

}  // namespace

ReadingPosition removed_position(const PendingLine& line) { return {line.line_number - 1, 1, line.insert_position}; }

ReadingPosition added_position(const PendingLine& line) { return {line.insert_position, 0, line.line_number}; }

// At least one side must be set, as the last branch reads `added` unchecked. A pair stands at the
// place of its left line, with its true right line number in the third field.
ReadingPosition HunkLine::reading_position() const {
  if (removed && added) return {removed->line_number - 1, 1, added->line_number};
  return removed ? removed_position(*removed) : added_position(*added);
}

// Returns indices into `pairs`, in ascending order, of a longest selection whose two numbers rise
// together. For (3,9), (5,4), (7,6) the second numbers are 9, 4, 6 once sorted by the first; the
// run is 4, 6 and the result 1, 2.
std::vector<std::size_t> longest_run_in_order(std::span<const std::pair<std::size_t, std::size_t>> pairs) {
  std::vector<std::size_t> order(pairs.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return pairs[a].first < pairs[b].first; });
  std::vector<PositionPair> rising;
  rising.reserve(order.size());
  for (std::size_t k : order) {
    // Indices and second numbers are narrowed to 32 bits here, so both have to fit.
    rising.emplace_back(static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(pairs[k].second));
  }
  std::vector<std::size_t> run;
  for (const PositionPair& pair : longest_rising_run(rising)) run.push_back(pair.first);
  // The run comes in the order of the first numbers, which need not be the order of `pairs`.
  std::sort(run.begin(), run.end());
  return run;
}

std::pair<std::string, std::string> changed_previews(std::string_view left, std::string_view right) {
  const std::size_t shared = common_characters(left, right);
  // Past this test `shared` is at least PREVIEW_CHARACTERS - 19. The unsigned subtractions below
  // need it to be 121 or more, which holds while PREVIEW_CHARACTERS is at least 140; keep that in
  // mind when changing any of these constants.
  if (shared + WINDOW_MARGIN <= PREVIEW_CHARACTERS) return {preview(left), preview(right)};
  // The window starts after the last white space among the characters shared - 121 to
  // shared - 61 of the left line, else at shared - 120.
  std::size_t start = shared - WINDOW_PLAIN;
  std::size_t start_byte = 0;
  std::size_t pos = 0;
  // Characters vary in length, so the line is decoded from its start. With 300 shared characters,
  // white space is looked for at 179 to 239 and the last one found wins: one at 230 starts the
  // window at 231, and none leaves it at 180.
  for (std::size_t index = 0; index <= shared - WINDOW_NEAREST; ++index) {
    const encodings::CharacterAt c = encodings::character_at(left, pos);
    if (index >= shared - WINDOW_FURTHEST && encodings::is_unicode_white_space(c.code_point)) start = index + 1;
    pos += c.length;
  }
  // The window starts within the shared characters, so this offset, measured on the left line, is
  // a character boundary in the right line too.
  start_byte = encodings::prefix_length(left, start);
  const auto window = [&](std::string_view text) {
    return fmt::format("{}{}", WINDOW_MARK, preview(text.substr(start_byte)));
  };
  return {window(left), window(right)};
}

LineDifference removed_record(const PendingLine& line) {
  LineDifference record;
  record.change_type = LineChangeType::Removed;
  record.left_line = line.line_number;
  record.right_insert_at = line.insert_position;
  record.left_preview = preview(line.raw);
  record.summary = fmt::format(LINE_REMOVED, line.line_number);
  return record;
}

LineDifference added_record(const PendingLine& line) {
  LineDifference record;
  record.change_type = LineChangeType::Added;
  record.right_line = line.line_number;
  record.left_insert_at = line.insert_position;
  record.right_preview = preview(line.raw);
  record.summary = fmt::format(LINE_ADDED, line.line_number);
  return record;
}

LineDifference changed_record(PendingLine& left, PendingLine& right, const domain::TextCompareOptions& options,
                              std::uint64_t& step_budget, std::size_t span_limit) {
  LineDifference record;
  record.change_type = LineChangeType::Changed;
  record.left_line = left.line_number;
  record.right_line = right.line_number;
  // When line endings are normalised, a difference between them is neither recorded nor named in
  // the summary.
  const bool endings_differ = left.ending != right.ending && !options.normalize_line_endings;
  if (endings_differ) record.line_ending = domain::LineEndingDifference{left.ending, right.ending};
  const bool same_text =
      left.raw == right.raw || without_line_breaks(left.compared) == without_line_breaks(right.compared);
  // Only the ending is left to report, so the previews name it; otherwise both sides could look
  // the same. No inline changes are sought.
  if (same_text && endings_differ) {
    record.summary = fmt::format(LINE_ENDING_CHANGED, left.line_number, domain::display_name(left.ending),
                                 domain::display_name(right.ending));
    record.left_preview = fmt::format(PREVIEW_WITH_ENDING, preview(left.raw), domain::display_name(left.ending));
    record.right_preview = fmt::format(PREVIEW_WITH_ENDING, preview(right.raw), domain::display_name(right.ending));
    return record;
  }
  auto [left_preview, right_preview] = changed_previews(left.raw, right.raw);
  record.left_preview = std::move(left_preview);
  record.right_preview = std::move(right_preview);
  // The texts count as the same and no ending difference is to be reported, so a token diff would
  // have nothing to show.
  if (same_text) {
    record.summary = fmt::format(LINE_CHANGED, left.line_number);
    return record;
  }
  // Canonical composition makes "é" as one code point equal to "e" with a combining accent, a
  // difference that a reader could not see in the previews.
  const bool same_characters = encodings::nfc(left.raw) == encodings::nfc(right.raw);
  record.summary = same_characters ? fmt::format(LINE_CHANGED_IN_FORM, left.line_number)
                                   : fmt::format(LINE_CHANGED, left.line_number);
  record.inline_changes = inline_changes(left, right, options, step_budget, span_limit);
  return record;
}

// The short form for when details of changed lines are not wanted: line numbers alone, without
// previews, summary or token diff.
LineDifference changed_lines_record(const PendingLine& left, const PendingLine& right) {
  LineDifference record;
  record.change_type = LineChangeType::Changed;
  record.left_line = left.line_number;
  record.right_line = right.line_number;
  return record;
}

void Report::hunk(std::vector<PendingLine>& removed, std::vector<PendingLine>& added,
                  const domain::TextCompareOptions& options, const CancelCheck& cancel) {
  // Lines that find a partner are expected in `pairs`; what remains in `removed` and `added` is
  // reported below as single lines. Without a result nothing of the hunk is recorded or counted.
  std::optional<std::vector<ReplacementPair>> pairs = pair_replacements(removed, added, cancel);
  if (!pairs) {
    removed.clear();
    added.clear();
    return;
  }

  // Pairs of equal lines the alignment left apart: those that stand in order on both sides are
  // no difference at all; the others are a removed and an added line.
  std::vector<std::size_t> equal;
  std::vector<std::pair<std::size_t, std::size_t>> equal_numbers;
  for (std::size_t k = 0; k < pairs->size(); ++k) {
    if (!equal_pair((*pairs)[k])) continue;
    equal.push_back(k);
    equal_numbers.emplace_back((*pairs)[k].first.line_number, (*pairs)[k].second.line_number);
  }
  std::vector<bool> dropped(pairs->size(), false);
  for (std::size_t e : longest_run_in_order(equal_numbers)) dropped[equal[e]] = true;

  std::vector<HunkLine> lines;
  lines.reserve(pairs->size());
  for (std::size_t k = 0; k < pairs->size(); ++k) {
    if (dropped[k]) continue;
    ReplacementPair& pair = (*pairs)[k];
    // An equal pair that was not dropped has moved. Its halves become entries of their own, so
    // that the sort can put each at its own place.
    if (equal_pair(pair)) {
      lines.push_back({std::move(pair.first), std::nullopt});
      lines.push_back({std::nullopt, std::move(pair.second)});
    } else {
      lines.push_back({std::move(pair.first), std::move(pair.second)});
    }
  }
  // The lines have been moved out, so the emptied pairs are released before the sorting and the
  // building of records.
  pairs.reset();
  std::stable_sort(lines.begin(), lines.end(),
                   [](const HunkLine& a, const HunkLine& b) { return a.reading_position() < b.reading_position(); });
  const auto by = [](auto position) {
    return [position](const PendingLine& a, const PendingLine& b) { return position(a) < position(b); };
  };
  // The merge below needs each list sorted. Testing first spares the sort, and the working memory
  // it may take, when the list is in order already.
  if (!std::is_sorted(removed.begin(), removed.end(), by(removed_position))) {
    std::stable_sort(removed.begin(), removed.end(), by(removed_position));
  }
  if (!std::is_sorted(added.begin(), added.end(), by(added_position))) {
    std::stable_sort(added.begin(), added.end(), by(added_position));
  }

  // The three lists merged by reading position; on a tie hunk lines go first, then removed lines.
  std::size_t l = 0;
  std::size_t r = 0;
  std::size_t a = 0;
  for (std::size_t entry = 0; l < lines.size() || r < removed.size() || a < added.size(); ++entry) {
    // Polled at the first entry and then at each 4096th. Cancelling leaves the remaining entries
    // neither recorded nor counted, but the lists are still cleared.
    if (entry % HUNK_POLL == 0 && cancel()) break;
    int pick = -1;
    ReadingPosition best;
    if (l < lines.size()) {
      pick = 0;
      best = lines[l].reading_position();
    }
    // The strict comparison is what gives the earlier list precedence on a tie.
    if (r < removed.size() && (pick < 0 || removed_position(removed[r]) < best)) {
      pick = 1;
      best = removed_position(removed[r]);
    }
    // `best` is not updated, as no further list is compared with it.
    if (a < added.size() && (pick < 0 || added_position(added[a]) < best)) pick = 2;

    if (pick == 0) {
      HunkLine& line = lines[l++];
      const LineChangeType type = change_type_of(line);
      // Asked anew for each entry, because a push can fill the report. From then on entries are
      // counted by type, which spares building previews and token diffs that would be thrown away.
      if (full()) {
        count_left_out(type, 1);
      } else if (type == LineChangeType::Changed) {
        push(limits.changed_details ? changed_record(*line.removed, *line.added, options, step_budget, limits.inline_spans)
                                    : changed_lines_record(*line.removed, *line.added));
      } else {
        push(line.removed ? removed_record(*line.removed) : added_record(*line.added));
      }
    } else if (pick == 1) {
      const PendingLine& line = removed[r++];
      if (full()) {
        count_left_out(LineChangeType::Removed, 1);
      } else {
        push(removed_record(line));
      }
    } else {
      const PendingLine& line = added[a++];
      if (full()) {
        count_left_out(LineChangeType::Added, 1);
      } else {
        push(added_record(line));
      }
    }
  }
  // The caller's vectors come back empty, whether the merge ran to its end or was cancelled, so
  // lines of this hunk cannot leak into the next.
  removed.clear();
  added.clear();
}

}  // namespace quorvel::comparison::text
