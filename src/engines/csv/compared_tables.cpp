/*
 * Compares two CSV texts: parses both, matches their columns by name or by a guessed rename, pairs
 * the rows and gives each pair a kind. The steps of compared_tables depend on their order: right
 * columns take their left names first, then the column lists are built, then the caller's column
 * names are resolved against those lists, and only then are rows paired. Each pair goes through
 * one closure that fills the kinds, changed cells, counts and listing together, which keeps the
 * vectors in step. The other methods look results up by index or place, or free large ones.
 */
#include "engines/csv/compared_tables.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "formats/csv/delimiter.hpp"
#include "engines/csv/aligned_pairs.hpp"
#include "engines/csv/cells.hpp"
#include "engines/spreadsheet/columns/column_letter.hpp"
#include "formats/warnings/classify.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/white_space.hpp"
#include "base/file_io/huge_pages.hpp"
#include "base/threads/late_release.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::csv {

namespace {

using warnings::Source;
using warnings::SourceWarning;

constexpr std::string_view NOT_IGNORED_WARNING = "No column is named {}, so it is not ignored";
constexpr std::string_view BOTH_EXCEED = "Both CSV files exceed {}";
constexpr std::string_view LEFT_EXCEEDS = "Left CSV exceeds ";
constexpr std::string_view RIGHT_EXCEEDS = "Right CSV exceeds ";

using TableRead = std::expected<Table, errors::AppError>;

// Below these sizes a second thread costs more than it saves.
constexpr std::size_t PARALLEL_READ_BYTES = 256 * 1024;
// Counted in pairs or table rows. Anything smaller is freed on the calling thread.
constexpr std::size_t DETACHED_FREE_ROWS = 16'384;

std::expected<std::pair<Table, Table>, errors::AppError> read_both(const DelimitedTexts& texts,
                                                                   const CsvCompareOptions& options) {
  // Stays empty until a read has filled it, which tells "not read yet" apart from "read and
  // failed". The thread writes it through a reference, so it must not be looked at before the
  // join.
  std::optional<TableRead> right;
  std::expected<threads::ScopedThread, errors::AppError> thread = threads::ScopedThread();
  if (texts.right.size() >= PARALLEL_READ_BYTES)
    thread = threads::ScopedThread::start({}, [&] { right = parse(texts.right, options, texts.right_delimiter, "Right"); });
  TableRead left = parse(texts.left, options, texts.left_delimiter, "Left");
  if (thread) {
    if (auto joined = thread->join(); !joined) right = std::unexpected(std::move(joined.error()));
  }
  // Not read on a thread (small, or the thread could not start): read here.
  if (!right) right = parse(texts.right, options, texts.right_delimiter, "Right");
  // When both sides break the same limit, one message names both. For example "Left CSV exceeds 5
  // rows" and "Right CSV exceeds 5 rows" share the rest "5 rows" and become "Both CSV files exceed
  // 5 rows". With different rests the left error alone is returned.
  if (!left && !*right && left.error().kind() == errors::AppError::Kind::InvalidCsv &&
      right->error().kind() == errors::AppError::Kind::InvalidCsv) {
    const std::string& l = left.error().text();
    const std::string& r = right->error().text();
    if (l.starts_with(LEFT_EXCEEDS) && r.starts_with(RIGHT_EXCEEDS) &&
        l.substr(LEFT_EXCEEDS.size()) == r.substr(RIGHT_EXCEEDS.size()))
      return std::unexpected(errors::AppError::with_text(
          errors::AppError::Kind::InvalidCsv, fmt::format(fmt::runtime(BOTH_EXCEED), l.substr(LEFT_EXCEEDS.size()))));
  }
  if (!left) return std::unexpected(std::move(left.error()));
  if (!*right) return std::unexpected(std::move(right->error()));
  return std::pair{std::move(*left), std::move(**right)};
}

// A cell as rename detection compares it: absent is empty, trimmed when asked, line breaks unified.
std::string rename_value(const Row& row, std::size_t position, bool trim) {
  // A row can be narrower than the column list, so the position is checked before the cell is
  // read.
  std::string_view value = position < row.width() ? row.at(position) : std::string_view();
  if (trim) value = encodings::trim_unicode_white_space(value);
  return encodings::with_line_feeds(value);
}

// Guesses renames by content, comparing only columns at the same position. Columns with many
// distinct values are matched as a bag of values, so moved rows do no harm; columns with few
// distinct values must agree row by row, since a bag of repeated values would match by chance.
std::vector<std::pair<std::string, std::string>> renamed_columns(const Table& left, const Table& right, bool trim) {
  std::vector<std::pair<std::string, std::string>> renamed;
  // Must be at least 1 for the thresholds below to mean anything: with 0 they would accept each
  // candidate. The caller therefore asks only when both tables have rows.
  const std::size_t m = std::min(left.row_count(), right.row_count());
  for (std::size_t i = 0; i < left.columns.size() && i < right.columns.size(); ++i) {
    const std::string& left_name = left.columns[i];
    const std::string& right_name = right.columns[i];
    // A name that also exists on the other side is not a rename, even if it stands at another
    // position there.
    if (right.position_of(left_name) || left.position_of(right_name)) continue;
    std::unordered_map<std::string, std::size_t> left_values;
    std::vector<std::string> left_list;
    left_list.reserve(left.row_count());
    for (std::size_t k = 0; k < left.row_count(); ++k) {
      left_list.push_back(rename_value(left.row(k), i, trim));
      ++left_values[left_list.back()];
    }
    bool accepted = false;
    // With m = 10, five distinct left values are enough for the bag test, which then needs five
    // matches. With four or fewer, eight of the ten rows must be equal in place.
    if (2 * left_values.size() >= m) {
      std::size_t matched = 0;
      for (std::size_t k = 0; k < right.row_count(); ++k) {
        const auto it = left_values.find(rename_value(right.row(k), i, trim));
        if (it != left_values.end() && it->second > 0) {
          // Each left value can be used up only as often as it occurs, so repeats on the right do
          // not count twice.
          --it->second;
          ++matched;
        }
      }
      accepted = 2 * matched >= m;
    } else {
      std::size_t equal = 0;
      for (std::size_t k = 0; k < m; ++k)
        if (left_list[k] == rename_value(right.row(k), i, trim)) ++equal;
      accepted = 5 * equal >= 4 * m;
    }
    if (accepted) renamed.emplace_back(left_name, right_name);
  }
  return renamed;
}

// A name the user gave, as the right name of a renamed pair turned into its left name.
std::string resolved_name(const std::string& name, std::span<const std::string> columns,
                          std::span<const std::pair<std::string, std::string>> renamed) {
  // A current column wins over a renamed one, even when it matches only without letter case.
  // Otherwise, with "price" renamed to "cost", the names "cost" and "Cost" both give "price". A
  // name that matches nothing comes back unchanged.
  if (column_named(name, columns)) return name;
  for (const auto& [left_name, right_name] : renamed)
    if (right_name == name) return left_name;
  const std::string lowered = encodings::unicode_lowercase(name);
  for (const auto& [left_name, right_name] : renamed)
    if (encodings::unicode_lowercase(right_name) == lowered) return left_name;
  return name;
}

// Whether two rows hold the same cells under the same names, so that no column needs comparing.
bool identical_rows(const Row& a, const Row& b, std::size_t same_name_positions) {
  const std::size_t width = a.width();
  // False here means only that the quick check does not apply; the caller then compares cell by
  // cell under the column names. A row reaching past the shared leading names could hold equal
  // texts under different names.
  if (width != b.width() || width > same_name_positions) return false;
  // Equal bytes prove equal cells only if both tables split their records by the same rules, so
  // that is asked first.
  if (a.table().read_alike(b.table()) && a.record_bytes() == b.record_bytes()) return true;
  const RowValues x(a);
  const RowValues y(b);
  for (std::size_t p = 0; p < width; ++p)
    if (x[p] != y[p]) return false;
  return true;
}

std::size_t pair_weight(RowKind kind, std::size_t changed_cells, std::size_t column_count) {
  if (kind == RowKind::Changed) return changed_cells;
  // At least 1, so that rows of a table without columns still use up the listing budget.
  return std::max<std::size_t>(column_count, 1);
}

// A column letter is read in capitals: ASCII letters raised, nothing else touched.
std::string letters_raised(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  return out;
}

}  // namespace

std::vector<domain::CsvCellDifference> ComparedTables::take_changed_cells(std::size_t position) {
  // Relies on the entries being in ascending order of place, which holds because pairs are taken
  // in that order. With entries at 2 and 7, a search for 5 lands on 7, and the comparison below
  // turns that into no cells.
  const auto it = std::lower_bound(changed_cells.begin(), changed_cells.end(), position,
                                   [](const auto& entry, std::size_t p) { return entry.first < p; });
  if (it == changed_cells.end() || it->first != position) return {};
  // The entry stays behind with an emptied vector, so a second call for the same place gives
  // nothing.
  return std::move(it->second);
}

std::string ComparedTables::key_text(std::size_t index) const {
  return csv::key_text(pairs, index, KeyShown{&left, &right, key_columns}, places);
}

std::size_t ComparedTables::place_of(std::size_t index) const noexcept { return places.empty() ? index : places[index]; }

std::size_t ComparedTables::index_of(std::size_t place) const noexcept {
  // Without places each pair stands at its own index. With places 3, 8 and 9, place 8 gives index
  // 1. The place must be a kept one: for any other the search gives the index of the next kept
  // pair.
  if (places.empty()) return place;
  return static_cast<std::size_t>(std::lower_bound(places.begin(), places.end(), place) - places.begin());
}

// The exact pass runs over all columns before the lowercase one, so "ID" finds "ID" even when "id"
// stands earlier. The result has the spelling of the column, not of the name given.
std::optional<std::string> column_named(std::string_view name, std::span<const std::string> columns) {
  for (const std::string& column : columns)
    if (column == name) return column;
  const std::string lowered = encodings::unicode_lowercase(std::string(name));
  for (const std::string& column : columns)
    if (encodings::unicode_lowercase(column) == lowered) return column;
  return std::nullopt;
}

void free_elsewhere(ComparedTables value) {
  if (std::max({value.pairs.size(), value.left.row_count(), value.right.row_count()}) < DETACHED_FREE_ROWS) return;
  threads::release_elsewhere(std::make_shared<ComparedTables>(std::move(value)));
}

void release_pairs(ComparedTables& value) {
  struct Pairs {
    std::vector<RowPair> pairs;
    std::vector<std::uint32_t> places;
    std::vector<RowKind> kinds;
    std::vector<std::pair<std::size_t, std::vector<domain::CsvCellDifference>>> changed_cells;
  };
  auto released = std::make_shared<Pairs>(
      Pairs{std::move(value.pairs), std::move(value.places), std::move(value.kinds), std::move(value.changed_cells)});
  // The members are set to empty explicitly, so the value can still be used for its tables. Keys,
  // places and changed cells must be read before this call.
  value.pairs = {};
  value.places = {};
  value.kinds = {};
  value.changed_cells = {};
  if (released->pairs.size() >= DETACHED_FREE_ROWS) threads::release_elsewhere(std::move(released));
}

std::expected<ComparedTables, errors::AppError> compared_tables(std::string_view left_text, std::string_view right_text,
                                                                const CsvCompareOptions& caller_options) {
  auto texts = chosen_delimiters(left_text, right_text, caller_options);
  if (!texts) return std::unexpected(std::move(texts.error()));
  auto tables = read_both(*texts, caller_options);
  if (!tables) return std::unexpected(std::move(tables.error()));
  ComparedTables result;
  result.left = std::move(tables->first);
  result.right = std::move(tables->second);
  const Table& left = result.left;
  Table& right = result.right;

  // Renaming comes before the name sets below, which hold views into the column names and would
  // dangle or go stale if the names changed later.
  if (caller_options.has_header_row && left.row_count() > 0 && right.row_count() > 0) {
    result.renamed_columns = renamed_columns(left, right, caller_options.trim_whitespace);
    right.rename_columns(result.renamed_columns);
  }

  std::unordered_set<std::string_view> left_names(left.columns.begin(), left.columns.end());
  std::unordered_set<std::string_view> right_names(right.columns.begin(), right.columns.end());
  // Left columns come first in their own order, then those found only on the right.
  result.columns = left.columns;
  for (const std::string& column : right.columns)
    if (!left_names.contains(column)) {
      result.columns.push_back(column);
      result.added_columns.push_back(column);
    }
  for (const std::string& column : left.columns)
    if (!right_names.contains(column)) result.removed_columns.push_back(column);

  SideWarnings gathered;
  for (const SourceWarning& note : left.notes) gathered.emplace_back(Source::Left, note);
  for (const SourceWarning& note : right.notes) gathered.emplace_back(Source::Right, note);

  // A working copy whose names are spelled as in the tables, so that later lookups can compare
  // exactly.
  CsvCompareOptions options = caller_options;
  options.ignored_columns.clear();
  for (const std::string& name : caller_options.ignored_columns) {
    const std::string resolved = resolved_name(name, result.columns, result.renamed_columns);
    if (auto column = column_named(resolved, result.columns)) {
      options.ignored_columns.push_back(std::move(*column));
    } else {
      gathered.emplace_back(Source::Left, SourceWarning::plain(fmt::format(fmt::runtime(NOT_IGNORED_WARNING), resolved)));
    }
  }
  options.key_columns.clear();
  for (const std::string& name : caller_options.key_columns) {
    const std::string resolved = resolved_name(name, result.columns, result.renamed_columns);
    if (auto column = column_named(resolved, result.columns)) {
      // A name that is no column may be a column letter: "b" is raised to "B" and its position
      // picks the left column. Real names are tried first, so a column called "B" wins over the
      // letter. A name that fails both ways is kept as it is and goes to the key check below.
      options.key_columns.push_back(std::move(*column));
    } else if (auto position = document::spreadsheet::column_letter(letters_raised(resolved));
               position && *position < left.columns.size()) {
      options.key_columns.push_back(left.columns[*position]);
    } else {
      options.key_columns.push_back(resolved);
    }
  }
  const ColumnSet ignored(options.ignored_columns.begin(), options.ignored_columns.end());
  // An ignored column should not count as renamed in the summary. This has to wait until the key
  // names are resolved, as that still needs the full list of renames.
  std::erase_if(result.renamed_columns, [&](const auto& pair) { return ignored.contains(pair.first); });

  bool keyed = false;
  if (!options.key_columns.empty()) {
    // Both sides are checked before the results are joined, so the right check also runs when the
    // left one fails. If either side lacks a key column, rows are lined up by content instead.
    const bool left_has = has_key_columns(left.columns, Source::Left, options.key_columns, gathered);
    const bool right_has = has_key_columns(right.columns, Source::Right, options.key_columns, gathered);
    keyed = left_has && right_has;
  }
  if (keyed) result.key_columns = options.key_columns;

  std::vector<std::size_t> compared_columns;  // indices into result.columns
  for (std::size_t c = 0; c < result.columns.size(); ++c)
    if (!ignored.contains(result.columns[c])) compared_columns.push_back(c);
  // The number of leading positions where both tables have the same column name. Within it, cells
  // can be compared by position alone.
  std::size_t same_name_positions = 0;
  while (same_name_positions < left.columns.size() && same_name_positions < right.columns.size() &&
         left.columns[same_name_positions] == right.columns[same_name_positions])
    ++same_name_positions;

  // A listing of differing rows only keeps the differing pairs and, keyed, the first of each key
  // with several pairs (which shows the key), compared as they are paired.
  const bool kept_in_part = caller_options.changed_rows_only;
  std::size_t budget = LISTING_BUDGET;
  bool listing = true;
  std::uint64_t added = 0, removed = 0, changed_cells = 0;
  std::vector<domain::CsvCellDifference> cells;
  // Classifies one pair and records it. Calls must come in ascending position, because
  // changed_cells and places are searched by bisection later.
  const auto take = [&](const RowPair& pair, std::size_t position) {
    RowKind kind = RowKind::Unchanged;
    cells.clear();
    if (!pair.left) {
      kind = RowKind::Added;
      ++added;
    } else if (!pair.right) {
      kind = RowKind::Removed;
      ++removed;
    } else {
      const Row a = left.row(*pair.left);
      const Row b = right.row(*pair.right);
      if (!identical_rows(a, b, same_name_positions)) {
        for (std::size_t c : compared_columns) {
          const std::string& column = result.columns[c];
          const auto l = a.get(column);
          const auto r = b.get(column);
          // The caller's tolerance and letter case apply here, so rows with different texts can
          // still end up unchanged.
          if (values_equal(l, r, options.case_sensitive, options.number_tolerance)) continue;
          cells.push_back({column, l ? std::optional<std::string>(*l) : std::nullopt,
                           r ? std::optional<std::string>(*r) : std::nullopt});
        }
      }
      if (!cells.empty()) {
        kind = RowKind::Changed;
        changed_cells += cells.size();
      }
    }
    std::size_t index = position;
    if (kept_in_part) {
      // Returns before anything is stored, so pairs, places and kinds keep one entry for each kept
      // pair.
      if (kind == RowKind::Unchanged && !(pair.key.several() && pair.key.index() == 0)) return;
      index = result.pairs.size();
      file_io::make_room_on_huge_pages(result.pairs);
      // Has to come before the listing below, since key_text reads the pair back from result.pairs
      // by its index.
      result.pairs.push_back(pair);
      result.places.push_back(static_cast<std::uint32_t>(position));
    }
    result.kinds.push_back(kind);
    // With 10 columns, 5,000 added rows use up the budget of 50,000. The first row that does not
    // fit ends the listing for good, even if a later one would fit, so the listed rows are an
    // unbroken run from the start. Counting goes on.
    if (kind != RowKind::Unchanged && listing) {
      const std::size_t weight = pair_weight(kind, cells.size(), result.columns.size());
      if (weight <= budget) {
        budget -= weight;
        domain::CsvChangedRow listed;
        listed.position = position;
        listed.index = position;
        listed.key = result.key_text(index);
        listed.difference_type = kind;
        // Copied, because the cells themselves are moved into changed_cells at the end.
        listed.changed_cells = cells;
        if (kind == RowKind::Changed && !result.columns.empty()) {
          const auto first = right.row(*pair.right).get(result.columns.front());
          if (first && !first->empty()) listed.first_value = std::string(*first);
        }
        if (kind == RowKind::Removed) listed.left = row_value(left.row(*pair.left));
        if (kind == RowKind::Added) listed.right = row_value(right.row(*pair.right));
        result.changed_rows.push_back(std::move(listed));
      } else {
        listing = false;
        result.all_rows_listed = false;
      }
    }
    if (kind == RowKind::Changed) result.changed_cells.emplace_back(position, std::move(cells));
  };
  if (kept_in_part) {
    std::size_t position = 0;
    const auto each = [&](const RowPair& pair) { take(pair, position++); };
    if (keyed) {
      for_each_keyed_pair(left, right, options, gathered, each);
    } else {
      for_each_aligned_pair(left, right, options, ignored, each);
    }
  } else {
    // Here the pairs are complete before the first is classified, so index and position are the
    // same and places stays empty.
    result.pairs = keyed ? keyed_pairs(left, right, options, gathered) : aligned_pairs(left, right, options, ignored);
    result.kinds.reserve(result.pairs.size());
    for (std::size_t position = 0; position < result.pairs.size(); ++position) take(result.pairs[position], position);
  }

  // With no rows on either side, the differences in the header are counted instead: headers a,b
  // and a,c give one added and one removed.
  if (left.row_count() == 0 && right.row_count() == 0) {
    for (const std::string& column : result.added_columns)
      if (!ignored.contains(column)) ++added;
    for (const std::string& column : result.removed_columns)
      if (!ignored.contains(column)) ++removed;
  }

  const auto classified = warnings::classify(gathered);
  std::uint64_t counted = 0;
  for (const auto& warning : classified) {
    result.warnings.push_back(warning.message);
    if (warning.material) ++counted;
  }
  domain::ComparisonSummary& summary = result.summary;
  summary.added = added;
  summary.removed = removed;
  // Counts changed cells, not changed rows, and adds one for each renamed column that is not
  // ignored.
  summary.changed = changed_cells + result.renamed_columns.size();
  summary.warnings = classified.size();
  summary.unverified_warnings = counted;
  result.left_delimiter = texts->left_delimiter;
  // Set only when it differs from the left delimiter.
  if (texts->right_delimiter != texts->left_delimiter) result.right_delimiter = texts->right_delimiter;
  return result;
}

}  // namespace quorvel::comparison::csv
