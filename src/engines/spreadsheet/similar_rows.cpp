/*
 * Turns removed and added rows that resemble each other into changed rows, and splits changed
 * pairs that have a better partner elsewhere. pair_similar_rows first breaks such pairs up, then
 * indexes the added rows by cell key, scores the removed rows against them and pairs greedily.
 * place and shared_cells supply the keys and the scores, with or without a numeric tolerance.
 * Events carry positions in left_rows and right_rows, not row numbers, and input beyond the size
 * limits comes back unchanged.
 */
#include "engines/spreadsheet/similar_rows.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "engines/spreadsheet/changed_cells.hpp"
#include "core/sequence_diff/intern.hpp"
#include "core/text_numbers/number.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"

namespace quorvel::comparison::document::spreadsheet {

namespace {

using Kind = RowEvent::Kind;

// left and right are positions in the row lists, as in the events; distance is the gap between the
// two row numbers and settles ties in shared.
struct PairCandidate {
  std::size_t shared = 0;
  std::size_t distance = 0;
  std::size_t left = 0;
  std::size_t right = 0;
};

std::size_t formed_cells(const Row& row) {
  return static_cast<std::size_t>(std::count_if(row.cells.begin(), row.cells.end(), [](const Cell& c) { return c.compared.has_value(); }));
}

const Cell* first_formed(const Row& row) {
  for (const Cell& cell : row.cells)
    if (cell.compared) return &cell;
  return nullptr;
}

// Steps by the decoded length of each character, so letters outside ASCII count as well.
bool has_alphabetic(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = encodings::character_at(text, i);
    if (encodings::is_alphabetic(c.code_point)) return true;
    i += c.length;
  }
  return false;
}

// Key texts numbered once, so that keys compare and hash as numbers.
struct KeyNumbers {
  explicit KeyNumbers(std::size_t expected) : texts(expected) {}
  sequence_diff::TextInternTable texts;

  struct Numbered {
    std::size_t column;
    std::uint32_t text;
    std::int64_t bucket;  // INT64_MIN for a plain key
    bool operator==(const Numbered&) const = default;
  };
  struct Hash {
    std::size_t operator()(const Numbered& k) const noexcept {
      std::uint64_t h = k.column * 0x9E3779B97F4A7C15ULL;
      h ^= (std::uint64_t{k.text} + 0x632BE59BD9B4E019ULL) * 0xBF58476D1CE4E5B9ULL;
      h ^= static_cast<std::uint64_t>(k.bucket) * 0x94D049BB133111EBULL;
      return static_cast<std::size_t>(h ^ (h >> 31));
    }
  };

  // INT64_MIN can stand for "no bucket" because place clamps buckets to 1e15 either way and the
  // search shifts them by at most 2.
  Numbered number(const CellKey& key) {
    return {key.column, texts.id_of(key.text), key.bucket ? *key.bucket : INT64_MIN};
  }
};

}  // namespace

// Needs a tolerance above zero, as it divides by it. With tolerance 0.5, the value 3.2 falls in
// bucket 6 and 3.6 in bucket 7. The text after the formula mark stays in the key, so numbers with
// different formulas do not meet.
CellKey place(double tolerance, std::size_t column, std::string_view form) {
  const std::size_t mark = form.find(FORMULA_MARK);
  const std::string_view head = form.substr(0, mark);
  const std::string_view tail = mark == std::string_view::npos ? std::string_view() : form.substr(mark + 1);
  const text_numbers::LineWithNumbers taken = text_numbers::numbers_taken_out(encodings::trim(head));
  if (taken.numbers.size() == 1 && taken.wording.size() == 1) {
    const double q = std::floor(taken.numbers.front().value / tolerance);
    // Clamping comes before the cast because converting a double outside the int64 range is
    // undefined; NaN falls through to the plain key.
    if (!std::isnan(q)) return {column, tail, static_cast<std::int64_t>(std::clamp(q, -1e15, 1e15))};
  }
  return {column, form, std::nullopt};
}

// Walks both rows in step, which requires cells in ascending column order. Cells without a
// compared form are skipped and never count as shared.
std::size_t shared_cells(std::span<const Cell> left_cells, std::span<const Cell> right_cells,
                         std::optional<double> tolerance) {
  std::size_t count = 0;
  std::size_t i = 0;
  std::size_t j = 0;
  while (true) {
    while (i < left_cells.size() && !left_cells[i].compared) ++i;
    while (j < right_cells.size() && !right_cells[j].compared) ++j;
    if (i >= left_cells.size() || j >= right_cells.size()) return count;
    if (left_cells[i].column() < right_cells[j].column()) {
      ++i;
    } else if (right_cells[j].column() < left_cells[i].column()) {
      ++j;
    } else {
      const std::string_view a = *left_cells[i].compared;
      const std::string_view b = *right_cells[j].compared;
      if (a == b || cells_alike(a, b, tolerance)) ++count;
      ++i;
      ++j;
    }
  }
}

std::vector<RowEvent> pair_similar_rows(std::vector<RowEvent> events, const Sheet& left, const Sheet& right,
                                        std::span<const std::size_t> left_rows, std::span<const std::size_t> right_rows,
                                        std::optional<double> pairing_tolerance) {
  const auto left_row = [&](std::size_t p) -> const Row& { return left.rows[left_rows[p]]; };
  const auto right_row = [&](std::size_t p) -> const Row& { return right.rows[right_rows[p]]; };
  // A changed pair whose rows have different numbers; such pairs are always reopened in step 3.
  const auto apart = [&](const RowEvent& e) { return left_row(e.first).number != right_row(e.second).number; };

  // 1. Limits.
  std::size_t removed = 0;
  std::size_t added = 0;
  std::size_t split = 0;
  for (const RowEvent& e : events) {
    if (e.kind == Kind::Removed) ++removed;
    if (e.kind == Kind::Added) ++added;
    if (e.kind == Kind::Changed && apart(e)) ++split;
  }
  // A split pair adds one row to each side, hence split is counted in both sums.
  if (removed + split > MOST_UNPAIRED_ROWS || added + split > MOST_UNPAIRED_ROWS) return events;

  // 2. Rows for re-checking.
  std::vector<std::size_t> a;
  std::vector<std::size_t> b;
  for (const RowEvent& e : events) {
    if (e.kind == Kind::Changed || e.kind == Kind::Removed) a.push_back(e.first);
    if (e.kind == Kind::Changed) b.push_back(e.second);
    if (e.kind == Kind::Added) b.push_back(e.first);
  }
  // Rechecking scores changed pairs against the other rows of both sides, so the work grows with
  // their product and is capped as well.
  const bool recheck = a.size() <= MOST_RECHECKED_ROWS && b.size() <= MOST_RECHECKED_ROWS &&
                       (a.size() + b.size()) * events.size() <= MOST_RECHECK_WORK;

  // 3. Break up changed pairs.
  std::vector<RowEvent> broken;
  broken.reserve(events.size() + split);
  for (const RowEvent& e : events) {
    if (e.kind != Kind::Changed) {
      broken.push_back(e);
      continue;
    }
    bool split_up = apart(e);
    if (!split_up && recheck) {
      const std::size_t l = e.first;
      const std::size_t r = e.second;
      // Only a strictly better rival splits the pair: at 2 shared cells another row needs 3, and a
      // tie keeps the pair.
      const std::size_t g = shared_cells(left_row(l).cells, right_row(r).cells, pairing_tolerance);
      for (const std::size_t j : b)
        if (j != r && shared_cells(left_row(l).cells, right_row(j).cells, pairing_tolerance) > g) {
          split_up = true;
          break;
        }
      if (!split_up)
        for (const std::size_t j : a)
          if (j != l && shared_cells(left_row(j).cells, right_row(r).cells, pairing_tolerance) > g) {
            split_up = true;
            break;
          }
    }
    if (split_up) {
      broken.push_back(RowEvent::removed(e.first, e.second));
      broken.push_back(RowEvent::added(e.second, e.first));
    } else {
      broken.push_back(e);
    }
  }

  // 4. Removed and added rows.
  std::vector<std::size_t> rs;
  std::vector<std::size_t> ds;
  for (const RowEvent& e : broken) {
    if (e.kind == Kind::Removed) rs.push_back(e.first);
    if (e.kind == Kind::Added) ds.push_back(e.first);
  }
  // A split yields both kinds of event, so when one list is empty nothing was split and the events
  // are as they came in.
  if (rs.empty() || ds.empty()) return broken;

  // 5–6. Keys and the key index.
  const bool tolerant = pairing_tolerance && *pairing_tolerance > 0;
  const auto key_of = [&](const Cell& cell) {
    return tolerant ? place(*pairing_tolerance, cell.column(), *cell.compared)
                    : CellKey{cell.column(), *cell.compared, std::nullopt};
  };
  KeyNumbers numbers(ds.size() * 4);
  // Maps a cell key to indices into ds, so a removed row meets only added rows that share a key
  // with it.
  std::unordered_map<KeyNumbers::Numbered, std::vector<std::size_t>, KeyNumbers::Hash> index;
  for (std::size_t k = 0; k < ds.size(); ++k)
    for (const Cell& cell : right_row(ds[k]).cells)
      if (cell.compared) index[numbers.number(key_of(cell))].push_back(k);

  // 7. Candidates.
  std::vector<PairCandidate> candidates;
  std::vector<std::size_t> counts(ds.size(), 0);
  // Holds the last removed row that collected each added row, so nothing needs clearing between
  // rows; SIZE_MAX matches no index.
  std::vector<std::size_t> marker(ds.size(), SIZE_MAX);
  std::vector<std::size_t> collected;
  for (std::size_t ri = 0; ri < rs.size(); ++ri) {
    const std::size_t l = rs[ri];
    const Row& lrow = left_row(l);
    collected.clear();
    const auto consider = [&](std::size_t k, std::size_t shared) {
      if (shared == 0) return;
      const Row& rrow = right_row(ds[k]);
      const std::size_t n = std::min(formed_cells(lrow), formed_cells(rrow));
      // Half of the row with fewer formed cells must agree: for 4 and 6 cells, 2 are enough.
      bool take = 2 * shared >= n;
      if (!take) {
        const Cell* x = first_formed(lrow);
        const Cell* y = first_formed(rrow);
        // Below half, an equal first cell in the same column still counts if it contains a letter,
        // as a label does; a bare number there is too weak.
        take = x && y && x->column() == y->column() && *x->compared == *y->compared && has_alphabetic(*x->compared);
      }
      if (take) {
        const std::size_t distance = lrow.number > rrow.number ? lrow.number - rrow.number : rrow.number - lrow.number;
        candidates.push_back({shared, distance, l, ds[k]});
      }
    };
    if (!tolerant) {
      for (const Cell& cell : lrow.cells) {
        if (!cell.compared) continue;
        const auto it = index.find(numbers.number(key_of(cell)));
        if (it == index.end()) continue;
        for (const std::size_t k : it->second) {
          if (counts[k]++ == 0) collected.push_back(k);
        }
      }
      std::sort(collected.begin(), collected.end());
      for (const std::size_t k : collected) {
        consider(k, counts[k]);
        // Reset here so that the next removed row starts from zero.
        counts[k] = 0;
      }
    } else {
      for (const Cell& cell : lrow.cells) {
        if (!cell.compared) continue;
        const CellKey key = key_of(cell);
        const auto look = [&](const CellKey& probe) {
          const auto it = index.find(numbers.number(probe));
          if (it == index.end()) return;
          for (const std::size_t k : it->second)
            if (marker[k] != ri) {
              marker[k] = ri;
              collected.push_back(k);
            }
        };
        if (key.bucket) {
          // Close values can fall into neighbouring buckets, so two on each side are probed too.
          // This only collects rows; shared_cells then applies the real tolerance.
          for (std::int64_t d = -2; d <= 2; ++d) look({key.column, key.text, *key.bucket + d});
        } else {
          look(key);
        }
      }
      for (const std::size_t k : collected) consider(k, shared_cells(lrow.cells, right_row(ds[k]).cells, pairing_tolerance));
    }
  }

  // 8–9. Best candidates first, greedily.
  std::stable_sort(candidates.begin(), candidates.end(), [](const PairCandidate& x, const PairCandidate& y) {
    // More shared cells win, then the nearer row number, then the lower positions, so the order in
    // which candidates were collected has no effect.
    if (x.shared != y.shared) return x.shared > y.shared;
    if (x.distance != y.distance) return x.distance < y.distance;
    if (x.left != y.left) return x.left < y.left;
    return x.right < y.right;
  });
  std::unordered_map<std::size_t, std::size_t> paired;
  std::unordered_set<std::size_t> used;
  for (const PairCandidate& c : candidates) {
    // The left side is tested first; otherwise a right row would be marked used for a left row
    // that already has a partner.
    if (paired.contains(c.left)) continue;
    if (!used.insert(c.right).second) continue;
    paired.emplace(c.left, c.right);
  }

  // 10. Rows that kept their row number.
  std::unordered_map<std::size_t, std::size_t> by_number;
  // Leftover rows with the same number are paired even if they share no cell. This also rejoins a
  // pair split in step 3 when neither row found a better partner.
  for (const std::size_t d : ds)
    if (!used.contains(d)) by_number.emplace(right_row(d).number, d);
  for (const std::size_t l : rs) {
    if (paired.contains(l)) continue;
    const auto it = by_number.find(left_row(l).number);
    if (it == by_number.end() || used.contains(it->second)) continue;
    used.insert(it->second);
    paired.emplace(l, it->second);
  }

  // 11. Rewrite the events.
  std::vector<RowEvent> out;
  out.reserve(broken.size());
  for (const RowEvent& e : broken) {
    // The changed event takes the place of the removed one, so the added event of the same pair
    // must go or its row would appear twice.
    if (e.kind == Kind::Added && used.contains(e.first)) continue;
    if (e.kind == Kind::Removed) {
      const auto it = paired.find(e.first);
      if (it != paired.end()) {
        out.push_back(RowEvent::changed(e.first, it->second));
        continue;
      }
    }
    out.push_back(e);
  }
  return out;
}

}  // namespace quorvel::comparison::document::spreadsheet
