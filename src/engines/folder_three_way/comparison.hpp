#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>

#include "engines/folder/folder_compare_options.hpp"
#include "engines/folder_three_way/records.hpp"
#include "formats/domain/folder_comparison_result.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder_three_way {

using Cancel = std::function<bool()>;

// Joins the three comparisons (base with left, base with right, left with right) path by path.
// Without the left-with-right comparison (left and right are one folder) every path is alike on
// the two sides.
ThreeWayFolderResult combine(const domain::FolderComparisonResult& base_left,
                             const domain::FolderComparisonResult& base_right,
                             const domain::FolderComparisonResult* left_right);

// The options of the three comparisons: every entry listed, whatever the two-folder listing asks.
folder::FolderCompareOptions listing_everything(folder::FolderCompareOptions options);

// What happened to every path of the left and the right folder since the base.
std::expected<ThreeWayFolderResult, errors::AppError> compare(const std::filesystem::path& base,
                                                              const std::filesystem::path& left,
                                                              const std::filesystem::path& right,
                                                              const folder::FolderCompareOptions& options,
                                                              const Cancel& cancel);

}  // namespace quorvel::comparison::folder_three_way
