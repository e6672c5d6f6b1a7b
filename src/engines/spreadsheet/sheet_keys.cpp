/*
 * Turns the key columns a user names for a sheet into column indexes on both sides, and writes
 * notes when that fails or when keys might help. `pair_key_texts` picks the key texts for a pair
 * of sheets, and `sheet_keys` resolves them, first as titles in the first row and otherwise as
 * column letters. `reordered_key_column` works without any keys: it looks for a column whose
 * values are mostly the same but in another order, and suggests it. Nothing is kept between calls;
 * notes are appended to the caller's list.
 */
#include "engines/spreadsheet/sheet_keys.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "engines/spreadsheet/columns/column_letter.hpp"
#include "core/sequence_diff/intern.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"

namespace quorvel::comparison::document::spreadsheet {

namespace {

// The wording is picked at run time, so fmt cannot check these texts when compiling. The two for
// either side take the key and the sheet name, and the two for one side also take the side; calls
// must pass the arguments in that order.
constexpr std::string_view PAST_LAST_EITHER =
    "Key column {} is past the last column of sheet {} on either side, so its rows are matched by content";
constexpr std::string_view NOT_HEADER_EITHER =
    "Key column {} is not a header in the first row of sheet {} on either side, so its rows are matched by content; "
    "a column can also be named by its letter, such as A";
constexpr std::string_view PAST_LAST_SIDE =
    "Key column {} is past the last column of sheet {} on the {}, so its rows are matched by content";
constexpr std::string_view NOT_HEADER_SIDE =
    "Key column {} is not a header in the first row of sheet {} on the {}, so its rows are matched by content; a "
    "column can also be named by its letter, such as A";
constexpr std::string_view UNUSED_KEYS = "No compared sheet is named {}, so its key columns are not used";
constexpr std::string_view REORDERED =
    "Rows of sheet {} seem to be in another order; to compare them wherever they are, match them by key columns "
    "such as {}";

// Both limits count the title row. The lower one applies to the smaller side and the upper one to
// the larger side, which bounds the work on big sheets.
constexpr std::size_t FEWEST_REORDERED_ROWS = 4;
constexpr std::size_t MOST_REORDERED_ROWS = 200'000;

std::string lowercase(std::string_view text) { return encodings::unicode_lowercase(std::string(text)); }

bool has_column(std::span<const Row> rows, std::size_t column) {
  // Looks through all rows and not just the first, since a column may have cells only further
  // down.
  return std::any_of(rows.begin(), rows.end(), [&](const Row& row) { return row.cell_at(column) != nullptr; });
}

std::optional<std::size_t> letter_column(std::span<const Row> rows, std::string_view key) {
  const auto column = letter_like(key);
  if (column && has_column(rows, *column)) return column;
  return std::nullopt;
}

// Length of the longest strictly increasing subsequence.
std::size_t longest_rising(std::span<const std::size_t> sequence) {
  // Entry n holds the smallest value that can end a rising sequence of length n + 1, so the list
  // stays sorted and can be searched by halves. For 2, 0, 1 it goes from [2] to [0] to [0, 1], and
  // the answer is 2. `lower_bound` replaces an equal value, which keeps the rise strict.
  std::vector<std::size_t> tails;
  for (const std::size_t v : sequence) {
    const auto it = std::lower_bound(tails.begin(), tails.end(), v);
    if (it == tails.end())
      tails.push_back(v);
    else
      *it = v;
  }
  return tails.size();
}

}  // namespace

std::optional<std::size_t> letter_like(std::string_view key) {
  if (const auto column = column_letter(key)) return column;
  const std::string_view t = encodings::trim(key);
  // A single small letter also counts as a column, so `c` gives 2. Longer words in small letters
  // get no such reading here.
  if (t.size() == 1 && t[0] >= 'a' && t[0] <= 'z') return static_cast<std::size_t>(t[0] - 'a');
  return std::nullopt;
}

std::optional<std::size_t> header_column(std::span<const Row> rows, std::string_view key) {
  if (rows.empty()) return std::nullopt;
  const std::string_view t = encodings::trim(key);
  const auto letters = column_letter(t);
  // A key that is also the letter of a column in use may match a title only exactly. With key `B`
  // and a title `b` in column D, matching by case would take D, although the user may well mean
  // column B.
  const bool exact_only = letters && has_column(rows, *letters);
  const Row& first = rows.front();
  // Exact titles are tried across the whole row before case is ignored, so an exact match further
  // right wins over an inexact one further left. Among equal titles the leftmost wins.
  for (const Cell& cell : first.cells)
    if (cell.value && encodings::trim(*cell.value) == t) return cell.column();
  if (exact_only) return std::nullopt;
  const std::string lowered = lowercase(t);
  for (const Cell& cell : first.cells)
    if (cell.value && lowercase(encodings::trim(*cell.value)) == lowered) return cell.column();
  return std::nullopt;
}

const std::vector<std::string>* pair_key_texts(const SheetKeyTexts& keys, std::string_view left_name,
                                               std::string_view right_name) {
  const auto lookup = [&](std::string_view name) -> const std::vector<std::string>* {
    if (const auto it = keys.find(std::string(name)); it != keys.end()) return &it->second;
    const std::string lowered = lowercase(name);
    for (const auto& [entry, texts] : keys)
      if (lowercase(entry) == lowered) return &texts;
    return nullptr;
  };
  // The left name goes first, with and without case, and the right name is tried only if no entry
  // was found. An entry with an empty list still counts as found, so it ends the search and gives
  // no keys. The pointer leads into `keys`, which must outlive its use.
  const std::vector<std::string>* found = lookup(left_name);
  if (!found) found = lookup(right_name);
  if (!found || found->empty()) return nullptr;
  return found;
}

std::optional<SheetKeys> sheet_keys(const Sheet& left, const Sheet& right, const std::vector<std::string>& keys,
                                    std::vector<std::string>& notes) {
  // Whether a key is a title or a letter is settled once for both sides. If `A` is a title on the
  // left only, the right side fails instead of falling back to its first column, which would pair
  // unrelated values.
  std::vector<bool> names_header(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i)
    names_header[i] = header_column(left.rows, keys[i]).has_value() || header_column(right.rows, keys[i]).has_value();
  // A side's columns, or the key it fails with.
  const auto resolve = [&](const Sheet& sheet, std::vector<std::size_t>& columns, bool& headers) -> const std::string* {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto column = names_header[i] ? header_column(sheet.rows, keys[i]) : letter_column(sheet.rows, keys[i]);
      // Stops at the first key that fails. The pointer leads into `keys`, and the columns gathered
      // so far are dropped with the whole result.
      if (!column) return &keys[i];
      columns.push_back(*column);
      headers = headers || names_header[i];
    }
    return nullptr;
  };
  SheetKeys resolved;
  const std::string* left_failed = resolve(left, resolved.left_columns, resolved.left_headers);
  // The right side is resolved even if the left has failed, so that both failures can be noted. On
  // success the two column lists run in parallel: entry i of each belongs to key i.
  const std::string* right_failed = resolve(right, resolved.right_columns, resolved.right_headers);
  if (!left_failed && !right_failed) return resolved;
  const auto side_note = [&](const std::string& key, std::string_view side) {
    notes.push_back(fmt::format(fmt::runtime(letter_like(key) ? PAST_LAST_SIDE : NOT_HEADER_SIDE), key, left.name, side));
  };
  // One shared note is enough when both sides fail with the same key. Otherwise each failing side
  // gets its own, and both kinds name the sheet by its left name.
  if (left_failed && right_failed && *left_failed == *right_failed) {
    notes.push_back(fmt::format(fmt::runtime(letter_like(*left_failed) ? PAST_LAST_EITHER : NOT_HEADER_EITHER),
                                *left_failed, left.name));
  } else {
    if (left_failed) side_note(*left_failed, "left");
    if (right_failed) side_note(*right_failed, "right");
  }
  return std::nullopt;
}

void note_unused_keys(const SheetKeyTexts& keys, const std::set<std::string>& compared_names,
                      std::vector<std::string>& notes) {
  std::set<std::string> lowered;
  // Names are compared without case, just as the lookup of keys finds them, so keys that were
  // found under another case are not reported as unused.
  for (const std::string& name : compared_names) lowered.insert(lowercase(name));
  for (const auto& [name, texts] : keys)
    if (!texts.empty() && !lowered.contains(lowercase(name))) notes.push_back(fmt::format(fmt::runtime(UNUSED_KEYS), name));
}

namespace {

// Hands each value of the column in the rows after the first to `take(value, index)`; false when
// a row lacks a value there, a value is empty, or `take` refuses it.
template <class Take>
bool unique_values(std::span<const Row> rows, std::size_t column, Take&& take) {
  // Index 0 is the title row, so `take` gets positions counted from the first row below it. On
  // false it has already seen the earlier values, so the caller must not use what it gathered.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const Cell* cell = rows[i].cell_at(column);
    if (!cell || !cell->value || cell->value->empty() || !take(*cell->value, i - 1)) return false;
  }
  return true;
}

// For each pair of title cells, how many of the first `rows` rows after the first hold the same
// value (present, not empty) in both columns. Read row by row, as the cells lie.
std::vector<std::size_t> values_in_place(std::span<const Row> left, std::span<const Row> right,
                                         std::span<const std::pair<const Cell*, const Cell*>> pairs, std::size_t rows) {
  std::vector<std::size_t> counts(pairs.size(), 0);
  // Both lists are read up to `rows` without a check, so it must not exceed the size of either.
  // Rows are paired by their place in the list, not by their row number.
  for (std::size_t i = 1; i < rows; ++i) {
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      const Cell* a = left[i].cell_at(pairs[p].first->column());
      const Cell* b = right[i].cell_at(pairs[p].second->column());
      if (a && b && a->value && !a->value->empty() && a->value == b->value) ++counts[p];
    }
  }
  return counts;
}

}  // namespace

std::optional<std::set<std::string_view>> key_column_values(std::span<const Row> rows, std::size_t column) {
  std::set<std::string_view> values;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const Cell* cell = rows[i].cell_at(column);
    // One missing, empty or repeated value rules out the whole column. With no rows below the
    // title the result is an empty set, not nullopt. The set holds views, so the cell texts must
    // outlive it.
    if (!cell || !cell->value || cell->value->empty() || !values.insert(*cell->value).second) return std::nullopt;
  }
  return values;
}

void reordered_key_column(const Sheet& left, const Sheet& right, std::vector<std::string>& notes) {
  const std::size_t smaller = std::min(left.rows.size(), right.rows.size());
  const std::size_t larger = std::max(left.rows.size(), right.rows.size());
  // The size test comes first because it ensures that both sides have a first row, which the code
  // below reads without asking.
  if (smaller < FEWEST_REORDERED_ROWS || larger > MOST_REORDERED_ROWS || left.rows.front().cells.empty()) return;
  // The number of rows below the title on the smaller side, and so the most values the two columns
  // can share.
  const std::size_t k = smaller - 1;
  // The first right title cell of each text.
  std::unordered_map<std::string_view, const Cell*> titles;
  for (const Cell& cell : right.rows.front().cells)
    if (cell.value) titles.emplace(*cell.value, &cell);
  std::vector<std::pair<const Cell*, const Cell*>> pairs;
  for (const Cell& header : left.rows.front().cells) {
    if (!header.value) continue;
    const auto found = titles.find(*header.value);
    if (found != titles.end()) pairs.emplace_back(&header, found->second);
  }
  // Counted for all title pairs in one pass, so the costly numbering further down runs only for
  // columns that could still qualify.
  const std::vector<std::size_t> in_place = values_in_place(left.rows, right.rows, pairs, smaller);
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    // Values at the same row on both sides rise in the numbering, so a column with at least half
    // of them in place cannot seem reordered: its numbering is skipped.
    if (2 * in_place[p] >= k) continue;
    const Cell& header = *pairs[p].first;
    const Cell* partner = pairs[p].second;
    // The right values numbered by row: unique, each gets its row's number. Left values are
    // numbered in the same table: below the right count they are shared, and each may come once.
    sequence_diff::TextInternTable numbers(right.rows.size() + left.rows.size());
    if (!unique_values(right.rows, partner->column(), [&](std::string_view v, std::size_t i) { return numbers.id_of(v) == i; }))
      continue;
    // Taken before any left value is numbered: ids below it belong to values on both sides, and
    // ids from it upwards to values found only on the left.
    const std::size_t right_count = numbers.size();
    std::vector<bool> seen;
    std::vector<std::size_t> sequence;
    if (!unique_values(left.rows, header.column(), [&](std::string_view v, std::size_t) {
          const std::size_t id = numbers.id_of(v);
          // Values found only on the left get new ids past the right ones, so the list has to grow
          // as they come.
          if (id >= seen.size()) seen.resize(id + 1, false);
          if (seen[id]) return false;
          seen[id] = true;
          if (id < right_count) sequence.push_back(id);
          return true;
        }))
      continue;
    const std::size_t shared = sequence.size();
    const std::size_t rising = longest_rising(sequence);
    // At least half of k must be shared, and more than half of k must lie outside the longest
    // rising sequence. Five rows reversed give 4, 3, 2, 1, 0: 5 shared, 1 rising, and 2 * 4 = 8 is
    // more than 5, so the note is written. One row moved to the end gives 1, 2, 3, 4, 0: 2 * 1 = 2
    // is not enough.
    if (2 * shared >= k && 2 * (sequence.size() - rising) > k) {
      notes.push_back(fmt::format(fmt::runtime(REORDERED), right.name, *header.value));
      // One suggestion per sheet is enough. Pairs follow the left title row, so the leftmost
      // column that qualifies is named.
      return;
    }
  }
}

}  // namespace quorvel::comparison::document::spreadsheet
