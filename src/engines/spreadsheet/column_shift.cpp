/*
 * Finds a small set of inserted or removed columns by comparing the titles in the first rows of
 * two sheets. Each first row must qualify as a header; the two title lists are then aligned by
 * their longest common subsequence, and titles left unmatched become the changes. Several checks
 * afterwards discard results that look like a reordering, a plain renaming or too large a
 * difference. An empty result therefore means that no shift was recognised, not that the headers
 * are equal.
 */
#include "engines/spreadsheet/column_shift.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "base/encodings/text_scan.hpp"

namespace quorvel::comparison::document::spreadsheet {

namespace {

using Header = std::vector<std::pair<std::size_t, std::string_view>>;

// Folds only ASCII capitals; the size test comes first because std::equal reads as many characters
// from b as a has.
bool equal_ascii_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

// Whether a title reads as a floating-point number, the words inf, infinity and nan included.
bool reads_as_number(std::string_view text) {
  text = encodings::trim(text);
  if (text.empty()) return false;
  std::string_view body = text;
  if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
  if (equal_ascii_ignoring_case(body, "inf") || equal_ascii_ignoring_case(body, "infinity") ||
      equal_ascii_ignoring_case(body, "nan"))
    return true;
  // The decimal form: digits with an optional fraction, then an optional exponent.
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  // At least one digit is required on either side of the point, so "5." and ".5" pass while "."
  // fails.
  if (digits == 0) return false;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    const std::size_t start = j;
    while (j < body.size() && body[j] >= '0' && body[j] <= '9') ++j;
    // An exponent needs digits of its own: "1e5" is a number, "1e" remains a title.
    if (j == start) return false;
    i = j;
  }
  return i == body.size();
}

// Accepts a first row of 2 to MOST_HEADER_COLUMNS cells, each with a non-empty, non-numeric value,
// so a title such as "2024" disqualifies the whole row. The titles are views, hence the rows must
// outlive the header.
std::optional<Header> header_of(std::span<const Row> rows) {
  if (rows.empty()) return std::nullopt;
  const Row& first = rows.front();
  if (first.cells.size() < 2 || first.cells.size() > MOST_HEADER_COLUMNS) return std::nullopt;
  Header header;
  header.reserve(first.cells.size());
  for (const Cell& cell : first.cells) {
    if (!cell.value || cell.value->empty() || reads_as_number(*cell.value)) return std::nullopt;
    header.emplace_back(cell.column(), *cell.value);
  }
  std::vector<std::string_view> texts;
  texts.reserve(header.size());
  for (const auto& entry : header) texts.push_back(entry.second);
  // Sorting brings equal titles together; a repeated title rejects the header, since it could be
  // matched in more than one way.
  std::sort(texts.begin(), texts.end());
  if (std::adjacent_find(texts.begin(), texts.end()) != texts.end()) return std::nullopt;
  return header;
}

}  // namespace

std::optional<ColumnShift> column_shift(std::span<const Row> left_rows, std::span<const Row> right_rows) {
  const auto left = header_of(left_rows);
  if (!left) return std::nullopt;
  const auto right = header_of(right_rows);
  if (!right) return std::nullopt;
  const std::size_t n = left->size();
  const std::size_t m = right->size();
  const auto same = [&](std::size_t i, std::size_t j) { return (*left)[i].second == (*right)[j].second; };
  // Only titles are compared here, so equal lists give no shift even when their column numbers
  // differ.
  if (n == m) {
    bool unchanged = true;
    for (std::size_t i = 0; i < n && unchanged; ++i) unchanged = same(i, i);
    if (unchanged) return std::nullopt;
  }
  // Longest common subsequence, filled from the end.
  std::vector<std::uint16_t> table((n + 1) * (m + 1), 0);
  const auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t& { return table[i * (m + 1) + j]; };
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      at(i, j) = same(i, j) ? static_cast<std::uint16_t>(at(i + 1, j + 1) + 1) : std::max(at(i + 1, j), at(i, j + 1));
  ColumnShift shift;
  std::vector<bool> left_matched(n, false);
  std::vector<bool> right_matched(m, false);
  // Walks forward along a longest match. For Id, Name, City against Id, City it matches Id, skips
  // Name because at(2, 1) = 1 beats at(1, 2) = 0, then matches City.
  for (std::size_t i = 0, j = 0; i < n && j < m;) {
    if (same(i, j)) {
      shift.matched.emplace_back((*left)[i].first, (*right)[j].first);
      left_matched[i] = right_matched[j] = true;
      ++i;
      ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
  bool removed = false;
  bool inserted = false;
  for (std::size_t i = 0; i < n; ++i)
    if (!left_matched[i]) {
      shift.changes.push_back({(*left)[i].first, false, std::string((*left)[i].second)});
      removed = true;
    }
  for (std::size_t j = 0; j < m; ++j)
    if (!right_matched[j]) {
      shift.changes.push_back({(*right)[j].first, true, std::string((*right)[j].second)});
      inserted = true;
    }
  if (shift.changes.empty() || shift.changes.size() > 3) return std::nullopt;
  // Titles are unique within a side, so an equal name here means one title was both removed and
  // inserted, that is, reordered. Turning A, B into B, A ends here.
  for (std::size_t a = 0; a < shift.changes.size(); ++a)
    for (std::size_t b = a + 1; b < shift.changes.size(); ++b)
      if (shift.changes[a].name == shift.changes[b].name) return std::nullopt;
  shift.moved = std::any_of(shift.matched.begin(), shift.matched.end(), [](const auto& p) { return p.first != p.second; });
  // Removals and insertions that leave every matched column in place look like renamed titles: Id,
  // Name against Id, Title gives no shift.
  if (removed && inserted && !shift.moved) return std::nullopt;
  for (const auto& entry : *left) shift.left_columns.push_back(entry.first);
  for (const auto& entry : *right) shift.right_columns.push_back(entry.first);
  return shift;
}

}  // namespace quorvel::comparison::document::spreadsheet
