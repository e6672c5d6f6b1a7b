#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/csv/csv_compare_options.hpp"
#include "engines/csv/cells.hpp"
#include "engines/csv/row_pairs.hpp"
#include "formats/csv/table.hpp"
#include "core/sequence_diff/edit_operation.hpp"

namespace quorvel::comparison::csv {

// Rows lined up by content: equal rows get equal numbers, the number sequences are aligned,
// and moved, resembling and same-place rows are paired after. Pairs in display order.
std::vector<RowPair> aligned_pairs(const Table& left, const Table& right, const CsvCompareOptions& options,
                                   const ColumnSet& ignored);

using PairSink = std::function<void(const RowPair&)>;

// The same pairs given to `each` one by one, in display order, without holding them all.
void for_each_aligned_pair(const Table& left, const Table& right, const CsvCompareOptions& options,
                           const ColumnSet& ignored, const PairSink& each);

struct RowNumbers {
  std::vector<std::uint32_t> left;
  std::vector<std::uint32_t> right;
};

// Equal compared values, equal numbers; dense from 0, the left table first.
RowNumbers numbered_rows(const Table& left, const Table& right, const ColumnSet& ignored);

// One seeded hash per row of its compared values (each value's bytes, then 0xFF), its low half.
std::vector<std::uint32_t> row_hashes(const Table& table, const ColumnSet& ignored, std::uint64_t seed);

// Each text's number, entered with the next number when new; the map is shared by both sides.
std::vector<std::uint32_t> numbered(std::span<const std::string> texts,
                                    std::unordered_map<std::string_view, std::uint32_t>& numbers);

// The differences a pairing makes: 1 per one-sided pair, the differing columns of the others.
std::size_t csv_differences(std::span<const RowPair> pairs, const Table& left, const Table& right,
                            const CsvCompareOptions& options, const ColumnSet& ignored);

}  // namespace quorvel::comparison::csv
