#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engines/spreadsheet/model.hpp"
#include "formats/domain/text_comparison_result.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::document::spreadsheet {

// Rows of two sheets matched by content: the row events in the right sheet's order, every
// matched pair of positions, and what the line comparison counted without listing.
struct RowMatching {
  std::vector<RowEvent> events;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::size_t unlisted_added = 0;
  std::size_t unlisted_removed = 0;
  std::size_t unlisted_changed = 0;
};

// Turns the line comparison of two sheets' compared rows (row at position p as line p + 1) into
// row events: moved rows, similar rows paired, pairs equal within `tolerance` kept as unchanged,
// and equal rows that break the order of the others reported as moved.
std::expected<RowMatching, errors::AppError> matching_of(const domain::TextComparisonResult& comparison,
                                                         const Sheet& left, const Sheet& right,
                                                         std::span<const std::size_t> left_rows,
                                                         std::span<const std::size_t> right_rows,
                                                         std::optional<double> tolerance,
                                                         std::optional<double> pairing_tolerance,
                                                         const std::atomic<bool>& cancel);

}  // namespace quorvel::comparison::document::spreadsheet
