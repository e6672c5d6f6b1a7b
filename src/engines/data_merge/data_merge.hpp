#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "engines/merge/conflict_marker.hpp"
#include "formats/data/data_format.hpp"
#include "formats/domain/merge_result.hpp"

namespace quorvel::comparison::data_merge {

// The data format in which a file is merged by its data, from its path and ours' text; none for a
// merge by lines. JSON, YAML, TOML and INI files merge by data (API schemas in their JSON and YAML
// forms included); property lists never do.
std::optional<data::DataFormat> merge_format(std::string_view path, std::string_view content);

// The merge of one file's three texts. Without a format, or with the line-merge flag, the line
// merge with conflict markers and word-level merging (with a format it carries the report of a
// merge by lines); with a format and no flag, the merge by its data, or by lines with the reason
// why the merge by data gave up. Labels: ours, theirs and an optional base. Never fails.
domain::ThreeWayMergeResult merge_file(std::string_view base, std::string_view ours, std::string_view theirs,
                                       std::optional<data::DataFormat> format, bool line_merge,
                                       const std::optional<merge::ConflictLabels>& labels);

// The merge by data on a worker thread: its result, or the report of a fallback to lines.
std::variant<domain::ThreeWayMergeResult, domain::DataMergeReport> merge_by_data(
    std::string_view base, std::string_view ours, std::string_view theirs, data::DataFormat format,
    const std::optional<merge::ConflictLabels>& labels);

// The merge by data itself: the merged text with its report, or why it gave up (lower case).
std::variant<domain::ThreeWayMergeResult, std::string> merge_documents(
    std::string_view base, std::string_view ours, std::string_view theirs, data::DataFormat format,
    const std::optional<merge::ConflictLabels>& labels);

// The report of a data file merged by lines on request.
domain::DataMergeReport line_merge_report(data::DataFormat format);

// "Merged by data: N changes from ours and M changes from theirs", then the conflicting values
// (the first five paths).
std::string merge_summary(std::uint64_t ours_changes, std::uint64_t theirs_changes,
                          std::span<const std::string> conflict_paths);

// The distinct comment lines of ours or theirs that the merged text lacks, leaving out those the
// base had and only one side kept.
std::uint64_t lost_comments(data::DataFormat format, std::string_view base, std::string_view ours,
                            std::string_view theirs, std::string_view merged);

}  // namespace quorvel::comparison::data_merge
