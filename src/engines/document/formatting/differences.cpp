/*
 * Pairs the lines whose text a diff finds equal, compares the formatting of each pair, and totals
 * for every change the characters and pairs it touches. Changes that are widespread are grouped by
 * the exact list of pairs they touch, and what remains stays with its own pair. Groups and pairs
 * become small entries that are sorted, cut to the limit and only then written as text,
 * interleaved with the text differences already present. The comparison is first modified after
 * the last cancellation poll, so an early return leaves it untouched.
 */
#include "engines/document/formatting/differences.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include <fmt/format.h>

#include "engines/document/formatting/pair_comparison.hpp"
#include "engines/text/patience_diff.hpp"
#include "core/text_rules/text_rules.hpp"
#include "base/errors/cancelled_error.hpp"
#include "base/value/group_digits.hpp"

namespace quorvel::comparison::document::formatting {

namespace {

constexpr std::size_t cancel_poll_pairs = 1'024;
constexpr std::size_t widespread_paragraphs = 3;
constexpr std::string_view across_label = "Across {} paragraphs";
constexpr std::string_view paragraph_label = "Paragraph {}";
constexpr std::string_view capped_note = "Showing the first {} of {} formatting differences";

// The paragraphs are positions in the list of compared pairs, not line numbers, and stand in
// ascending order without duplicates.
struct Total {
  std::uint64_t characters = 0;
  std::vector<std::size_t> paragraphs;
};

// Only the last stored paragraph is checked for a duplicate, so calls must come in ascending
// paragraph order. A change found in two segments of pair 4 adds both character amounts but lists
// 4 once.
void add_to_total(std::unordered_map<Change, Total, ChangeHash>& totals, const Change& change, std::size_t paragraph,
                  std::uint64_t amount) {
  Total& total = totals[change];
  total.characters += amount;
  if (total.paragraphs.empty() || total.paragraphs.back() != paragraph) total.paragraphs.push_back(paragraph);
}

// One formatting difference before it is written: where it goes, and what it stands for.
struct Entry {
  std::uint64_t line = 0;
  std::uint8_t rank = 0;
  // A group's position in the groups, or a compared pair's position.
  std::size_t source = 0;
};

using Groups = std::map<std::vector<std::size_t>, std::vector<Change>>;

// The key a text difference is merged by.
std::pair<std::uint64_t, std::uint8_t> text_key(const domain::LineDifference& difference) {
  if (difference.right_line) return {*difference.right_line, 1};
  if (difference.right_insert_at) return {*difference.right_insert_at, 2};
  return {std::numeric_limits<std::uint64_t>::max(), 3};
}

}  // namespace

std::expected<AddedDifferences, errors::AppError> add_differences(domain::TextComparisonResult& comparison,
                                                                  const Formatting& left, const Formatting& right,
                                                                  const domain::TextCompareOptions& options,
                                                                  const std::function<bool()>& cancelled) {
  auto rules = text_rules::TextRules::compile(options, options.language);
  if (!rules) return std::unexpected(std::move(rules.error()));
  const auto is_cancelled = [&] { return cancelled && cancelled(); };

  // These hold line numbers from 1, while positions in the formatting lines start at 0, hence the
  // + 1 at the lookups below.
  std::unordered_set<std::uint64_t> left_changed;
  std::unordered_set<std::uint64_t> right_changed;
  for (const domain::LineDifference& difference : comparison.differences) {
    if (difference.left_line) left_changed.insert(*difference.left_line);
    if (difference.right_line) right_changed.insert(*difference.right_line);
  }
  std::vector<std::string_view> left_keys;
  std::vector<std::string_view> right_keys;
  left_keys.reserve(left.lines.size());
  right_keys.reserve(right.lines.size());
  for (const Line& line : left.lines) left_keys.push_back(line.text);
  for (const Line& line : right.lines) right_keys.push_back(line.text);
  // The keys are views into the lines, so both documents must stay alive and unmodified here. The
  // caller's cancellation is not passed to the diff and is first asked right after it.
  const text::EditScript script = text::diff_keys_with_budget(left_keys, right_keys, text::never_cancel());
  if (is_cancelled()) return std::unexpected(errors::cancelled_error());

  ChangeSets sets;
  FormatPairs format_pairs;
  std::vector<ComparedPair> pairs;
  for (const text::EditOperation& operation : script) {
    if (operation.kind != text::EditKind::Equal) continue;
    for (std::size_t i = 0; i < operation.left_length; ++i) {
      // The count is of pairs kept, so skipped lines do not advance it.
      if (pairs.size() % cancel_poll_pairs == 0 && is_cancelled()) return std::unexpected(errors::cancelled_error());
      const std::size_t a = operation.left_start + i;
      const std::size_t b = operation.right_start + i;
      if (left_changed.contains(a + 1) || right_changed.contains(b + 1)) continue;
      // Paired lines have equal text, so testing the right one covers both.
      if (rules->line_patterns && rules->line_patterns->matches_any(right.lines[b].text)) continue;
      pairs.push_back(compare_pair(left.lines[a], right.lines[b], left.formats, right.formats, format_pairs, sets, a, b));
    }
  }

  // What each change covers: its characters and the paragraphs it occurs in.
  std::uint64_t total_characters = 0;
  std::unordered_map<Change, Total, ChangeHash> totals;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const ComparedPair& pair = pairs[k];
    total_characters += pair.characters;
    // A paragraph-level change covers all counted characters of its pair, a run-level change only
    // those of its segments.
    for (const Change& change : pair.changes) add_to_total(totals, change, k, pair.characters);
    for (const Segment& segment : pair.segments)
      for (const Change& change : sets.at(segment.set)) add_to_total(totals, change, k, segment.characters);
  }
  std::vector<const std::pair<const Change, Total>*> ordered;
  ordered.reserve(totals.size());
  for (const auto& entry : totals) ordered.push_back(&entry);
  // The hash map has no defined order; sorting by change makes the wording of a group the same on
  // each run.
  std::sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  Groups groups;
  ChangeSet grouped;
  for (const auto* entry : ordered) {
    const Total& total = entry->second;
    // Exactly half is enough: 10 of 20 characters passes, since 20 is not less than 20.
    if (total.paragraphs.size() < widespread_paragraphs || 2 * total.characters < total_characters) continue;
    groups[total.paragraphs].push_back(entry->first);
    grouped.insert(entry->first);
  }

  std::vector<Entry> entries;
  std::vector<const Groups::value_type*> group_list;
  for (const auto& group : groups) {
    // A group stands at its first paragraph, ahead of that paragraph's own entry because of rank
    // 0. The key is never empty, as it holds at least three positions.
    entries.push_back(Entry{pairs[group.first.front()].right + 1, 0, group_list.size()});
    group_list.push_back(&group);
  }
  for (std::size_t k = 0; k < pairs.size(); ++k)
    if (has_passages(pairs[k], sets, grouped)) entries.push_back(Entry{pairs[k].right + 1, 1, k});
  // Stability keeps groups that start at the same paragraph in map order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return std::tie(a.line, a.rank) < std::tie(b.line, b.rank); });
  // Taken before the cut, so the note and the summary counts include entries that are not listed.
  const std::size_t made = entries.size();
  AddedDifferences added;
  if (made > MOST_FORMATTING_DIFFERENCES) {
    entries.resize(MOST_FORMATTING_DIFFERENCES);
    added.note = fmt::format(fmt::runtime(capped_note), value::group_digits(MOST_FORMATTING_DIFFERENCES),
                             value::group_digits(made));
  }

  // Each kept entry written, then merged into the text differences by where it stands.
  const auto written = [&](const Entry& entry) -> std::pair<domain::LineDifference, std::vector<domain::FormattedPassage>> {
    // Runs only for entries that survived the cut, so no excerpts are built for dropped ones.
    std::vector<domain::FormattedPassage> passages;
    if (entry.rank == 0) {
      const auto& [positions, changes] = *group_list[entry.source];
      const ComparedPair& first = pairs[positions.front()];
      passages.push_back({std::nullopt, describe_all(changes)});
      auto difference = formatting_difference(first.left, first.right, left.lines, right.lines,
                                              fmt::format(fmt::runtime(across_label), positions.size()), passages);
      return {std::move(difference), std::move(passages)};
    }
    const ComparedPair& pair = pairs[entry.source];
    passages = paragraph_passages(pair, sets, grouped, right.lines[pair.right]);
    auto difference = formatting_difference(pair.left, pair.right, left.lines, right.lines,
                                            fmt::format(fmt::runtime(paragraph_label), pair.right + 1), passages);
    return {std::move(difference), std::move(passages)};
  };
  std::vector<domain::LineDifference> merged;
  merged.reserve(comparison.differences.size() + entries.size());
  auto next = entries.begin();
  const auto emit_entry = [&] {
    auto [difference, passages] = written(*next++);
    // The id is the index the difference is about to get, so this must come before the push into
    // merged.
    added.differences.push_back(domain::FormattingDifference{merged.size(), std::move(passages)});
    merged.push_back(std::move(difference));
  };
  for (domain::LineDifference& difference : comparison.differences) {
    // The text differences keep their own order; entries are only slotted in before the first one
    // with a greater key.
    const auto key = text_key(difference);
    while (next != entries.end() && std::pair<std::uint64_t, std::uint8_t>{next->line, next->rank} < key) emit_entry();
    merged.push_back(std::move(difference));
  }
  while (next != entries.end()) emit_entry();
  // Makes the ids equal to the positions, which the ids recorded in emit_entry already rely on.
  for (std::size_t i = 0; i < merged.size(); ++i) merged[i].id = i;
  comparison.differences = std::move(merged);
  comparison.summary.changed += made;
  comparison.summary.total += made;
  comparison.summary.formatting += made;
  return added;
}

}  // namespace quorvel::comparison::document::formatting
