#pragma once

#include <expected>
#include <filesystem>

#include "engines/folder/comparison/content_reading.hpp"
#include "engines/folder/comparison/folder_counts.hpp"
#include "engines/folder/folder_compare_options.hpp"
#include "formats/domain/comparison_summary.hpp"
#include "formats/domain/folder_comparison_result.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder {

// A one-shot comparison listing every entry that passes the filters; nothing is kept.
std::expected<domain::FolderComparisonResult, errors::AppError> compare_complete(const std::filesystem::path& left,
                                                                                const std::filesystem::path& right,
                                                                                const FolderCompareOptions& options);

// Compares (or, with `reuseScan`, reuses a kept comparison of the same roots and options), keeps
// the comparison for later listings and lists one page.
std::expected<domain::FolderComparisonResult, errors::AppError> compare_with_progress(
    const std::filesystem::path& left, const std::filesystem::path& right, const FolderCompareOptions& options,
    const CancelCheck& cancelled, FolderProgress& progress);

// compare_with_progress without keeping the comparison: its records move into the listed page, so
// a caller running several comparisons in a row holds each listing once.
std::expected<domain::FolderComparisonResult, errors::AppError> compare_unkept(
    const std::filesystem::path& left, const std::filesystem::path& right, const FolderCompareOptions& options,
    const CancelCheck& cancelled, FolderProgress& progress);

// compare_with_progress without cancellation or a progress state of the caller's.
std::expected<domain::FolderComparisonResult, errors::AppError> compare(const std::filesystem::path& left,
                                                                       const std::filesystem::path& right,
                                                                       const FolderCompareOptions& options);

// The counts of the listed top-level entries, a move counted once.
domain::ComparisonSummary listed_summary(const domain::FolderComparisonResult& result);

}  // namespace quorvel::comparison::folder
