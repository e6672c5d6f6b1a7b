#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engines/spreadsheet/model.hpp"
#include "formats/warnings/source_warning.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::document::spreadsheet {

using SideWarnings = std::vector<std::pair<warnings::Source, warnings::SourceWarning>>;

// The rows of two sheets paired by their key values: events (never moves) in pairing order and
// every matched pair of positions.
struct KeyedRowPairs {
  std::vector<RowEvent> events;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
};

// The key of a row as messages show it: the stored key values without their text mark, joined
// with " · ", or "(empty)".
std::string display_key(const Row& row, std::span<const std::size_t> columns);

std::expected<KeyedRowPairs, errors::AppError> keyed_row_pairs(const Sheet& left, const Sheet& right,
                                                               std::span<const std::size_t> left_rows,
                                                               std::span<const std::size_t> right_rows,
                                                               const SheetKeys& keys, SideWarnings& warnings,
                                                               const std::atomic<bool>& cancel);

}  // namespace quorvel::comparison::document::spreadsheet
