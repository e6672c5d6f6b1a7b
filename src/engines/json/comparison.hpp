#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "formats/json/read_window.hpp"
#include "formats/domain/structured_comparison_result.hpp"
#include "formats/domain/structured_compare_options.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::json {

// The comparison of two JSON or JSONC texts by their data, on a worker thread "quorvel-structured"
// with a 256 MiB stack: both sides read at the same time (the left error wins when both fail),
// the trees compared with the exact number spellings of both, duplicate member names turned into
// warnings at their paths, a note when one side is JSONC and the other is not, or when two JSONC
// texts differ only in comments and trailing commas.
std::expected<domain::StructuredComparisonResult, errors::AppError> compare_with_options(
    std::string_view left, std::string_view right, const domain::StructuredCompareOptions& options);

// The same on the calling thread (and the further threads it starts).
std::expected<domain::StructuredComparisonResult, errors::AppError> compare_documents(
    std::string_view left, std::string_view right, const domain::StructuredCompareOptions& options);

// The comparison of two texts that readers hand over in pieces, as compare_with_options makes it,
// without ever holding either text whole: none when a side does not read or the comparison fails
// (the words need the texts), and no note that two JSONC texts differ only in comments.
std::optional<domain::StructuredComparisonResult> compare_read_with_options(
    ReadWindow::Reader left, ReadWindow::Reader right, const domain::StructuredCompareOptions& options);

}  // namespace quorvel::comparison::json
