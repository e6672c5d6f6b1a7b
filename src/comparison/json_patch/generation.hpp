#pragma once

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "comparison/data/data_format.hpp"
#include "comparison/data/data_input.hpp"
#include "comparison/json_patch/patch_format.hpp"
#include "domain/structured_compare_options.hpp"
#include "errors/app_error.hpp"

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

}  // namespace quorvel::comparison::json_patch
