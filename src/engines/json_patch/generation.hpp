#pragma once

#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "formats/data/data_format.hpp"
#include "formats/data/data_input.hpp"
#include "engines/json_patch/patch_format.hpp"
#include "formats/domain/structured_compare_options.hpp"
#include "formats/domain/structured_difference.hpp"
#include "base/errors/app_error.hpp"
#include "base/value/tree.hpp"

namespace quorvel::comparison::json_patch {

// Differences a user marked reviewed: (value path, difference type name).
using ReviewedSubset = std::set<std::pair<std::string, std::string>>;

// More comparison records than this make no patch.
inline constexpr std::size_t patch_difference_cap = 50'000;

// The patch that turns the left document into the right one, both of any data format, on a
// worker thread "quorvel-structured" (256 MiB stack). Failures are the readers' errors or
// export failures whose detail is the sentence to show; no partial patch is returned.
std::expected<JsonPatchExport, errors::AppError> generate_inputs(data::FormatPair formats, data::DataInput left,
                                                                 data::DataInput right,
                                                                 const domain::StructuredCompareOptions& options,
                                                                 const std::optional<ReviewedSubset>& reviewed,
                                                                 PatchFormat kind);

// The same patch made from what a comparison of two JSON texts already read and found: its two
// documents and its records (warnings included), with no paths reviewed. None when that reading
// could have noted something (a left text that is not strict JSON, a comparison that warned),
// so that the caller reads the texts again with `generate_inputs`.
std::optional<std::expected<JsonPatchExport, errors::AppError>> generate_compared(
    data::FormatPair formats, std::string_view left_text, const value::Document& left, const value::Document& right,
    std::span<const domain::StructuredDifference> differences, const domain::StructuredCompareOptions& options,
    PatchFormat kind);

}  // namespace quorvel::comparison::json_patch
