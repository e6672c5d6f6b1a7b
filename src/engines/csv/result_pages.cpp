/*
 * Turns compared tables into the result a caller sees: it picks one page of row pairs, sorted by a
 * column if asked, and copies out their keys, changed cells and rows. Sorting works on indices
 * into the pairs and leaves the pairs where they are. Whatever needs the pairs, such as keys,
 * places and changed cells, is read first; then the pairs are released, the shown rows are built
 * from the tables, and the tables are freed last.
 */
#include "engines/csv/result_pages.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <optional>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "engines/csv/cells.hpp"
#include "core/text_numbers/number.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::csv {

namespace {

// Empty sorts last in both directions; numbers before texts.
struct SortKey {
  enum class Kind : std::uint8_t { Number, Text, Empty };
  Kind kind = Kind::Empty;
  double number = 0;
  std::string folded;
  // A view into the cell's text, so a key must not outlive what the cell points to.
  std::string_view trimmed;
};

std::string normalized(std::string_view text, bool decompose) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* form = decompose ? icu::Normalizer2::getNFKDInstance(status) : icu::Normalizer2::getNFKCInstance(status);
  // If ICU fails, the text is used as it came, so sorting still works but without the folding.
  if (U_FAILURE(status)) return std::string(text);
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const icu::UnicodeString result = form->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  result.toUTF8String(out);
  return out;
}

// Makes texts sort by their base letters: decompose, drop the marks, lowercase, then replace
// letters that have no decomposition. "Élan" becomes "elan" and "Łódź" becomes "lodz".
std::string folded_text(std::string_view trimmed) {
  const std::string decomposed = normalized(trimmed, true);
  std::string marks_dropped;
  for (std::size_t pos = 0; pos < decomposed.size();) {
    const std::size_t start = pos;
    const UChar32 c = static_cast<UChar32>(encodings::next_code_point(decomposed, pos));
    // Both tests are needed: some marks, such as enclosing ones, have combining class 0 and are
    // caught only by their category.
    if (u_getCombiningClass(c) != 0 || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0) continue;
    marks_dropped.append(decomposed, start, pos - start);
  }
  const std::string lowered = encodings::unicode_lowercase(std::move(marks_dropped));
  std::string out;
  out.reserve(lowered.size());
  for (std::size_t pos = 0; pos < lowered.size();) {
    const std::size_t start = pos;
    // The text is already lowercase, so "Ø" arrives as "ø" and capitals need no cases of their
    // own. The call also moves pos forward, which is what advances the loop.
    switch (encodings::next_code_point(lowered, pos)) {
      case U'ð':
      case U'đ': out += 'd'; break;
      case U'ß': out += "ss"; break;
      case U'æ': out += "ae"; break;
      case U'þ': out += "th"; break;
      case U'ø': out += 'o'; break;
      case U'ı': out += 'i'; break;
      case U'ł': out += 'l'; break;
      case U'œ': out += "oe"; break;
      default: out.append(lowered, start, pos - start);
    }
  }
  return out;
}

SortKey sort_key(std::string_view cell) {
  SortKey key;
  key.trimmed = encodings::trim_unicode_white_space(cell);
  if (key.trimmed.empty()) return key;
  // The compatibility form turns full-width digits into ASCII ones before the number is read.
  if (const auto number = plain_decimal(normalized(key.trimmed, false))) {
    key.kind = SortKey::Kind::Number;
    key.number = *number;
    return key;
  }
  key.kind = SortKey::Kind::Text;
  key.folded = folded_text(key.trimmed);
  return key;
}

// Ascending order of two keys that are not empty.
std::strong_ordering ascending(const SortKey& a, const SortKey& b) {
  if (a.kind != b.kind) return a.kind == SortKey::Kind::Number ? std::strong_ordering::less : std::strong_ordering::greater;
  if (a.kind == SortKey::Kind::Number) return text_numbers::total_order(a.number, b.number);
  if (const auto order = a.folded <=> b.folded; order != 0) return order;
  // Texts that fold alike are ordered by their own bytes: "elan" comes before "Élan".
  return a.trimmed <=> b.trimmed;
}

}  // namespace

// Gives indices into the pairs in display order. Without a sort column, or with one that is not
// among the columns, they stay in pair order.
std::vector<std::size_t> sorted_order(const ComparedTables& tables, const CsvCompareOptions& options) {
  std::vector<std::size_t> order(tables.pairs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (!options.sort_column ||
      std::find(tables.columns.begin(), tables.columns.end(), *options.sort_column) == tables.columns.end())
    return order;
  const std::string& column = *options.sort_column;
  std::vector<SortKey> keys;
  keys.reserve(tables.pairs.size());
  for (const RowPair& pair : tables.pairs) {
    std::optional<std::string_view> cell;
    if (pair.right) cell = tables.right.row(*pair.right).get(column);
    // The left cell is used only when there is no right row or it has no such cell, so removed
    // rows sort by their old value.
    if (!cell && pair.left) cell = tables.left.row(*pair.left).get(column);
    keys.push_back(sort_key(cell.value_or("")));
  }
  const bool descending = options.sort_descending;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const SortKey& a = keys[x];
    const SortKey& b = keys[y];
    const bool a_empty = a.kind == SortKey::Kind::Empty;
    const bool b_empty = b.kind == SortKey::Kind::Empty;
    // Decided before the direction is looked at, which keeps empty cells last both ways. The cells
    // 10, b, empty and 2 sort as 2, 10, b, empty going up and as b, 10, 2, empty going down.
    if (a_empty || b_empty) return !a_empty && b_empty;
    // Descending swaps the operands instead of reversing the result, so equal keys keep their pair
    // order in both directions.
    return descending ? ascending(b, a) < 0 : ascending(a, b) < 0;
  });
  return order;
}

std::expected<domain::CsvComparisonResult, errors::AppError> compare_window(std::string_view left, std::string_view right,
                                                                           const CsvCompareOptions& options, bool paged) {
  auto compared = compared_tables(left, right, options);
  if (!compared) return std::unexpected(std::move(compared.error()));
  ComparedTables& tables = *compared;
  std::size_t listed = 0;
  // An unchanged pair may have been kept only to show its key; it is not counted when just the
  // changed rows are wanted.
  for (RowKind kind : tables.kinds)
    if (!options.changed_rows_only || kind != RowKind::Unchanged) ++listed;
  // A paged request for 0 rows gets 1. Without paging the page is as long as the whole listing.
  const std::size_t page_size =
      paged ? std::clamp<std::size_t>(options.page_size, 1, MAX_PAGE_SIZE) : std::max<std::size_t>(listed, 1);

  const bool sorted = options.sort_column &&
                      std::find(tables.columns.begin(), tables.columns.end(), *options.sort_column) != tables.columns.end();
  // Only a sorted listing needs an order of its own: pairs are in order otherwise.
  std::vector<std::size_t> order;
  if (sorted) order = sorted_order(tables, options);
  std::vector<std::size_t> page;
  std::size_t skipped = 0;
  for (std::size_t k = 0; k < tables.pairs.size(); ++k) {
    const std::size_t index = sorted ? order[k] : k;
    if (page.size() >= page_size) break;
    if (options.changed_rows_only && tables.kinds[index] == RowKind::Unchanged) continue;
    // Skipping comes after the filter, so page_start counts listed rows, not pairs. With changed
    // rows only, a start of 2 and the kinds changed, unchanged, added, removed, the page begins at
    // the removed pair.
    if (skipped < options.page_start) {
      ++skipped;
      continue;
    }
    page.push_back(index);
  }

  domain::CsvComparisonResult result;
  result.changed_rows = std::move(tables.changed_rows);
  if (sorted) {
    // The inverse of order: with order 2, 0, 1, pair 2 gets place 0, pair 0 gets 1 and pair 1 gets
    // 2. index_of turns a row's position into a pair index and reads places, so this must run
    // before the pairs are released.
    std::vector<std::size_t> place(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) place[order[k]] = k;
    for (auto& row : result.changed_rows) row.index = place[tables.index_of(row.position)];
    std::stable_sort(result.changed_rows.begin(), result.changed_rows.end(),
                     [](const auto& a, const auto& b) { return a.index < b.index; });
  }
  // Numbers the rows from 0 without gaps, as positions still count the unchanged pairs between
  // them.
  if (options.changed_rows_only)
    for (std::size_t k = 0; k < result.changed_rows.size(); ++k) result.changed_rows[k].index = k;

  result.differences.reserve(page.size());
  // Row numbers copied out of the pairs, because the rows are built after the pairs are gone.
  std::vector<std::pair<RowIndex, RowIndex>> page_rows;
  page_rows.reserve(page.size());
  for (std::size_t index : page) {
    const RowPair& pair = tables.pairs[index];
    domain::CsvRowDifference difference;
    difference.index = tables.place_of(index);
    difference.key = tables.key_text(index);
    difference.difference_type = tables.kinds[index];
    // Looked up by place, not by pair index; the two differ when only some pairs were kept.
    difference.changed_cells = tables.take_changed_cells(difference.index);
    result.differences.push_back(std::move(difference));
    page_rows.emplace_back(pair.left, pair.right);
  }
  // The rows shown are made once the pairs are gone, so that both never take room at once.
  release_pairs(tables);
  for (std::size_t k = 0; k < page_rows.size(); ++k) {
    const auto [left_row, right_row] = page_rows[k];
    if (left_row) result.differences[k].left = row_value(tables.left.row(*left_row));
    if (right_row) result.differences[k].right = row_value(tables.right.row(*right_row));
  }
  result.columns = tables.columns;
  result.added_columns = tables.added_columns;
  result.removed_columns = tables.removed_columns;
  result.warnings = tables.warnings;
  result.delimiter = std::string(1, tables.left_delimiter);
  if (tables.right_delimiter) result.right_delimiter = std::string(1, *tables.right_delimiter);
  result.renamed_columns = tables.renamed_columns;
  for (const std::string& column : tables.columns) {
    const auto generated = [&](const Table& table) {
      return std::find(table.generated_columns.begin(), table.generated_columns.end(), column) != table.generated_columns.end();
    };
    // A column counts as generated if either table made up its name.
    if (generated(tables.left) || generated(tables.right)) result.generated_columns.push_back(column);
  }
  result.summary = tables.summary;
  // The length of the whole listing, not of this page.
  result.listed_rows = listed;
  result.page_start = options.page_start;
  result.page_size = page_size;
  result.all_rows_listed = tables.all_rows_listed;
  // Must stay last: the lines above still read the tables, and the result keeps its own copies.
  free_elsewhere(std::move(tables));
  return result;
}

// Gives all differing rows at once: paging is off, so page_size has no effect, while the sort
// options still apply.
std::expected<domain::CsvComparisonResult, errors::AppError> compare_complete_with(std::string_view left,
                                                                                  std::string_view right,
                                                                                  const CsvCompareOptions& options) {
  CsvCompareOptions complete = options;
  complete.changed_rows_only = true;
  complete.page_start = 0;
  return compare_window(left, right, complete, false);
}

}  // namespace quorvel::comparison::csv
