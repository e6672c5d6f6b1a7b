#pragma once

#include <expected>
#include <string_view>

#include "formats/domain/structured_comparison_result.hpp"
#include "formats/domain/structured_compare_options.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::yaml {

// The comparison of two YAML streams by their data, on a worker thread "quorvel-structured" with
// a 256 MiB stack: both sides read at the same time (the left error wins when both fail), the
// trees compared with the exact number spellings of both, the reading warnings of both sides
// classified; a side without any document, and the documents of two multi-document streams, are
// named in the descriptions.
std::expected<domain::StructuredComparisonResult, errors::AppError> compare_with_options(
    std::string_view left, std::string_view right, const domain::StructuredCompareOptions& options);

// The same on the calling thread (and the further threads it starts).
std::expected<domain::StructuredComparisonResult, errors::AppError> compare_documents(
    std::string_view left, std::string_view right, const domain::StructuredCompareOptions& options);

// Whether a YAML text holds anything but byte-order marks, comments, directives and bare
// document markers.
bool has_document_content(std::string_view text);

}  // namespace quorvel::comparison::yaml
