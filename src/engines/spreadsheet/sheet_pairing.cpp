/*
 * Matches the sheets of two workbooks and, for a pair whose header columns differ, rewrites copies
 * of both onto the left side's column numbers so that cells can be compared column by column.
 * pair_sheets runs its stages one after another, and a pair once made is not undone.
 * aligned_sheets drops unmatched columns, renumbers the right cells and reports the column changes
 * to the tally. Its result goes to finish_aligned once the row record is filled, since that step
 * turns left column numbers into positions in the merged column list. shift_notes only words notes
 * for pairs that stay unaligned.
 */
#include "engines/spreadsheet/sheet_pairing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "engines/spreadsheet/relative_formula.hpp"
#include "engines/text/normalisation.hpp"
#include "base/encodings/unicode_properties.hpp"

namespace quorvel::comparison::document::spreadsheet {

namespace {

// The placeholders are filled in order by shift_notes: sheet name, "inserted" or "deleted", column
// letters, column title. The text is passed through fmt::runtime, so a wrong placeholder count
// shows up only when a note is formatted.
constexpr std::string_view SHIFT_NOTE =
    "Sheet {} seems to have a column {} at {} ({}); cells are compared by their column letter, so the columns after it "
    "show as changed";

// Compares row numbers and compared texts, not the cells. Two rows without a compared text count
// as equal, and so do two sheets without rows.
bool identical_rows(const Sheet& a, const Sheet& b) {
  if (a.rows.size() != b.rows.size()) return false;
  for (std::size_t i = 0; i < a.rows.size(); ++i)
    if (a.rows[i].number != b.rows[i].number || a.rows[i].compared != b.rows[i].compared) return false;
  return true;
}

// The formula key of a compared form: between the first U+0001 and the next U+0002 or U+0003.
std::pair<std::size_t, std::size_t> formula_key_span(std::string_view form) {
  const std::size_t mark = form.find(FORMULA_MARK);
  if (mark == std::string_view::npos) return {std::string_view::npos, 0};
  const std::size_t start = mark + 1;
  // npos is the largest size_t, so std::min picks whichever mark exists, and npos survives only
  // when both are absent; the key then runs to the end of the form.
  const std::size_t end = std::min(form.find(COMMENT_MARK, start), form.find(LINK_MARK, start));
  return {start, (end == std::string_view::npos ? form.size() : end) - start};
}

// Replaces only the formula key inside the compared form and keeps the text before and after it,
// so the value, comment and link parts still compare as before. The cell's column is read here, so
// a cell that moves must get its new column first.
void refresh_formula(Cell& cell, std::size_t row_number, const FormulaColumnMap& mapping,
                     const text_rules::TextRules& rules, TextStore& store) {
  if (!cell.formula() || !cell.compared) return;
  const auto [start, length] = formula_key_span(*cell.compared);
  if (start == std::string_view::npos || length == 0) return;
  const std::string key = text::transform(relative_formula_in(*cell.formula(), row_number, cell.column(), &mapping), rules.options());
  std::string form(cell.compared->substr(0, start));
  form += key;
  form += cell.compared->substr(start + length);
  cell.compared = store.keep(form);
}

// Removing unmatched columns can leave rows with no cells; these would otherwise stay as blank
// rows in the comparison.
void drop_empty_rows(Sheet& sheet) {
  std::erase_if(sheet.rows, [](const Row& row) { return row.cells.empty(); });
}

}  // namespace

// A sheet joins at most one pair: partner holds the right index for a left sheet, used marks the
// right sheets taken, and the stages test both before pairing.
std::vector<SheetPair> pair_sheets(std::span<const Sheet> left, std::span<const Sheet> right) {
  const std::size_t n = left.size();
  const std::size_t m = right.size();
  constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  std::vector<std::size_t> partner(n, NONE);
  std::vector<bool> used(m, false);
  const auto pair = [&](std::size_t l, std::size_t r) {
    partner[l] = r;
    used[r] = true;
  };
  // 1. Same name.
  {
    // Duplicate names are matched in order of appearance: the first left sheet of a name takes the
    // first right one, the second takes the second. With two left sheets "A" and one right "A",
    // the second left one finds its counter at 1 of 1 and stays alone.
    std::unordered_map<std::string_view, std::vector<std::size_t>> by_name;
    for (std::size_t r = 0; r < m; ++r) by_name[right[r].name].push_back(r);
    std::unordered_map<std::string_view, std::size_t> next;
    for (std::size_t l = 0; l < n; ++l) {
      const auto it = by_name.find(left[l].name);
      if (it == by_name.end()) continue;
      std::size_t& at = next[left[l].name];
      if (at < it->second.size()) pair(l, it->second[at++]);
    }
  }
  // Later stages accept only sheets whose exact name is absent on the other side. A surplus
  // duplicate left over from the name stage is therefore not open and ends as a one-sided entry,
  // however similar its content is to another sheet.
  std::vector<bool> left_new(n, true);
  std::vector<bool> right_new(m, true);
  {
    std::set<std::string_view> left_names;
    std::set<std::string_view> right_names;
    for (const Sheet& s : left) left_names.insert(s.name);
    for (const Sheet& s : right) right_names.insert(s.name);
    for (std::size_t l = 0; l < n; ++l) left_new[l] = !right_names.contains(left[l].name);
    for (std::size_t r = 0; r < m; ++r) right_new[r] = !left_names.contains(right[r].name);
  }
  const auto left_open = [&](std::size_t l) { return partner[l] == NONE && left_new[l]; };
  const auto right_open = [&](std::size_t r) { return !used[r] && right_new[r]; };
  // Pairs each open left sheet with the first open right sheet of equal key, the right sheets
  // grouped by key once, so that many sheets cost no product of both counts.
  const auto stage = [&](auto&& key_of, auto&& same) {
    std::unordered_map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t r = 0; r < m; ++r)
      if (right_open(r)) groups[key_of(right[r])].push_back(r);
    for (std::size_t l = 0; l < n; ++l) {
      if (!left_open(l)) continue;
      const auto it = groups.find(key_of(left[l]));
      if (it == groups.end()) continue;
      // Openness is tested again because an earlier left sheet of the same key may have taken this
      // right sheet since the groups were built.
      for (const std::size_t r : it->second)
        if (right_open(r) && same(l, r)) {
          pair(l, r);
          break;
        }
    }
  };
  // 2. Same content: grouped by a digest of the rows, then checked row by row.
  const auto content_key = [](const Sheet& sheet) {
    // The digest only narrows the search; equal keys may still come from different rows, so
    // identical_rows decides. A row without compared text mixes in a fixed value, so it still
    // affects the result.
    std::string key = std::to_string(sheet.rows.size());
    std::uint64_t h = 1469598103934665603ULL;
    for (const Row& row : sheet.rows) {
      h = (h ^ row.number) * 1099511628211ULL;
      if (row.compared) h = (h ^ std::hash<std::string_view>{}(*row.compared)) * 1099511628211ULL;
      else h = (h ^ 0x9E3779B97F4A7C15ULL) * 1099511628211ULL;
    }
    key += ':';
    key += std::to_string(h);
    return key;
  };
  stage(content_key, [&](std::size_t l, std::size_t r) { return identical_rows(left[l], right[r]); });
  // 3. Same name in other letter case.
  stage([](const Sheet& sheet) { return encodings::unicode_lowercase(sheet.name); },
        [](std::size_t, std::size_t) { return true; });
  // 4. Shared rows.
  struct Candidate {
    std::size_t shared;
    std::size_t left;
    std::size_t right;
  };
  std::vector<Candidate> candidates;
  {
    // Shared rows are counted only for pairs that share a row text: each text of an open right
    // sheet lists the sheets holding it with their counts.
    std::unordered_map<std::string_view, std::vector<std::pair<std::size_t, std::size_t>>> holders;
    for (std::size_t r = 0; r < m; ++r) {
      if (!right_open(r)) continue;
      std::unordered_map<std::string_view, std::size_t> counts;
      for (const Row& row : right[r].rows)
        if (row.compared) ++counts[*row.compared];
      for (const auto& [text, count] : counts) holders[text].emplace_back(r, count);
    }
    // Kept across left sheets to avoid clearing m counters for each one; touched lists the entries
    // that became non-zero, and only those are reset below.
    std::vector<std::size_t> shared(m, 0);
    std::vector<std::size_t> touched;
    for (std::size_t l = 0; l < n; ++l) {
      if (!left_open(l)) continue;
      std::unordered_map<std::string_view, std::size_t> counts;
      for (const Row& row : left[l].rows)
        if (row.compared) ++counts[*row.compared];
      touched.clear();
      for (const auto& [text, count] : counts) {
        const auto it = holders.find(text);
        if (it == holders.end()) continue;
        for (const auto& [r, held] : it->second) {
          if (shared[r] == 0) touched.push_back(r);
          // Repeated rows count as often as both sides hold them: a text found 3 times on the left
          // and 2 times on the right adds 2.
          shared[r] += std::min(count, held);
        }
      }
      // The hash map yields texts in no fixed order, so sorting makes the order of candidates
      // repeatable.
      std::sort(touched.begin(), touched.end());
      for (const std::size_t r : touched) {
        const std::size_t s = shared[r];
        shared[r] = 0;
        const std::size_t k = std::min(left[l].rows.size(), right[r].rows.size());
        // At least two rows and half of the shorter sheet must be shared. With 10 and 4 rows, 2
        // shared rows suffice (4 >= 4); with 10 and 5 rows, 3 are needed.
        if (s >= 2 && 2 * s >= k) candidates.push_back({s, l, r});
      }
    }
  }
  // Most shared rows first, then the lower left and right index, so ties resolve the same way on
  // each run. The loop after it takes candidates greedily and skips those with a side already
  // paired.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.shared != b.shared) return a.shared > b.shared;
    if (a.left != b.left) return a.left < b.left;
    return a.right < b.right;
  });
  for (const Candidate& c : candidates)
    if (partner[c.left] == NONE && !used[c.right]) pair(c.left, c.right);
  // 5. One sheet each.
  if (n == 1 && m == 1 && left_open(0)) pair(0, 0);
  // 6. Last of each.
  {
    std::vector<std::size_t> ls;
    std::vector<std::size_t> rs;
    for (std::size_t l = 0; l < n; ++l)
      if (left_open(l)) ls.push_back(l);
    for (std::size_t r = 0; r < m; ++r)
      if (right_open(r)) rs.push_back(r);
    // With one open sheet left on each side there is no rival, so a single shared row can be
    // enough, provided the shorter sheet has at most two rows. Two unrelated sheets still stay
    // apart.
    if (ls.size() == 1 && rs.size() == 1) {
      const std::size_t s = Sheet::shared_rows(left[ls[0]].rows, right[rs[0]].rows);
      const std::size_t k = std::min(left[ls[0]].rows.size(), right[rs[0]].rows.size());
      if (s >= 1 && 2 * s >= k) pair(ls[0], rs[0]);
    }
  }
  // 7. Order.
  std::vector<std::vector<std::size_t>> slots(n + 1);
  std::vector<std::size_t> left_of(m, NONE);
  for (std::size_t l = 0; l < n; ++l)
    if (partner[l] != NONE) left_of[partner[l]] = l;
  // A right-only sheet is filed behind the left partner of the closest paired sheet before it, or
  // in slot 0 when there is none. For left A, B and right X, A, Y, B, X goes to slot 0 and Y to
  // slot 1, giving X, A, Y, B.
  std::size_t slot = 0;
  for (std::size_t r = 0; r < m; ++r) {
    if (left_of[r] != NONE)
      slot = left_of[r] + 1;
    else
      slots[slot].push_back(r);
  }
  std::vector<SheetPair> pairs;
  // The index 0 given for the absent side is only a filler; kind tells which index may be read.
  for (const std::size_t r : slots[0]) pairs.push_back({SheetPair::Kind::RightOnly, 0, r});
  for (std::size_t l = 0; l < n; ++l) {
    if (partner[l] != NONE)
      pairs.push_back({SheetPair::Kind::Both, l, partner[l]});
    else
      pairs.push_back({SheetPair::Kind::LeftOnly, l, 0});
    for (const std::size_t r : slots[l + 1]) pairs.push_back({SheetPair::Kind::RightOnly, 0, r});
  }
  return pairs;
}

// Reports without comparing the names, so it is meant for pairs already known to differ in name.
// The location uses the left name.
void report_rename(const Sheet& left, const Sheet& right, DifferenceTally& tally) {
  domain::LineDifference d;
  d.change_type = domain::LineChangeType::Changed;
  d.left_line = left.line + 1;
  d.right_line = right.line + 1;
  d.left_preview = left.name;
  d.right_preview = right.name;
  d.summary = fmt::format("Sheet {} renamed to {}", left.name, right.name);
  d.location = fmt::format("Sheet {}", left.name);
  tally.report(std::move(d));
}

std::optional<AlignedSheets> aligned_sheets(const Sheet& left, const Sheet& right, const ColumnShift& shift,
                                            const text_rules::TextRules& rules, DifferenceTally& tally) {
  const std::set<std::size_t> left_header(shift.left_columns.begin(), shift.left_columns.end());
  const std::set<std::size_t> right_header(shift.right_columns.begin(), shift.right_columns.end());
  // These checks come before any report, so a caller that gets no result has no column differences
  // in the tally from this call.
  for (const Row& row : left.rows)
    for (const Cell& cell : row.cells)
      if (!left_header.contains(cell.column())) return std::nullopt;
  for (const Row& row : right.rows)
    for (const Cell& cell : row.cells)
      if (!right_header.contains(cell.column())) return std::nullopt;

  std::map<std::size_t, std::size_t> to_left;
  // Shared ownership lets the realigned right rows keep the left-to-right map after this function
  // returns.
  auto to_right = std::make_shared<ColumnMap>();
  for (const auto& [l, r] : shift.matched) {
    to_left.emplace(r, l);
    to_right->emplace(l, r);
  }
  std::vector<std::size_t> inserted;
  std::vector<std::size_t> removed;
  for (const auto& change : shift.changes) (change.inserted ? inserted : removed).push_back(change.column);
  // right_mapping steps over removed columns in one pass and needs them ascending. With 3 and 4
  // removed, column 3 moves to 4 and then 5; in descending order it would stop at 4, a removed
  // column.
  std::sort(removed.begin(), removed.end());
  const std::set<std::size_t> removed_set(removed.begin(), removed.end());

  // Left numbering is the common one, so references keep their column, except those to a removed
  // column, which map to nothing.
  const FormulaColumnMap left_mapping = [&](std::size_t c) -> std::optional<std::size_t> {
    if (removed_set.contains(c)) return std::nullopt;
    return c;
  };
  const FormulaColumnMap right_mapping = [&](std::size_t c) -> std::optional<std::size_t> {
    if (const auto it = to_left.find(c); it != to_left.end()) return it->second;
    if (right_header.contains(c)) return std::nullopt;
    // Columns beyond the header have no match, so their left number is computed: subtract the
    // inserted columns before them, then skip the removed ones. With 2 inserted and 4 removed,
    // right column 6 becomes 5 and then 6.
    std::size_t mapped = c - static_cast<std::size_t>(std::count_if(inserted.begin(), inserted.end(), [&](std::size_t i) { return i < c; }));
    for (const std::size_t r : removed)
      if (mapped >= r) ++mapped;
    return mapped;
  };

  AlignedSheets aligned{left, right, {}, {}};
  for (Row& row : aligned.left.rows) {
    std::erase_if(row.cells, [&](const Cell& cell) { return !to_right->contains(cell.column()); });
    // Without removed columns the left mapping changes nothing, so the existing formula keys can
    // stay.
    if (!removed.empty())
      for (Cell& cell : row.cells) refresh_formula(cell, row.number, left_mapping, rules, *aligned.left.store);
    row.compared = compared_row_text(row.cells, *aligned.left.store);
  }
  for (Row& row : aligned.right.rows) {
    // Erasing the unmatched cells first is what guarantees that the at() lookup below finds a
    // column.
    std::erase_if(row.cells, [&](const Cell& cell) { return !to_left.contains(cell.column()); });
    for (Cell& cell : row.cells) {
      // The new column must be set before refresh_formula, so that the cell's own position and the
      // mapped references both use left numbering.
      cell.set_column(to_left.at(cell.column()));
      refresh_formula(cell, row.number, right_mapping, rules, *aligned.right.store);
    }
    // Renumbering can change the order of the cells, while the row text and the cell merge in
    // shared_cells depend on ascending columns.
    std::stable_sort(row.cells.begin(), row.cells.end(), [](const Cell& a, const Cell& b) { return a.column() < b.column(); });
    row.compared = compared_row_text(row.cells, *aligned.right.store);
    row.column_map = to_right;
  }
  drop_empty_rows(aligned.left);
  drop_empty_rows(aligned.right);

  // The column list.
  const std::set<std::size_t> inserted_set(inserted.begin(), inserted.end());
  // Merges both headers into one list, removed columns before inserted ones at the same place.
  // Left 1, 2 (removed), 3 and right 1, 2 (inserted), 3 give (1,1), (2,-), (-,2), (3,3).
  for (std::size_t i = 0, j = 0;;) {
    if (i < shift.left_columns.size() && removed_set.contains(shift.left_columns[i])) {
      aligned.columns.emplace_back(shift.left_columns[i++], std::nullopt);
      continue;
    }
    if (j >= shift.right_columns.size()) break;
    if (inserted_set.contains(shift.right_columns[j])) {
      aligned.columns.emplace_back(std::nullopt, shift.right_columns[j++]);
      continue;
    }
    if (i >= shift.left_columns.size()) break;
    aligned.columns.emplace_back(shift.left_columns[i++], shift.right_columns[j++]);
  }

  // The column differences.
  for (const auto& change : shift.changes) {
    const Sheet& source = change.inserted ? right : left;
    // Falls back to the sheet's own line and row 1 when the header cell or its line is unknown.
    std::size_t header_line = source.line;
    std::size_t header_row = 1;
    if (!source.rows.empty()) {
      header_row = source.rows.front().number;
      const Cell* cell = source.rows.front().cell_at(change.column);
      if (cell && cell->line(CellPart::Value)) header_line = *cell->line(CellPart::Value);
    }
    const std::string letters = column_letters(change.column);
    domain::LineDifference d;
    d.summary = fmt::format("{} column {} ({}) {}", right.name, letters, change.name, change.inserted ? "added" : "removed");
    std::string preview = fmt::format("{}{}: {}", letters, header_row, change.name);
    if (change.inserted) {
      d.change_type = domain::LineChangeType::Added;
      d.right_line = header_line + 1;
      d.left_insert_at = left.line + 1;
      d.right_preview = std::move(preview);
      d.location = fmt::format("{} column {}", right.name, letters);
    } else {
      d.change_type = domain::LineChangeType::Removed;
      d.left_line = header_line + 1;
      d.right_insert_at = right.line + 1;
      d.left_preview = std::move(preview);
      d.location = fmt::format("{} column {}", left.name, letters);
    }
    const auto id = tally.report(std::move(d));
    // Without an id from the tally there is no difference to refer to, so no column row is
    // recorded.
    if (!id) continue;
    domain::SpreadsheetRowDifference row;
    if (!left.rows.empty()) row.left_row = left.rows.front().number;
    if (!right.rows.empty()) row.right_row = right.rows.front().number;
    for (std::size_t p = 0; p < aligned.columns.size(); ++p) {
      const auto& side = change.inserted ? aligned.columns[p].second : aligned.columns[p].first;
      if (side && *side == change.column) {
        row.columns.push_back(p);
        break;
      }
    }
    row.difference = *id;
    aligned.column_rows.push_back(std::move(row));
  }
  return aligned;
}

void finish_aligned(domain::SpreadsheetSheetRows& record, AlignedSheets& aligned) {
  // Left numbers alone suffice as keys because the realigned right cells carry them too. In the
  // list (1,1), (2,-), (-,2), (3,3), column 3 becomes position 3 and column 1 position 0; a column
  // not in the list is dropped.
  std::map<std::uint64_t, std::uint64_t> position;
  for (std::size_t p = 0; p < aligned.columns.size(); ++p)
    if (aligned.columns[p].first) position.emplace(*aligned.columns[p].first, p);
  for (auto& row : record.rows) {
    std::vector<std::uint64_t> positions;
    for (const std::uint64_t c : row.columns)
      if (const auto it = position.find(c); it != position.end()) positions.push_back(it->second);
    row.columns = std::move(positions);
  }
  // Appended only after the conversion above, since these rows already hold positions and would be
  // converted twice.
  for (auto& row : aligned.column_rows) record.rows.push_back(std::move(row));
  record.columns = std::move(aligned.columns);
}

// Works on the original rows and adds nothing unless the shift is flagged as moved.
void shift_notes(const Sheet& left, const Sheet& right, std::vector<std::string>& notes) {
  const auto shift = column_shift(left.rows, right.rows);
  if (!shift || !shift->moved) return;
  for (const auto& change : shift->changes)
    notes.push_back(fmt::format(fmt::runtime(SHIFT_NOTE), right.name, change.inserted ? "inserted" : "deleted",
                                column_letters(change.column), change.name));
}

}  // namespace quorvel::comparison::document::spreadsheet
