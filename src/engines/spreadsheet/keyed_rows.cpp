/*
 * Pairs the rows of two sheets by the values in their key columns and turns the pairing into
 * changed, removed and added events. Key texts are hashed for each side and handed to the shared
 * pairing routine, which reports duplicates through a callback that adds warnings. The result is
 * then walked once to emit pairs and events. Positions in pairs and events index the given row
 * lists, not the sheets' rows.
 */
#include "engines/spreadsheet/keyed_rows.hpp"

#include <fmt/format.h>

#include "core/sequence_diff/keyed_pairing.hpp"
#include "base/errors/cancelled_error.hpp"

namespace quorvel::comparison::document::spreadsheet {

namespace {

using sequence_diff::KeyedSide;

constexpr std::string_view DUPLICATE_KEY_WARNING = "{} sheet {} contains duplicate key {}";
constexpr std::string_view DUPLICATE_KEY_GROUP = "duplicate key {} in sheet {}";
constexpr std::string_view EMPTY_KEY = "(empty)";
constexpr std::string_view KEY_SEPARATOR = " \u00B7 ";
// Ending each value keeps multi-column keys apart: "a", "bc" and "ab", "c" would otherwise both
// read "abc". The byte 0xFF does not occur in valid UTF-8.
constexpr char KEY_VALUE_END = '\xFF';
constexpr std::size_t NONE = static_cast<std::size_t>(-1);

// The key values of a row: the value part of each key cell's compared form, each ended by 0xFF.
void key_text(const Row& row, std::span<const std::size_t> columns, std::string& out) {
  out.clear();
  for (const std::size_t column : columns) {
    const Cell* cell = row.cell_at(column);
    // Formula and notes are left out of the key. A missing cell adds only the end byte, so it
    // equals a cell with an empty value.
    if (cell && cell->compared) out += cell->compared->substr(0, cell->compared->find(FORMULA_MARK));
    out += KEY_VALUE_END;
  }
}

}  // namespace

// Builds the key as shown in warnings, from the cells' values rather than their compared forms.
// One leading apostrophe is dropped from each value, and if nothing remains in any column the
// placeholder replaces the separators too.
std::string display_key(const Row& row, std::span<const std::size_t> columns) {
  std::string text;
  bool any = false;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i != 0) text += KEY_SEPARATOR;
    const Cell* cell = row.cell_at(columns[i]);
    if (!cell || !cell->value) continue;
    std::string_view value = *cell->value;
    if (value.starts_with('\'')) value.remove_prefix(1);
    any = any || !value.empty();
    text += value;
  }
  return any ? text : std::string(EMPTY_KEY);
}

std::expected<KeyedRowPairs, errors::AppError> keyed_row_pairs(const Sheet& left, const Sheet& right,
                                                               std::span<const std::size_t> left_rows,
                                                               std::span<const std::size_t> right_rows,
                                                               const SheetKeys& keys, SideWarnings& warnings,
                                                               const std::atomic<bool>& cancel) {
  // Header rows are set aside only if both sides have them and both lists start at sheet row 0;
  // otherwise the first rows are paired by key like the others.
  const bool header_rows = !left_rows.empty() && !right_rows.empty() && keys.left_headers && keys.right_headers &&
                           left_rows.front() == 0 && right_rows.front() == 0;
  const std::size_t skip = header_rows ? 1 : 0;
  const auto side_text = [&](const Sheet& sheet, std::span<const std::size_t> rows, std::span<const std::size_t> columns) {
    return sequence_diff::KeyTextOf([&sheet, rows, columns, skip](std::size_t i, std::string& out) {
      // The pairing counts from the first row after the header, so skip is added to reach the list
      // position; the callback and the aligned pairs below do the same.
      key_text(sheet.rows[rows[i + skip]], columns, out);
    });
  };
  const std::size_t left_count = left_rows.size() - std::min(skip, left_rows.size());
  const std::size_t right_count = right_rows.size() - std::min(skip, right_rows.size());
  const auto left_text = side_text(left, left_rows, keys.left_columns);
  const auto right_text = side_text(right, right_rows, keys.right_columns);
  const std::vector<std::uint64_t> left_hashes = sequence_diff::key_hashes(left_count, left_text);
  const std::vector<std::uint64_t> right_hashes = sequence_diff::key_hashes(right_count, right_text);
  const auto keyed = sequence_diff::keyed_pairs(
      {left_count, left_text, left_hashes}, {right_count, right_text, right_hashes}, KeyedSide::Right,
      [&](KeyedSide side, std::uint32_t i) {
        const bool on_left = side == KeyedSide::Left;
        const Row& row = on_left ? left.rows[left_rows[i + skip]] : right.rows[right_rows[i + skip]];
        const std::string shown = display_key(row, on_left ? keys.left_columns : keys.right_columns);
        warnings.emplace_back(on_left ? warnings::Source::Left : warnings::Source::Right,
                              warnings::SourceWarning::paired(
                                  fmt::format(fmt::runtime(DUPLICATE_KEY_WARNING), on_left ? "Left" : "Right", right.name, shown),
                                  fmt::format(fmt::runtime(DUPLICATE_KEY_GROUP), shown, right.name)));
      });
  if (cancel.load()) return std::unexpected(errors::cancelled_error());

  std::vector<std::pair<std::size_t, std::size_t>> aligned;  // NONE for a missing side
  aligned.reserve(keyed.size() + skip);
  // The headers are paired with each other whatever their key cells hold, and a difference between
  // them still becomes a changed event.
  if (header_rows) aligned.emplace_back(0, 0);
  for (const auto& pair : keyed)
    aligned.emplace_back(pair.left ? *pair.left + skip : NONE, pair.right ? *pair.right + skip : NONE);

  // Insert positions: 1 plus the partner of the nearest position below that has one.
  std::vector<std::size_t> left_partner(left_rows.size(), NONE);
  std::vector<std::size_t> right_partner(right_rows.size(), NONE);
  for (const auto& [l, r] : aligned)
    if (l != NONE && r != NONE) {
      left_partner[l] = r;
      right_partner[r] = l;
    }
  // The position is stored before the row's own partner is taken into account. Partners 0, NONE, 1
  // give 0, 1, 1: the unpaired middle row belongs at position 1 on the other side, right after the
  // partner of the row before it.
  const auto insert_positions = [](const std::vector<std::size_t>& partners) {
    std::vector<std::size_t> at(partners.size(), 0);
    std::size_t last = 0;
    for (std::size_t p = 0; p < partners.size(); ++p) {
      at[p] = last;
      if (partners[p] != NONE) last = partners[p] + 1;
    }
    return at;
  };
  const std::vector<std::size_t> right_insert = insert_positions(left_partner);
  const std::vector<std::size_t> left_insert = insert_positions(right_partner);

  KeyedRowPairs result;
  for (std::size_t n = 0; n < aligned.size(); ++n) {
    // Polls the flag once every CANCEL_EVERY rows, beginning with the first; cancelling discards
    // the partial result.
    if (n % CANCEL_EVERY == 0 && cancel.load()) return std::unexpected(errors::cancelled_error());
    const auto [l, r] = aligned[n];
    if (l != NONE && r != NONE) {
      result.pairs.emplace_back(l, r);
      // Every matched pair is recorded, but an event follows only when the rows' compared forms
      // differ.
      if (left.rows[left_rows[l]].compared != right.rows[right_rows[r]].compared) result.events.push_back(RowEvent::changed(l, r));
    } else if (l != NONE) {
      result.events.push_back(RowEvent::removed(l, right_insert[l]));
    } else {
      result.events.push_back(RowEvent::added(r, left_insert[r]));
    }
  }
  return result;
}

}  // namespace quorvel::comparison::document::spreadsheet
