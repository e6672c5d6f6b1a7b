#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "formats/domain/text_comparison_result.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::notebook {

// One step of pairing the cells of two notebooks; positions count from 0.
struct CellEvent {
  enum class Kind { Changed, Moved, Removed, Added };
  Kind kind = Kind::Changed;
  // Changed and Moved: the left and right cells. Removed: the left cell and the number of right
  // cells before its place. Added: the right cell and the number of left cells before its place.
  std::size_t first = 0;
  std::size_t second = 0;
  // An added cell taken by a move.
  bool consumed = false;
};

struct NotebookComparisonResult {
  // One difference per changed, moved, removed or added cell (the header's first), the two
  // renderings as the compared texts, the counts.
  domain::TextComparisonResult comparison;
};

// Two notebooks read and rendered, their cells paired by their keys through the line engine, with
// moves and unlike pairs split. The left side's reading error comes first.
std::expected<NotebookComparisonResult, errors::AppError> compare(std::string_view left_text, std::string_view right_text,
                                                                  bool include_outputs, bool include_metadata);

// A text of more than 300 characters cut to its first 300 and "…".
std::string preview(std::string_view text);

}  // namespace quorvel::comparison::notebook
