#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/value/value.hpp"
#include "formats/domain/record_reading.hpp"

namespace quorvel::domain {

// One conflict of a three-way merge: the region's text on each side and the block of conflict
// markers that stands for it in the merged text.
struct MergeConflictRegion {
  std::uint64_t id = 0;  // from 1, in the order the blocks stand in the merged text
  std::string base;
  std::string ours;
  std::string theirs;
  std::string marker;

  friend bool operator==(const MergeConflictRegion&, const MergeConflictRegion&) = default;
};

// How a data file was merged: by its data, by lines after a merge by data gave up, or by lines
// because the caller asked for it.
enum class DataMergeMethod { Data, Fallback, Lines };

struct DataMergeReport {
  std::string format;  // "json", "yaml", "toml", "ini" or "plist"
  DataMergeMethod method = DataMergeMethod::Data;
  std::uint64_t ours_changes = 0;
  std::uint64_t theirs_changes = 0;
  std::vector<std::string> conflict_paths;
  std::string summary;  // one sentence on how the file was merged
  std::vector<std::string> notes;

  friend bool operator==(const DataMergeReport&, const DataMergeReport&) = default;
};

struct ThreeWayMergeResult {
  std::string merged;
  std::uint64_t conflicts = 0;
  bool clean = true;
  std::vector<MergeConflictRegion> conflict_regions;
  std::optional<DataMergeReport> data_merge;

  friend bool operator==(const ThreeWayMergeResult&, const ThreeWayMergeResult&) = default;
};

// "data", "fallback", "lines".
std::string_view data_merge_method_name(DataMergeMethod method);

value::Value to_value(const MergeConflictRegion& region);
value::Value to_value(const DataMergeReport& report);
// `dataMerge` is written only when there is one.
value::Value to_value(const ThreeWayMergeResult& result);

Read<MergeConflictRegion> read_merge_conflict_region(const value::Value& v);
Read<DataMergeReport> read_data_merge_report(const value::Value& v);
Read<ThreeWayMergeResult> read_three_way_merge_result(const value::Value& v);

}  // namespace quorvel::domain
