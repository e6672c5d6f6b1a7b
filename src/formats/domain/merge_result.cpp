/*
 * Converts three-way merge results, with their conflict regions and an optional report on a data
 * merge, to the data tree and back. The writer and reader of the outer result call those of the
 * nested records, so each record's keys are dealt with in one pair of functions. Readers gather
 * errors and give back either a whole struct or an error.
 */
#include "formats/domain/merge_result.hpp"

#include <array>
#include <utility>

#include "formats/domain/record_arrays.hpp"

namespace quorvel::domain {

using value::Value;

namespace {

// Shared by data_merge_method_name and the report reader, so a method is accepted under exactly
// the word it is written with. A new method needs a row here and a larger array size.
constexpr std::array<std::pair<std::string_view, DataMergeMethod>, 3> merge_method_spellings{{
    {"data", DataMergeMethod::Data},
    {"fallback", DataMergeMethod::Fallback},
    {"lines", DataMergeMethod::Lines},
}};

}  // namespace

std::string_view data_merge_method_name(DataMergeMethod method) {
  return enum_spelling<DataMergeMethod>(method, merge_method_spellings);
}

// The key order is base, ours, theirs, although a marker block may show ours first.
Value to_value(const MergeConflictRegion& region) {
  return RecordWriter(5)
      .put("id", Value(region.id))
      .put("base", Value(region.base))
      .put("ours", Value(region.ours))
      .put("theirs", Value(region.theirs))
      .put("marker", Value(region.marker))
      .done();
}

Value to_value(const DataMergeReport& report) {
  return RecordWriter(7)
      .put("format", Value(report.format))
      .put("method", Value(std::string(data_merge_method_name(report.method))))
      .put("oursChanges", Value(report.ours_changes))
      .put("theirsChanges", Value(report.theirs_changes))
      .put("conflictPaths", strings_value(report.conflict_paths))
      .put("summary", Value(report.summary))
      .put("notes", strings_value(report.notes))
      .done();
}

Value to_value(const ThreeWayMergeResult& result) {
  RecordWriter w(5);
  w.put("merged", Value(result.merged))
      .put("conflicts", Value(result.conflicts))
      .put("clean", Value(result.clean))
      .put("conflictRegions", array_of(result.conflict_regions));
  // With no report the key is left out, not written as null; the reader turns the missing key back
  // into an unset optional.
  if (result.data_merge) w.put("dataMerge", to_value(*result.data_merge));
  return w.done();
}

Read<MergeConflictRegion> read_merge_conflict_region(const Value& v) {
  auto r = RecordReader::of(v, "MergeConflictRegion");
  if (!r) return std::unexpected(std::move(r.error()));
  // Each member is passed through `in`, and the single test at the end decides whether the region
  // is returned at all.
  FirstError in;
  MergeConflictRegion region;
  region.id = in.take(r->required_u64("id"));
  region.base = in.take(r->required_string("base"));
  region.ours = in.take(r->required_string("ours"));
  region.theirs = in.take(r->required_string("theirs"));
  region.marker = in.take(r->required_string("marker"));
  if (in.error) return std::unexpected(std::move(*in.error));
  return region;
}

Read<DataMergeReport> read_data_merge_report(const Value& v) {
  auto r = RecordReader::of(v, "DataMergeReport");
  if (!r) return std::unexpected(std::move(r.error()));
  FirstError in;
  DataMergeReport report;
  report.format = in.take(r->required_string("format"));
  report.method = in.take(r->required_enum<DataMergeMethod>("method", merge_method_spellings));
  report.ours_changes = in.take(r->required_u64("oursChanges"));
  report.theirs_changes = in.take(r->required_u64("theirsChanges"));
  // Reading the list takes two steps that can each fail: finding the member, then reading its
  // strings. The key is required, so an empty list must be stored as [].
  if (auto paths = r->required("conflictPaths"); paths) {
    report.conflict_paths = in.take(read_strings(**paths, "DataMergeReport.conflictPaths"));
  } else {
    // Hands the error of the missing member to `in`. The int is only a placeholder type, as this
    // Read carries an error and its result is unused.
    in.take(Read<int>(std::unexpected(std::move(paths.error()))));
  }
  report.summary = in.take(r->required_string("summary"));
  if (auto notes = r->required("notes"); notes) {
    // The qualified name is passed so that an error can tell which record's list was malformed.
    report.notes = in.take(read_strings(**notes, "DataMergeReport.notes"));
  } else {
    in.take(Read<int>(std::unexpected(std::move(notes.error()))));
  }
  if (in.error) return std::unexpected(std::move(*in.error));
  return report;
}

Read<ThreeWayMergeResult> read_three_way_merge_result(const Value& v) {
  auto r = RecordReader::of(v, "ThreeWayMergeResult");
  if (!r) return std::unexpected(std::move(r.error()));
  FirstError in;
  ThreeWayMergeResult result;
  result.merged = in.take(r->required_string("merged"));
  result.conflicts = in.take(r->required_u64("conflicts"));
  result.clean = in.take(r->required_bool("clean"));
  if (auto regions = r->required("conflictRegions"); regions) {
    // Each element goes through read_merge_conflict_region, so one malformed region fails the
    // whole result.
    result.conflict_regions =
        in.take(r->read_list<MergeConflictRegion>(**regions, "conflictRegions", read_merge_conflict_region));
  } else {
    in.take(Read<int>(std::unexpected(std::move(regions.error()))));
  }
  // A missing report is fine, but one that is present must be complete: a bad member inside it
  // fails the merge result too.
  result.data_merge = in.take(r->optional_with("dataMerge", read_data_merge_report));
  if (in.error) return std::unexpected(std::move(*in.error));
  return result;
}

}  // namespace quorvel::domain
