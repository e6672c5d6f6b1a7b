#pragma once

#include <optional>
#include <string_view>

#include "engines/merge/conflict_marker.hpp"
#include "formats/data/data_format.hpp"
#include "formats/domain/merge_result.hpp"

namespace quorvel::comparison::data_merge {

// The data format in which a file is merged by its data, from its path and content; none for a
// merge by lines. This build merges every file by lines.
std::optional<data::DataFormat> merge_format(std::string_view path, std::string_view content);

// The merge of one file's three texts. Without a format, or with the line-merge flag, the line
// merge with conflict markers and word-level merging (with a format it carries the report of a
// merge by lines); with a format and no flag, the merge by its data. Labels: ours, theirs and an
// optional base; without them the line merge's defaults.
domain::ThreeWayMergeResult merge_file(std::string_view base, std::string_view ours, std::string_view theirs,
                                       std::optional<data::DataFormat> format, bool line_merge,
                                       const std::optional<merge::ConflictLabels>& labels);

// The report of a data file merged by lines on request.
domain::DataMergeReport line_merge_report(data::DataFormat format);

}  // namespace quorvel::comparison::data_merge
