/*
 * Pairs the rows of two CSV tables for display and counts the differences between paired rows.
 * Rows are first turned into numbers, equal for rows with equal compared values, and a patience
 * diff of the numbers gives the basic alignment. Rows it leaves unpaired go through three passes,
 * each taking only what the earlier ones left: moved identical rows, rows that share enough
 * values, and rows at the same place of equally long changed blocks. With a number tolerance a
 * second alignment may be built, and the one with fewer differences is given out.
 */
#include "engines/csv/aligned_pairs.hpp"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <random>
#include <type_traits>

#include "engines/csv/both_tables.hpp"
#include "core/sequence_diff/number_slots.hpp"
#include "core/sequence_diff/patience_diff.hpp"
#include "engines/text/within_tolerance.hpp"
#include "core/text_numbers/number.hpp"
#include "base/file_io/huge_pages.hpp"
#include "base/value/process_seed.hpp"

namespace quorvel::comparison::csv {

namespace {

using sequence_diff::EditKind;
using sequence_diff::EditScript;
using sequence_diff::NarrowNumberSlots;
using sequence_diff::NumberSlots;
using sequence_diff::SLOT_LOOK_AHEAD;

// Stands for "no row" in the partner arrays and "no run" in a block position, so row indices must
// stay below it, and below SEVERAL too.
constexpr std::uint32_t NONE = UINT32_MAX;
// Up to this many leftover rows on each side, resembling() counts the shared cells of all pairs;
// beyond it, only cells that are unique on both sides propose pairs.
constexpr std::size_t ALL_PAIRS_LIMIT = 2000;
// Keeps the values apart in the hashed bytes, so that "ab", "c" and "a", "bc" give different
// input. The byte does not occur in valid UTF-8.
constexpr char VALUE_END = '\xFF';
constexpr std::string_view UNIT_SEPARATOR = "\x1F";
constexpr std::string_view RECORD_SEPARATOR = "\x1E";

// Two 32-bit draws fill the 64 bits. std::random_device may throw when no source is available, and
// the process seed then takes its place.
std::uint64_t drawn_seed() {
  try {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    return value::process_seed();
  }
}

// Walks a row's compared values (not empty, not ignored) in column-name order.
class ComparedCursor {
 public:
  // The cursor keeps references to the row and the ignored set, so both must outlive it.
  ComparedCursor(const Row& row, const ColumnSet& ignored)
      : row_(row), values_(row), order_(row.table().name_order()), width_(row.width()), ignored_(ignored) {}

  // The outputs hold a compared cell only when this returns true; a skipped cell may already have
  // changed `value`.
  bool next(std::string_view& column, std::string_view& value) {
    while (i_ < order_.size()) {
      const std::uint32_t position = order_[i_++];
      // The order covers the table's columns, and a row may be shorter than that.
      if (position >= width_) continue;
      value = values_[position];
      // Skipping empty values makes a blank cell equal to a cell the row does not have.
      if (value.empty()) continue;
      column = row_.table().columns[position];
      if (!ignored_.empty() && ignored_.contains(column)) continue;
      return true;
    }
    return false;
  }

 private:
  const Row& row_;
  RowValues values_;
  std::span<const std::uint32_t> order_;
  std::size_t width_;
  const ColumnSet& ignored_;
  std::size_t i_ = 0;
};

// Walks both rows in step. As each cursor goes by column name, the order of the columns in the
// tables does not matter: a=1, b=2 equals b=2, a=1. Values are compared byte for byte, so this
// fits only the exact comparison.
bool compared_values_equal(const Row& a, const Row& b, const ColumnSet& ignored) {
  ComparedCursor x(a, ignored);
  ComparedCursor y(b, ignored);
  std::string_view xc, xv, yc, yv;
  while (true) {
    const bool more_x = x.next(xc, xv);
    const bool more_y = y.next(yc, yv);
    if (more_x != more_y) return false;
    if (!more_x) return true;
    if (xc != yc || xv != yv) return false;
  }
}

// The low half of a seeded hash of a row's compared values (each value's bytes, then 0xFF); the
// numbering's slots use no more. `bytes` is scratch room.
std::uint32_t row_hash(const Row& row, const ColumnSet& ignored, std::uint64_t seed, std::string& bytes) {
  bytes.clear();
  ComparedCursor cursor(row, ignored);
  std::string_view column, value;
  while (cursor.next(column, value)) {
    // Column names stay out of the hash, so rows with the same values under other names collide;
    // compared_values_equal, which does compare names, tells them apart.
    bytes += value;
    bytes += VALUE_END;
  }
  return static_cast<std::uint32_t>(XXH3_64bits_withSeed(bytes.data(), bytes.size(), seed));
}

// Numbers rows by their compared values: a row equal to one met before takes its number, any
// other row the next number. Both tables go through one numbering, the left one first.
template <class Slots>
class RowNumbering {
 public:
  // The tables and the ignored set are kept by address and must outlive the numbering. The seed
  // must be the one the hashes were made with, since rows may be hashed again later.
  RowNumbering(const Table& left, const Table& right, const ColumnSet& ignored, std::uint64_t seed,
               std::size_t expected_rows)
      : tables_{&left, &right}, ignored_(ignored), seed_(seed), slots_(expected_rows) {
    file_io::reserve_on_huge_pages(firsts_, expected_rows);
  }

  // Turns the rows' hashes of a table (0: left, 1: right) into their numbers, in place: a hash
  // is read only before its own number and the look-ahead's, which come after it.
  void number(std::size_t side, std::span<std::uint32_t> hashes_then_numbers) {
    std::span<std::uint32_t> values = hashes_then_numbers;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i + SLOT_LOOK_AHEAD < values.size()) slots_.prefetch(values[i + SLOT_LOOK_AHEAD]);
      values[i] = number_of(side, static_cast<std::uint32_t>(i), values[i]);
    }
  }

 private:
  // Offers the next free number for the row and gets back either that or the number of an equal
  // row. Left rows p, q, p become 0, 1, 0 and right rows q, r then become 1, 2, so that the
  // numbers have no gaps.
  std::uint32_t number_of(std::size_t side, std::uint32_t row, std::uint32_t hash) {
    const Row candidate = tables_[side]->row(row);
    const auto next = static_cast<std::uint32_t>(firsts_.size());
    // Decides on the cells themselves, so two different rows with the same hash still get
    // different numbers.
    const auto same = [&](std::uint32_t known) { return compared_values_equal(candidate, first_row(known), ignored_); };
    std::uint32_t number = 0;
    // The narrow slots take one more callback, which hashes a known row again from its cells. It
    // must give the same value as row_hashes did, hence the same seed and ignored columns.
    if constexpr (std::is_same_v<Slots, NarrowNumberSlots>)
      number = slots_.find_or_file(hash, next, same,
                                   [&](std::uint32_t known) { return row_hash(first_row(known), ignored_, seed_, scratch_); });
    else
      number = slots_.find_or_file(hash, next, same);
    // A first row is added exactly when a new number is given out, so the size of firsts_ is the
    // next number and firsts_[k] belongs to number k.
    if (number == next) firsts_.push_back(side == 0 ? row : row | RIGHT_ROW);
    return number;
  }

  Row first_row(std::uint32_t number) const {
    const std::uint32_t first = firsts_[number];
    return (first & RIGHT_ROW) != 0 ? tables_[1]->row(first & ~RIGHT_ROW) : tables_[0]->row(first);
  }

  // Marks a right table's row among the first rows; row indices stay below it.
  static constexpr std::uint32_t RIGHT_ROW = 1u << 31;

  const Table* tables_[2];
  const ColumnSet& ignored_;
  std::uint64_t seed_;
  Slots slots_;
  // Per number: the first row that has it.
  std::vector<std::uint32_t> firsts_;
  std::string scratch_;
};

// The text that stands for a row when the comparison is not exact, for example a=1, b=2 as "a",
// unit separator, "1", record separator, "b", unit separator, "2". Column names are part of it
// because numbered() compares nothing but these texts.
std::string identity_text(const Row& row, const ColumnSet& ignored, bool case_sensitive) {
  const ComparedCells cells = compared_cells(row, ignored, case_sensitive);
  std::string text;
  for (std::size_t i = 0; i < cells.cells.size(); ++i) {
    if (i != 0) text += RECORD_SEPARATOR;
    text += cells.cells[i].column;
    text += UNIT_SEPARATOR;
    text += cells.cells[i].value;
  }
  return text;
}

// Where a row lies within a changed run. The default value means that the row is in none; its
// same_length is false, so the pass that pairs by place passes over it.
struct BlockPosition {
  std::uint32_t run = NONE;
  std::uint32_t offset = 0;
  bool same_length = false;
};

// A changed run of an alignment: its index among the runs, where it starts and how long it is on
// each side (left, right).
struct ChangedRun {
  std::uint32_t run = 0;
  std::array<std::uint32_t, 2> start{};
  std::array<std::uint32_t, 2> length{};
};

// Reserves before it assigns, so that the values are written into the room already obtained on
// huge pages.
template <class T>
std::vector<T> filled(std::size_t count, const T& value) {
  std::vector<T> values;
  file_io::reserve_on_huge_pages(values, count);
  values.assign(count, value);
  return values;
}

// A possible pair of leftover rows: how many cells they share, how far apart their row indices
// are, and the indices themselves.
struct Candidate {
  std::size_t shared;
  std::size_t distance;
  std::uint32_t left;
  std::uint32_t right;
};

using CellKey = std::pair<std::string_view, std::string_view>;
// Marks a cell that was met more than once, as opposed to the one row that has it.
constexpr std::uint32_t SEVERAL = NONE - 1;

// Maps each cell to the row that has it, or to SEVERAL. cells[k] must belong to rows[k]. The keys
// are views, so the cells' text must outlive the map.
std::map<CellKey, std::uint32_t> unique_cells(std::span<const std::uint32_t> rows,
                                              const std::vector<ComparedCells>& cells) {
  std::map<CellKey, std::uint32_t> found;
  for (std::size_t k = 0; k < rows.size(); ++k)
    for (const ComparedCell& cell : cells[k].cells) {
      auto [it, inserted] = found.try_emplace(CellKey{cell.column, cell.value}, rows[k]);
      if (!inserted) it->second = SEVERAL;
    }
  return found;
}

// Counts equal cells in one pass over both lists, which works only if both are sorted by column.
// For a=1, b=2, d=4 against a=1, c=3, d=4 the walk steps over b and c and counts 2.
std::size_t shared_count(const ComparedCells& a, const ComparedCells& b) {
  std::size_t shared = 0;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.cells.size() && j < b.cells.size()) {
    if (a.cells[i].column < b.cells[j].column) {
      ++i;
    } else if (b.cells[j].column < a.cells[i].column) {
      ++j;
    } else {
      if (a.cells[i].value == b.cells[j].value) ++shared;
      ++i;
      ++j;
    }
  }
  return shared;
}

bool is_candidate(std::size_t shared, std::size_t left_count, std::size_t right_count) {
  // For rows of 5 and 3 values two shared cells are enough, as 2 * 2 >= 3, but one is not. The
  // first condition matters for a row without values: the minimum is then 0 and the second
  // condition alone would let it match anything.
  return shared >= 1 && 2 * shared >= std::min(left_count, right_count);
}

// Rows that share at least half of the shorter row's values, best first.
std::vector<Candidate> resembling(std::span<const std::uint32_t> lefts, std::span<const std::uint32_t> rights,
                                  const std::vector<ComparedCells>& left_cells,
                                  const std::vector<ComparedCells>& right_cells) {
  std::vector<Candidate> candidates;
  // l and r are positions in the lists of leftover rows, while the candidate stores row indices in
  // the tables.
  auto add = [&](std::size_t shared, std::size_t l, std::size_t r) {
    if (!is_candidate(shared, left_cells[l].cells.size(), right_cells[r].cells.size())) return;
    const std::uint32_t i = lefts[l];
    const std::uint32_t j = rights[r];
    // The indices are unsigned, so the smaller is taken from the larger to avoid wrapping round.
    candidates.push_back({shared, i > j ? i - j : j - i, i, j});
  };
  if (lefts.size() <= ALL_PAIRS_LIMIT && rights.size() <= ALL_PAIRS_LIMIT) {
    // Maps each right cell to the positions of the rows that have it, so a left row only meets
    // right rows it shares something with.
    std::map<CellKey, std::vector<std::uint32_t>> index;
    for (std::size_t r = 0; r < rights.size(); ++r)
      for (const ComparedCell& cell : right_cells[r].cells)
        index[CellKey{cell.column, cell.value}].push_back(static_cast<std::uint32_t>(r));
    std::vector<std::uint32_t> counts(rights.size(), 0);
    std::vector<std::uint32_t> touched;
    for (std::size_t l = 0; l < lefts.size(); ++l) {
      for (const ComparedCell& cell : left_cells[l].cells) {
        const auto it = index.find(CellKey{cell.column, cell.value});
        if (it == index.end()) continue;
        // The first hit on a right row notes it in `touched`, so that just those counts are read
        // and set back to 0 before the next left row.
        for (std::uint32_t r : it->second)
          if (counts[r]++ == 0) touched.push_back(r);
      }
      std::sort(touched.begin(), touched.end());
      for (std::uint32_t r : touched) {
        add(counts[r], l, r);
        counts[r] = 0;
      }
      touched.clear();
    }
  } else {
    // With many rows a common cell would link far too many pairs, so only a cell that occurs once
    // on each side proposes one: if id=7 is in left row 3 and right row 9 alone, the pair (3, 9)
    // is proposed.
    const auto left_unique = unique_cells(lefts, left_cells);
    const auto right_unique = unique_cells(rights, right_cells);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> proposals;
    for (const auto& [key, i] : left_unique) {
      if (i == SEVERAL) continue;
      const auto it = right_unique.find(key);
      if (it != right_unique.end() && it->second != SEVERAL) proposals.emplace_back(i, it->second);
    }
    // Two rows can share several unique cells and be proposed once for each; sorting and
    // std::unique leave one proposal.
    std::sort(proposals.begin(), proposals.end());
    proposals.erase(std::unique(proposals.begin(), proposals.end()), proposals.end());
    for (const auto& [i, j] : proposals) {
      // Turns a row index back into its position among the leftover rows. The binary search needs
      // both lists in ascending order, as pairs_lined_up builds them.
      const std::size_t l = static_cast<std::size_t>(std::lower_bound(lefts.begin(), lefts.end(), i) - lefts.begin());
      const std::size_t r = static_cast<std::size_t>(std::lower_bound(rights.begin(), rights.end(), j) - rights.begin());
      // A proposal shows only that one cell is shared, so all cells are counted before the rows
      // are judged.
      add(shared_count(left_cells[l], right_cells[r]), l, r);
    }
  }
  // More shared cells come first, then nearer rows, then lower indices. The caller takes
  // candidates greedily, so this order decides the pairs, and the last two keys settle ties the
  // same way on each run.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.shared != b.shared) return a.shared > b.shared;
    if (a.distance != b.distance) return a.distance < b.distance;
    if (a.left != b.left) return a.left < b.left;
    return a.right < b.right;
  });
  return candidates;
}

}  // namespace

std::vector<std::uint32_t> row_hashes(const Table& table, const ColumnSet& ignored, std::uint64_t seed) {
  std::vector<std::uint32_t> hashes(table.row_count());
  // One buffer serves all rows, so its room is used again instead of being allocated for each row.
  std::string bytes;
  for (std::size_t i = 0; i < hashes.size(); ++i) hashes[i] = row_hash(table.row(i), ignored, seed, bytes);
  return hashes;
}

RowNumbers numbered_rows(const Table& left, const Table& right, const ColumnSet& ignored) {
  // Drawn once per call, because hashes of the two tables can be matched only if they share a
  // seed.
  const std::uint64_t seed = drawn_seed();
  auto [left_values, right_values] = for_both_tables<std::vector<std::uint32_t>>(
      left, right, [&](const Table& table) { return row_hashes(table, ignored, seed); });
  // The larger table is the estimate: when the tables are mostly alike, the right rows largely
  // repeat numbers of the left ones.
  const std::size_t expected = std::max(left.row_count(), right.row_count());
  // The hash arrays become the number arrays in place, which saves a second pair of arrays.
  const auto number_both = [&](auto& numbering) {
    numbering.number(0, left_values);
    numbering.number(1, right_values);
  };
  // Row numbers stay below the rows of both sides: the slots take half the room while they fit.
  if (left.row_count() + right.row_count() < NarrowNumberSlots::MAX_NUMBERS) {
    RowNumbering<NarrowNumberSlots> numbering(left, right, ignored, seed, expected);
    number_both(numbering);
  } else {
    RowNumbering<NumberSlots> numbering(left, right, ignored, seed, expected);
    number_both(numbering);
  }
  return RowNumbers{std::move(left_values), std::move(right_values)};
}

// Numbers texts by first appearance. Passing the same map for both sides gives equal texts one
// number across the tables. The keys are views of the texts, which must stay in place while the
// map is used.
std::vector<std::uint32_t> numbered(std::span<const std::string> texts,
                                    std::unordered_map<std::string_view, std::uint32_t>& numbers) {
  std::vector<std::uint32_t> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) {
    // The size is read before the insertion, so a new text gets the count of texts known so far;
    // for a known text the value is left as it was.
    const auto [it, inserted] = numbers.try_emplace(text, static_cast<std::uint32_t>(numbers.size()));
    out.push_back(it->second);
  }
  return out;
}

namespace {

// The pairs of an alignment of the row numbers, completed by the further passes, given to `each`
// in display order. The numbers are dropped once read unless `keep_numbers`, so that they never
// take room beside the pairs' own arrays.
void pairs_lined_up(const Table& left, const Table& right, RowNumbers& numbers, bool keep_numbers, EditScript script,
                    const CsvCompareOptions& options, const ColumnSet& ignored, const PairSink& each) {
  const std::size_t n = numbers.left.size();
  const std::size_t m = numbers.right.size();
  // These views look into `numbers` and must not be read once it has been dropped below.
  const std::span<const std::uint32_t> left_numbers = numbers.left;
  const std::span<const std::uint32_t> right_numbers = numbers.right;
  std::vector<std::uint32_t> left_partner = filled(n, NONE);
  std::vector<std::uint32_t> right_partner = filled(m, NONE);
  // Kept for the row keys at the end: equal rows shifted by an insertion show one number even
  // though their indices differ.
  std::vector<bool> in_equal_run(n, false);
  // The changed runs in order, which a row's block is found among: most rows are in equal runs.
  std::vector<ChangedRun> changed;
  // Writes both arrays together so that they stay mirror images. Callers first make sure that
  // neither row has a partner, which keeps a row from appearing in two pairs.
  auto pair_up = [&](std::size_t i, std::size_t j) {
    left_partner[i] = static_cast<std::uint32_t>(j);
    right_partner[j] = static_cast<std::uint32_t>(i);
  };

  for (std::size_t run = 0; run < script.size(); ++run) {
    const auto& op = script[run];
    if (op.kind == EditKind::Equal) {
      for (std::size_t k = 0; k < op.left_length; ++k) {
        pair_up(op.left_start + k, op.right_start + k);
        in_equal_run[op.left_start + k] = true;
      }
      continue;
    }
    changed.push_back({static_cast<std::uint32_t>(run), {static_cast<std::uint32_t>(op.left_start), static_cast<std::uint32_t>(op.right_start)},
                       {static_cast<std::uint32_t>(op.left_length), static_cast<std::uint32_t>(op.right_length)}});
  }
  // Everything still needed is now in the partner arrays and `changed`, so the script's memory can
  // go before the further passes.
  script = {};
  // Finds the last changed run that starts at or before the row, then checks that the row is not
  // past its end. For a run with start 4 and length 3, row 6 has offset 2 and row 7 is in no run.
  const auto block_of = [&](std::size_t side, std::size_t row) {
    const auto after = std::upper_bound(changed.begin(), changed.end(), row,
                                        [&](std::size_t r, const ChangedRun& c) { return r < c.start[side]; });
    if (after == changed.begin()) return BlockPosition{};
    const ChangedRun& c = *(after - 1);
    if (row >= std::size_t{c.start[side]} + c.length[side]) return BlockPosition{};
    return BlockPosition{c.run, static_cast<std::uint32_t>(row - c.start[side]), c.length[0] == c.length[1]};
  };

  // Moved identical rows, paired in the order they appear on each side.
  {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> waiting;  // (row number, right row)
    for (std::size_t j = 0; j < m; ++j)
      if (right_partner[j] == NONE) waiting.emplace_back(right_numbers[j], static_cast<std::uint32_t>(j));
    // Sorting by number and then by right row puts equal rows side by side in their order of
    // appearance, ready for the binary search.
    std::sort(waiting.begin(), waiting.end());
    std::unordered_map<std::uint32_t, std::size_t> taken;
    for (std::size_t i = 0; i < n && !waiting.empty(); ++i) {
      if (left_partner[i] != NONE) continue;
      const std::uint32_t number = left_numbers[i];
      auto first = std::lower_bound(waiting.begin(), waiting.end(), std::pair{number, 0u});
      // How many right rows of this number are already used. With the number at right rows 2 and
      // 8, left rows 1 and 9 get 2 and 8 in turn; a third left row lands on another number or the
      // end and stays unpaired.
      std::size_t& used = taken[number];
      const auto at = first + static_cast<std::ptrdiff_t>(used);
      if (at == waiting.end() || at->first != number) continue;
      ++used;
      pair_up(i, at->second);
    }
  }
  // pairs_of keeps the numbers when a second alignment is still to be made from them.
  if (!keep_numbers) numbers = RowNumbers{};

  std::vector<std::uint32_t> lefts;
  std::vector<std::uint32_t> rights;
  for (std::size_t i = 0; i < n; ++i)
    if (left_partner[i] == NONE) lefts.push_back(static_cast<std::uint32_t>(i));
  for (std::size_t j = 0; j < m; ++j)
    if (right_partner[j] == NONE) rights.push_back(static_cast<std::uint32_t>(j));

  // Cells are gathered for the leftover rows only, and left_cells[k] belongs to lefts[k], as
  // resembling() expects.
  if (!lefts.empty() && !rights.empty()) {
    std::vector<ComparedCells> left_cells;
    std::vector<ComparedCells> right_cells;
    left_cells.reserve(lefts.size());
    right_cells.reserve(rights.size());
    for (std::uint32_t i : lefts) left_cells.push_back(compared_cells(left.row(i), ignored, options.case_sensitive));
    for (std::uint32_t j : rights) right_cells.push_back(compared_cells(right.row(j), ignored, options.case_sensitive));
    // Best candidates come first, and a row may be in several, so both rows are checked again:
    // once left 1 has gone to right 1, its weaker match with right 2 is dropped.
    for (const Candidate& c : resembling(lefts, rights, left_cells, right_cells))
      if (left_partner[c.left] == NONE && right_partner[c.right] == NONE) pair_up(c.left, c.right);
  }

  // Rows at the same place of equally long changed blocks.
  {
    // Right rows still unpaired, by run and offset. In a block of three rows against three, the
    // second left row gets the second right row even if they share no value.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> by_place;
    for (std::size_t j = 0; j < m; ++j) {
      if (right_partner[j] != NONE) continue;
      const BlockPosition block = block_of(1, j);
      if (block.same_length) by_place.emplace(std::pair{block.run, block.offset}, static_cast<std::uint32_t>(j));
    }
    for (std::size_t i = 0; i < n && !by_place.empty(); ++i) {
      if (left_partner[i] != NONE) continue;
      const BlockPosition block = block_of(0, i);
      if (!block.same_length) continue;
      const auto it = by_place.find({block.run, block.offset});
      if (it != by_place.end() && right_partner[it->second] == NONE) pair_up(i, it->second);
    }
  }

  // Unpaired left rows go after the right partner of the nearest paired row above them (before
  // the right row of that place), in left order.
  std::vector<std::pair<std::size_t, std::uint32_t>> left_only;  // (right place, left row)
  // The right place just below the partner of the last paired left row; it is 0 until a row is
  // paired, so unpaired rows at the top come before right row 0.
  std::size_t after = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (left_partner[i] != NONE)
      after = std::size_t{left_partner[i]} + 1;
    else
      left_only.emplace_back(after, static_cast<std::uint32_t>(i));
  }
  // Moved rows can make the places go backwards: with left rows 0 and 2 paired to right rows 5 and
  // 0, unpaired rows 1 and 3 get places 6 and 1. The stable sort puts row 3 first and keeps left
  // order within one place.
  std::stable_sort(left_only.begin(), left_only.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // From here on right_partner alone carries the pairs, so this array is given back before the
  // pairs are handed out.
  left_partner = {};

  auto add = [&](std::uint32_t l, std::uint32_t r) {
    RowPair pair;
    if (l != NONE) pair.left = l;
    if (r != NONE) pair.right = r;
    // A pair shows its right row's number, and both numbers when they differ outside a run of equal rows.
    pair.key = l != NONE && r != NONE && l != r && !in_equal_run[l] ? RowKey::lines() : RowKey::line();
    each(pair);
  };
  std::size_t next = 0;
  // Each right row is given out once, with or without a partner, after the left-only rows whose
  // place is at or before it. If left 0 and 2 pair with right 0 and 1, left row 1 has place 1 and
  // comes between the two pairs.
  for (std::size_t j = 0; j < m; ++j) {
    for (; next < left_only.size() && left_only[next].first <= j; ++next) add(left_only[next].second, NONE);
    add(right_partner[j], static_cast<std::uint32_t>(j));
  }
  // What remains has its place after the last right row; with an empty right table that is all
  // left rows.
  for (; next < left_only.size(); ++next) add(left_only[next].second, NONE);
}

// Collects the pairs of one alignment in a vector, so that it can be counted before anything
// reaches the caller's sink. With `keep_numbers` false, `numbers` is empty afterwards.
std::vector<RowPair> pairs_of(const Table& left, const Table& right, RowNumbers& numbers, bool keep_numbers,
                              EditScript script, const CsvCompareOptions& options, const ColumnSet& ignored) {
  std::vector<RowPair> pairs;
  file_io::reserve_on_huge_pages(pairs, std::max(numbers.left.size(), numbers.right.size()));
  pairs_lined_up(left, right, numbers, keep_numbers, std::move(script), options, ignored,
                 [&](const RowPair& pair) { pairs.push_back(pair); });
  return pairs;
}

}  // namespace

std::size_t csv_differences(std::span<const RowPair> pairs, const Table& left, const Table& right,
                            const CsvCompareOptions& options, const ColumnSet& ignored) {
  std::size_t count = 0;
  for (const RowPair& pair : pairs) {
    if (!pair.left || !pair.right) {
      // A row on one side only counts as one difference, however many cells it has.
      count += pair.left || pair.right ? 1 : 0;
      continue;
    }
    const Row a = left.row(*pair.left);
    const Row b = right.row(*pair.right);
    // The columns of both rows together, with duplicates removed below, so that a column found in
    // both is compared once and one found in a single row is not missed.
    std::vector<std::string_view> names;
    a.for_each_cell([&](std::string_view column, std::string_view) { names.push_back(column); });
    b.for_each_cell([&](std::string_view column, std::string_view) { names.push_back(column); });
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (std::string_view column : names) {
      if (!ignored.empty() && ignored.contains(column)) continue;
      // Applies the case setting and the tolerance to each cell, so two paired rows whose numbers
      // are close enough add nothing, while a pair that differs in two columns adds 2.
      if (!values_equal(a.get(column), b.get(column), options.case_sensitive, options.number_tolerance)) ++count;
    }
  }
  return count;
}

void for_each_aligned_pair(const Table& left, const Table& right, const CsvCompareOptions& options,
                           const ColumnSet& ignored, const PairSink& each) {
  // Only then may rows be matched on their bytes, which numbered_rows does without building a text
  // per row.
  const bool exact = options.number_tolerance <= 0 && options.case_sensitive;
  RowNumbers numbers;
  std::vector<std::string> left_texts;
  std::vector<std::string> right_texts;
  if (exact) {
    numbers = numbered_rows(left, right, ignored);
  } else {
    left_texts.reserve(left.row_count());
    right_texts.reserve(right.row_count());
    for (std::size_t i = 0; i < left.row_count(); ++i)
      left_texts.push_back(identity_text(left.row(i), ignored, options.case_sensitive));
    for (std::size_t j = 0; j < right.row_count(); ++j)
      right_texts.push_back(identity_text(right.row(j), ignored, options.case_sensitive));
    // The keys are views into the two text vectors, so both are filled completely before the first
    // text is numbered.
    std::unordered_map<std::string_view, std::uint32_t> map;
    map.reserve(left_texts.size() + right_texts.size());
    numbers.left = numbered(left_texts, map);
    numbers.right = numbered(right_texts, map);
  }
  EditScript script =
      sequence_diff::patience_diff(numbers.left, numbers.right, sequence_diff::never_cancel()).value_or(EditScript{});
  const bool has_change = std::any_of(script.begin(), script.end(), [](const auto& op) { return op.kind != EditKind::Equal; });
  // One alignment is enough when no tolerance applies or when the diff found nothing that a
  // tolerance could change.
  if (exact || options.number_tolerance <= 0 || !has_change)
    return pairs_lined_up(left, right, numbers, false, std::move(script), options, ignored, each);

  // From here to the second script everything is a view into the texts or the splits, so those
  // have to stay alive and unchanged until then.
  std::vector<std::string_view> left_views(left_texts.begin(), left_texts.end());
  std::vector<std::string_view> right_views(right_texts.begin(), right_texts.end());
  const auto left_split = text_numbers::numbers_taken_out_of_all(left_views);
  const auto right_split = text_numbers::numbers_taken_out_of_all(right_views);
  std::vector<std::string_view> left_wordings(left_split.wordings.begin(), left_split.wordings.end());
  std::vector<std::string_view> right_wordings(right_split.wordings.begin(), right_split.wordings.end());
  const text::LinesWithNumbers left_lines{left_views, left_wordings, left_split.numbers};
  const text::LinesWithNumbers right_lines{right_views, right_wordings, right_split.numbers};
  EditScript second = text::changes_within_tolerance(script, left_lines, right_lines, options.number_tolerance);
  // An unchanged script would only give the same pairs again, so the second alignment and both
  // counts are saved.
  if (second == script) return pairs_lined_up(left, right, numbers, false, std::move(script), options, ignored, each);
  // The numbers are kept here because the next call reads them too; that one is the last to need
  // them and drops them.
  const auto first_pairs = pairs_of(left, right, numbers, true, std::move(script), options, ignored);
  const auto second_pairs = pairs_of(left, right, numbers, false, std::move(second), options, ignored);
  const std::size_t first_count = csv_differences(first_pairs, left, right, options, ignored);
  const std::size_t second_count = csv_differences(second_pairs, left, right, options, ignored);
  // The tolerant alignment is used only if it has strictly fewer differences; on a tie the first
  // one stays.
  for (const RowPair& pair : second_count < first_count ? second_pairs : first_pairs) each(pair);
}

std::vector<RowPair> aligned_pairs(const Table& left, const Table& right, const CsvCompareOptions& options,
                                   const ColumnSet& ignored) {
  std::vector<RowPair> pairs;
  // A right row or a left row is in exactly one pair, so there are at least as many pairs as the
  // larger table has rows; left-only rows can take the vector beyond this.
  file_io::reserve_on_huge_pages(pairs, std::max(left.row_count(), right.row_count()));
  for_each_aligned_pair(left, right, options, ignored, [&](const RowPair& pair) { pairs.push_back(pair); });
  return pairs;
}

}  // namespace quorvel::comparison::csv
