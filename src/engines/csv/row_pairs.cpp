/*
 * Pairs the rows of two tables by their key columns and makes the texts by which pairs and keys
 * are shown. Two forms of a key are kept apart: a normalized text that decides which rows match,
 * and a raw one for display and warnings. The pairing itself is left to the sequence_diff library
 * code, which asks for key texts by row and hands back duplicates and pairs through callbacks.
 * Pairs carry row indices and a place within their key, so showing one later needs the same tables
 * and the neighbouring pairs.
 */
#include "engines/csv/row_pairs.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "engines/csv/both_tables.hpp"
#include "core/sequence_diff/keyed_pairing.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/white_space.hpp"
#include "base/file_io/huge_pages.hpp"

namespace quorvel::comparison::csv {

namespace {

using warnings::Source;
using warnings::SourceWarning;

constexpr std::string_view MISSING_KEY_WARNING = "Key column {} is missing on the {}; its rows cannot be matched by key";
// The group texts name no side, so the same key column missing on both sides, or the same key
// repeated on both, gives two messages with one group.
constexpr std::string_view MISSING_KEY_GROUP = "missing key column {}";
constexpr std::string_view DUPLICATE_KEY_WARNING = "{} CSV contains duplicate key {}";
constexpr std::string_view DUPLICATE_KEY_GROUP = "duplicate key {}";
constexpr std::string_view EMPTY_KEY = "(empty)";
constexpr std::string_view KEY_SEPARATOR = " \u00B7 ";
constexpr std::string_view NUMBERED_KEY = "{} #{}";

// Ends each key value in a key text; no UTF-8 text holds this byte, so equal texts mean equal lists.
constexpr char KEY_VALUE_END = '\xFF';

// How the rows of one table give their keys: the key columns' positions, found once.
class KeyColumns {
 public:
  // A key column the table lacks is kept as an empty position, so the number and order of key
  // values stay the same on both sides. The options are held by reference and must outlive this
  // object.
  KeyColumns(const Table& table, const CsvCompareOptions& options) : options_(options) {
    positions_.reserve(options.key_columns.size());
    for (const std::string& key : options.key_columns) positions_.push_back(table.position_of(key));
  }

  bool complete() const {
    return std::all_of(positions_.begin(), positions_.end(), [](const auto& p) { return p.has_value(); });
  }

  // The key values (trimmed, line breaks unified, lowercased as the options say) into `out`.
  void key_text(const Row& row, std::string& out) const {
    // The caller's buffer is emptied and refilled, so one string can serve many rows.
    out.clear();
    for (std::size_t i = 0; i < positions_.size(); ++i) {
      std::string_view cell = this->cell(row, i);
      if (options_.trim_whitespace) cell = encodings::trim_unicode_white_space(cell);
      // A cell that needs neither lowercasing nor line break changes is appended directly, which
      // spares a temporary string for the common case.
      if (options_.case_sensitive && cell.find('\r') == std::string_view::npos) {
        out += cell;
      } else {
        std::string value = encodings::with_line_feeds(cell);
        if (!options_.case_sensitive) value = encodings::unicode_lowercase(std::move(value));
        out += value;
      }
      // The end byte keeps lists apart that would join to the same text: "ab", "c" and "a", "bc"
      // would both read "abc" without it.
      out += KEY_VALUE_END;
    }
  }

  // The raw key values joined with " · ".
  std::string display(const Row& row) const {
    std::string text;
    for (std::size_t i = 0; i < positions_.size(); ++i) {
      if (i != 0) text += KEY_SEPARATOR;
      text += cell(row, i);
    }
    return text;
  }

 private:
  std::string_view cell(const Row& row, std::size_t i) const {
    // A missing column and a row too short to reach it both read as an empty cell, so such rows
    // match those whose key cell is really empty.
    const auto& position = positions_[i];
    return position && *position < row.width() ? row.at(*position) : std::string_view();
  }

  const CsvCompareOptions& options_;
  std::vector<std::optional<std::size_t>> positions_;
};

// The placeholder stands in when the whole text is empty, as with one empty key cell. Two empty
// key cells give the bare separator, which is shown as it is.
void warn_duplicate(SideWarnings& warnings, Source side, std::string shown) {
  if (shown.empty()) shown = EMPTY_KEY;
  warnings.emplace_back(side, SourceWarning::paired(
                                  fmt::format(fmt::runtime(DUPLICATE_KEY_WARNING), side == Source::Left ? "Left" : "Right", shown),
                                  fmt::format(fmt::runtime(DUPLICATE_KEY_GROUP), shown)));
}

}  // namespace

std::string key_text(std::span<const RowPair> pairs, std::size_t index, const KeyShown& shown,
                     std::span<const std::uint32_t> places) {
  const RowPair& pair = pairs[index];
  const RowKey& key = pair.key;
  switch (key.kind()) {
    // Row indices count from zero and shown numbers from one. The sum is made in 64 bits, so it
    // cannot wrap. The next case reads both rows and so needs a pair with both sides.
    case RowKey::Kind::Line: return std::to_string((pair.right ? *pair.right : *pair.left) + std::uint64_t{1});
    case RowKey::Kind::Lines: return fmt::format("{} \u2192 {}", *pair.left + std::uint64_t{1}, *pair.right + std::uint64_t{1});
    case RowKey::Kind::Key: {
      // A key is shown as its first row has it, the left one when there is one.
      std::size_t first_index = index - key.index();
      if (!places.empty()) {
        // With pairs left out, stepping back by index would miss. For places {3, 5} and a pair at
        // index 1 that is third of its key, the first place is 5 - 2 = 3, found at index 0, where
        // 1 - 2 would wrap. The search needs ascending places and the key's first pair among those
        // kept.
        const std::uint32_t first_place = places[index] - key.index();
        first_index = static_cast<std::size_t>(std::lower_bound(places.begin(), places.begin() + index, first_place) - places.begin());
      }
      const RowPair& first = pairs[first_index];
      const std::string text = first.left ? row_display_key(shown.left->row(*first.left), shown.key_columns)
                                          : row_display_key(shown.right->row(*first.right), shown.key_columns);
      return key.several() ? fmt::format(fmt::runtime(NUMBERED_KEY), text, key.index() + 1) : text;
    }
    case RowKey::Kind::Empty: break;
  }
  return {};
}

// The loop goes on after a missing column so that one call reports them all. Names must match
// exactly, and an empty list of key columns counts as complete.
bool has_key_columns(std::span<const std::string> columns, Source side, std::span<const std::string> key_columns,
                     SideWarnings& warnings) {
  bool all = true;
  for (const std::string& key : key_columns) {
    if (std::find(columns.begin(), columns.end(), key) != columns.end()) continue;
    all = false;
    warnings.emplace_back(side, SourceWarning::paired(fmt::format(fmt::runtime(MISSING_KEY_WARNING), key,
                                                                  side == Source::Left ? "left" : "right"),
                                                      fmt::format(fmt::runtime(MISSING_KEY_GROUP), key)));
  }
  return all;
}

std::string row_display_key(const Row& row, std::span<const std::string> key_columns) {
  std::string text;
  for (std::size_t i = 0; i < key_columns.size(); ++i) {
    if (i != 0) text += KEY_SEPARATOR;
    // A missing value becomes empty text but keeps its separator, so the later values stay in
    // their places.
    text += row.get(key_columns[i]).value_or("");
  }
  return text;
}

value::Value row_value(const Row& row) {
  std::vector<value::Member> members;
  members.reserve(row.width());
  row.for_each_cell([&](std::string_view column, std::string_view text) {
    members.emplace_back(std::string(column), value::Value(text));
  });
  return value::Value(value::Object::from_distinct(std::move(members)));
}

std::vector<RowPair> keyed_pairs(const Table& left, const Table& right, const CsvCompareOptions& options,
                                 SideWarnings& warnings) {
  std::vector<RowPair> pairs;
  // There are at least as many pairs as rows in the longer table, but there can be more: with no
  // shared key it is the sum of both. The reserve is thus a lower bound, and room is checked again
  // before each push.
  file_io::reserve_on_huge_pages(pairs, std::max(left.row_count(), right.row_count()));
  for_each_keyed_pair(left, right, options, warnings, [&](const RowPair& pair) {
    file_io::make_room_on_huge_pages(pairs);
    pairs.push_back(pair);
  });
  return pairs;
}

void for_each_keyed_pair(const Table& left, const Table& right, const CsvCompareOptions& options, SideWarnings& warnings,
                         const std::function<void(const RowPair&)>& each) {
  const KeyColumns left_keys(left, options);
  const KeyColumns right_keys(right, options);
  auto key_text_of = [](const Table& table, const KeyColumns& keys) {
    // The callback holds references to the table and its key columns, so both must live until the
    // pairing below returns.
    return sequence_diff::KeyTextOf([&table, &keys](std::size_t i, std::string& out) { keys.key_text(table.row(i), out); });
  };
  const bool left_complete = left_keys.complete();
  const bool right_complete = right_keys.complete();
  // Each key text is hashed as it is filed: hashes made ahead would take a word a row.
  sequence_diff::for_each_keyed_pair(
      {left.row_count(), key_text_of(left, left_keys)}, {right.row_count(), key_text_of(right, right_keys)},
      sequence_diff::KeyedSide::Left,
      [&](sequence_diff::KeyedSide side, std::uint32_t row) {
        if (side == sequence_diff::KeyedSide::Left) {
          // With a key column missing, its cells read as empty and unrelated rows can look like
          // duplicates, so the warning is given when the side has all its key columns. The right
          // side follows the same rule.
          if (left_complete) warn_duplicate(warnings, Source::Left, left_keys.display(left.row(row)));
        } else if (right_complete) {
          warn_duplicate(warnings, Source::Right, right_keys.display(right.row(row)));
        }
      },
      [&](const sequence_diff::KeyedPair& k) {
        // The pair is a local handed over by reference, so a receiver that wants to keep it must
        // copy it.
        RowPair pair;
        pair.key = RowKey::key(k.index, k.count);
        pair.left = k.left;
        pair.right = k.right;
        each(pair);
      });
}

}  // namespace quorvel::comparison::csv
