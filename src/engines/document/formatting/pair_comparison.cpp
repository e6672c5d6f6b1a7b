/*
 * Compares two lines of equal text one code point at a time and records stretches with the same
 * changes as segments, with paragraph-level changes kept apart. ChangeSets gives each distinct
 * list of changes a number, and FormatPairs remembers the number for a pair of format indexes, so
 * repeated formats cost only a lookup. The wording comes later: plan_passages removes grouped
 * changes and separates what the whole paragraph shares from what belongs to parts of it. One
 * FormatPairs must stay with one ChangeSets and one pair of format tables, because its stored
 * numbers mean nothing elsewhere.
 */
#include "engines/document/formatting/pair_comparison.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::document::formatting {

namespace {

// Counts the passage for the whole paragraph but not the closing line about further passages, so a
// paragraph can have six in all.
constexpr std::size_t most_passages = 5;
// In code points, with the ellipsis included.
constexpr std::size_t longest_excerpt = 60;
constexpr std::string_view excerpt_ellipsis = "\u2026";
constexpr std::string_view one_more_passage = "formatting changed in 1 more passage";
constexpr std::string_view more_passages = "formatting changed in {} more passages";

// Bits of one byte per pair of texts. For the exact comparison 0 means not yet compared, 1
// compared and different, 3 compared and equal; the folded bits work the same way.
constexpr std::uint8_t exact_known = 1;
constexpr std::uint8_t exact_equal = 2;
constexpr std::uint8_t folded_known = 4;
constexpr std::uint8_t folded_equal = 8;

// The address identifies the text only while its body lives, so the compared formats must outlive
// the FormatPairs that stores it.
std::uint64_t text_identity(const SharedText& text) noexcept { return reinterpret_cast<std::uintptr_t>(text.identity()); }

// Folds only A to Z; other bytes, including those of non-ASCII letters, must match exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool automatic_or_black(const SharedText& colour) { return colour.view() == "auto" || colour.view() == "000000"; }

// A number counts only when both items have one: a missing number on one side is not a difference.
bool same_list_item(const ListItem& a, const ListItem& b, FormatPairs& pairs) {
  if (a.numbered != b.numbered || a.level != b.level) return false;
  return !(a.number && b.number && !pairs.same(*a.number, *b.number));
}

// The changes of every segment without the grouped ones, and the changes they all share.
struct PassagePlan {
  // Told without an excerpt: the paragraph-level changes first, then those shared by all segments.
  std::vector<Change> whole;
  // Start and end are code point indexes into the line, both inclusive.
  struct Record {
    std::vector<Change> residual;
    std::size_t start = 0;
    std::size_t end = 0;
  };
  std::vector<Record> records;
};

std::vector<Change> without_grouped(std::span<const Change> changes, const ChangeSet& grouped) {
  std::vector<Change> kept;
  for (const Change& change : changes)
    if (!grouped.contains(change)) kept.push_back(change);
  return kept;
}

// With segments {bold, font} and {bold}, bold goes to the whole paragraph and font becomes one
// record over the first segment. A single segment has all its changes in common with itself, so it
// yields no records.
PassagePlan plan_passages(const ComparedPair& pair, const ChangeSets& sets, const ChangeSet& grouped) {
  std::vector<std::vector<Change>> lists;
  lists.reserve(pair.segments.size());
  for (const Segment& segment : pair.segments) lists.push_back(without_grouped(sets.at(segment.set), grouped));
  std::vector<Change> common;
  // A segment without remaining changes rules out a shared one, so the search can be skipped.
  const bool any_empty = std::any_of(lists.begin(), lists.end(), [](const auto& list) { return list.empty(); });
  if (!lists.empty() && !any_empty) {
    for (const Change& change : lists.front())
      if (std::all_of(lists.begin() + 1, lists.end(),
                      [&](const auto& list) { return std::find(list.begin(), list.end(), change) != list.end(); }))
        common.push_back(change);
  }
  PassagePlan plan;
  plan.whole = without_grouped(pair.changes, grouped);
  plan.whole.insert(plan.whole.end(), common.begin(), common.end());
  std::vector<PassagePlan::Record> records;
  for (std::size_t i = 0; i < pair.segments.size(); ++i) {
    std::vector<Change> residual;
    for (Change& change : lists[i])
      if (std::find(common.begin(), common.end(), change) == common.end()) residual.push_back(std::move(change));
    // Segments that differed only by grouped or shared changes are now alike and become one
    // passage.
    if (!records.empty() && records.back().residual == residual) {
      records.back().end = pair.segments[i].last;
      continue;
    }
    records.push_back({std::move(residual), pair.segments[i].first, pair.segments[i].last});
  }
  // Empty records are dropped only here because they keep their neighbours apart: font, nothing,
  // font must stay two passages.
  for (auto& record : records)
    if (!record.residual.empty()) plan.records.push_back(std::move(record));
  return plan;
}

// The characters of the text from index `start` to index `end`, inclusive.
std::string excerpt_of(std::string_view text, std::size_t start, std::size_t end) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < start && pos < text.size(); ++n) encodings::next_code_point(text, pos);
  const std::size_t from = pos;
  std::size_t cut = std::string_view::npos;
  std::size_t count = 0;
  for (std::size_t n = start; n <= end && pos < text.size(); ++n) {
    encodings::next_code_point(text, pos);
    ++count;
    // Remembers the position after 59 characters, which leaves room for the ellipsis if the
    // passage proves longer than 60.
    if (count == longest_excerpt - 1) cut = pos;
  }
  const std::string_view whole = text.substr(from, pos - from);
  // Exactly 60 characters are kept whole; 61 are cut to 59 and the ellipsis.
  if (count <= longest_excerpt) return std::string(whole);
  // White space at the cut is removed, so the ellipsis directly follows the last visible
  // character.
  std::string out(encodings::trim_unicode_white_space_end(text.substr(from, cut - from)));
  out += excerpt_ellipsis;
  return out;
}

}  // namespace

std::size_t ChangeListHash::operator()(const std::vector<Change>& changes) const noexcept {
  std::size_t seed = changes.size();
  // The multiplication comes before the xor, which makes the result depend on the order of the
  // changes, as list equality does.
  for (const Change& change : changes) seed = seed * 1'000'003 ^ ChangeHash{}(change);
  return seed;
}

// Reserves position 0 for the empty list, so two formats without differences get set 0.
ChangeSets::ChangeSets() {
  sets_.emplace_back();
  index_.emplace(std::vector<Change>{}, 0);
}

std::uint32_t ChangeSets::intern(std::vector<Change> changes) {
  if (const auto found = index_.find(changes); found != index_.end()) return found->second;
  const auto position = static_cast<std::uint32_t>(sets_.size());
  // The index takes a copy, so this must come before the list is moved into the sets.
  index_.emplace(changes, position);
  sets_.push_back(std::move(changes));
  return position;
}

bool FormatPairs::same(const SharedText& left, const SharedText& right) {
  if (left.same_body(right)) return true;
  // A different hash or length settles the answer without storing anything.
  if (left.hash() != right.hash() || left.view().size() != right.view().size()) return false;
  // A new pair starts at 0, meaning that neither comparison has been made.
  std::uint8_t& known = texts_[{text_identity(left), text_identity(right)}];
  if ((known & exact_known) == 0) known |= exact_known | (left.view() == right.view() ? exact_equal : 0);
  return (known & exact_equal) != 0;
}

bool FormatPairs::same_ignoring_case(const SharedText& left, const SharedText& right) {
  if (left.same_body(right)) return true;
  // The hash is not consulted, since texts that differ only in case may hash differently.
  if (left.view().size() != right.view().size()) return false;
  std::uint8_t& known = texts_[{text_identity(left), text_identity(right)}];
  if ((known & folded_known) == 0)
    known |= folded_known | (equal_ignoring_ascii_case(left.view(), right.view()) ? folded_equal : 0);
  return (known & folded_equal) != 0;
}

// The key keeps left and right apart, because the same index can mean different formats in the two
// tables.
std::uint32_t FormatPairs::changes_of(std::uint32_t left, std::uint32_t right, std::span<const RunFormat> left_formats,
                                      std::span<const RunFormat> right_formats, ChangeSets& sets) {
  const std::pair<std::uint64_t, std::uint64_t> key{left, right};
  if (const auto found = sets_.find(key); found != sets_.end()) return found->second;
  const std::uint32_t position = sets.intern(compare_formats(left_formats[left], right_formats[right], *this));
  sets_.emplace(key, position);
  return position;
}

// Changes are added in a fixed order, so equal sets of changes give equal lists and share one
// number in ChangeSets.
std::vector<Change> compare_formats(const RunFormat& left, const RunFormat& right, FormatPairs& pairs) {
  std::vector<Change> changes;
  if (left.bold != right.bold) changes.push_back(Change::flag(Change::Kind::Bold, right.bold));
  if (left.italic != right.italic) changes.push_back(Change::flag(Change::Kind::Italic, right.italic));
  if (left.underline != right.underline) changes.push_back(Change::flag(Change::Kind::Underline, right.underline));
  if (left.strike != right.strike) changes.push_back(Change::flag(Change::Kind::Strike, right.strike));
  if (left.vertical != right.vertical) changes.push_back(Change::vertical(left.vertical, right.vertical));
  // A font or size missing on either side is not reported as a change.
  if (left.font && right.font && !pairs.same(*left.font, *right.font))
    changes.push_back(Change::font_name(*left.font, *right.font));
  if (left.size && right.size && *left.size != *right.size) changes.push_back(Change::size(*left.size, *right.size));
  // Going from "auto" to "000000" is no change, nor is a difference only in the case of the hex
  // digits.
  if (!pairs.same_ignoring_case(left.color, right.color) && !(automatic_or_black(left.color) && automatic_or_black(right.color)))
    changes.push_back(Change::color(left.color, right.color));
  // Unlike font and size, a highlight present on only one side is a change.
  if (left.highlight && right.highlight) {
    if (!pairs.same(*left.highlight, *right.highlight)) changes.push_back(Change::highlight(left.highlight, right.highlight));
  } else if (left.highlight || right.highlight) {
    changes.push_back(Change::highlight(left.highlight, right.highlight));
  }
  return changes;
}

// Walks both run lists in step over the left text, so the two lines must have the same text. Run
// lengths are counted in code points, and runs of length zero are passed over.
ComparedPair compare_pair(const Line& left, const Line& right, std::span<const RunFormat> left_formats,
                          std::span<const RunFormat> right_formats, FormatPairs& pairs, ChangeSets& sets,
                          std::size_t left_position, std::size_t right_position) {
  ComparedPair pair;
  pair.left = left_position;
  pair.right = right_position;
  const std::string_view text = left.text;
  auto left_run = left.runs.begin();
  auto right_run = right.runs.begin();
  std::size_t left_used = 0;
  std::size_t right_used = 0;
  std::size_t index = 0;
  for (std::size_t pos = 0; pos < text.size(); ++index) {
    while (left_run != left.runs.end() && left_used == left_run->length) ++left_run, left_used = 0;
    while (right_run != right.runs.end() && right_used == right_run->length) ++right_run, right_used = 0;
    // Text beyond the end of either run list is neither compared nor counted.
    if (left_run == left.runs.end() || right_run == right.runs.end()) break;
    const char32_t c = encodings::next_code_point(text, pos);
    ++left_used;
    ++right_used;
    // White space uses up its place in the runs but is not compared. In "ab cd" with one set
    // throughout, the segment runs from 0 to 4 with 4 characters.
    if (encodings::is_unicode_white_space(c)) continue;
    ++pair.characters;
    // Set 0 forms segments too, which is how a plain stretch later prevents a change from being
    // told for the whole paragraph.
    const std::uint32_t set = pairs.changes_of(left_run->format, right_run->format, left_formats, right_formats, sets);
    if (!pair.segments.empty() && pair.segments.back().set == set) {
      pair.segments.back().last = index;
      ++pair.segments.back().characters;
    } else {
      pair.segments.push_back(Segment{set, index, index, 1});
    }
  }

  const ParagraphFormat& p = left.paragraph;
  const ParagraphFormat& q = right.paragraph;
  // Two default styles with different names count as the same. These paragraph checks also run for
  // an empty line.
  if (p.style && q.style && !pairs.same(*p.style, *q.style) && !(p.default_style && q.default_style))
    pair.changes.push_back(Change::style(*p.style, *q.style));
  if (p.alignment != q.alignment) pair.changes.push_back(Change::alignment(p.alignment, q.alignment));
  // The first test ensures that both lists are present before they are dereferenced.
  if (p.list.has_value() != q.list.has_value() || (p.list && !same_list_item(*p.list, *q.list, pairs)))
    pair.changes.push_back(Change::list(p.list, q.list));
  return pair;
}

// Builds the same plan as paragraph_passages, so with the same grouped set a true answer means at
// least one passage will be written.
bool has_passages(const ComparedPair& pair, const ChangeSets& sets, const ChangeSet& grouped) {
  const PassagePlan plan = plan_passages(pair, sets, grouped);
  return !plan.whole.empty() || !plan.records.empty();
}

std::vector<domain::FormattedPassage> paragraph_passages(const ComparedPair& pair, const ChangeSets& sets,
                                                         const ChangeSet& grouped, const Line& right) {
  const PassagePlan plan = plan_passages(pair, sets, grouped);
  std::vector<domain::FormattedPassage> passages;
  if (!plan.whole.empty()) passages.push_back({std::nullopt, describe_all(plan.whole)});
  // Five records fit, or four when the whole paragraph has a passage of its own.
  const std::size_t slots = most_passages - passages.size();
  for (std::size_t i = 0; i < plan.records.size() && i < slots; ++i) {
    const auto& record = plan.records[i];
    passages.push_back({excerpt_of(right.text, record.start, record.end), describe_all(record.residual)});
  }
  // With a passage for the whole paragraph and six records, four are quoted and the closing line
  // says 2 more passages.
  if (plan.records.size() > slots) {
    const std::size_t rest = plan.records.size() - slots;
    passages.push_back({std::nullopt, {rest == 1 ? std::string(one_more_passage) : fmt::format(fmt::runtime(more_passages), rest)}});
  }
  return passages;
}

}  // namespace quorvel::comparison::document::formatting
