/*
 * Turns the three-way comparison and merge records into JSON values. The result's form is built
 * from the summary's and the entries' forms, and an entry takes its status text from the spelling
 * table. Keys follow the order of the put calls, so moving a call changes the output.
 */
#include "engines/folder_three_way/records.hpp"

#include <array>

#include "formats/domain/record_reading.hpp"

namespace quorvel::comparison::folder_three_way {

using domain::RecordWriter;
using value::Value;

namespace {

// Indexed by the enum's numeric value, so the order must be that of ThreeWayStatus: Conflict is 0
// and gives "conflict", ContainsChanges is 10 and gives "containsChanges". A status added to the
// enum needs its text at the same place here.
constexpr std::array<std::string_view, 13> STATUS_SPELLINGS = {
    "conflict",   "changedLeft",  "changedRight", "changedBoth",  "addedLeft",       "addedRight", "addedBoth",
    "removedLeft", "removedRight", "removedBoth", "containsChanges", "unverified", "unchanged",
};

}  // namespace

std::string_view spelling(ThreeWayStatus status) noexcept {
  // There is no range check: the value must be one of the declared enumerators.
  return STATUS_SPELLINGS[static_cast<std::size_t>(status)];
}

Value to_value(const ThreeWayFolderSummary& s) {
  // The number passed matches the put calls below and should change with them. ContainsChanges has
  // no counter of its own.
  return RecordWriter(13)
      .put("conflicts", Value(s.conflicts))
      .put("changedLeft", Value(s.changed_left))
      .put("changedRight", Value(s.changed_right))
      .put("changedBoth", Value(s.changed_both))
      .put("addedLeft", Value(s.added_left))
      .put("addedRight", Value(s.added_right))
      .put("addedBoth", Value(s.added_both))
      .put("removedLeft", Value(s.removed_left))
      .put("removedRight", Value(s.removed_right))
      .put("removedBoth", Value(s.removed_both))
      .put("unverified", Value(s.unverified))
      .put("unchanged", Value(s.unchanged))
      .put("total", Value(s.total))
      .done();
}

Value to_value(const ThreeWayFolderEntry& e) {
  return RecordWriter(10)
      .put("relativePath", Value(e.relative_path))
      .put("entryType", Value(e.entry_type))
      .put("status", Value(std::string(spelling(e.status))))
      .put("description", Value(e.description))
      .put_or_null("baseSize", e.base_size)
      .put_or_null("leftSize", e.left_size)
      .put_or_null("rightSize", e.right_size)
      .put_or_null("leftModified", e.left_modified)
      .put_or_null("rightModified", e.right_modified)
      .put_or_null("movePeerPath", e.move_peer_path)
      .done();
}

Value to_value(const ThreeWayFolderResult& result) {
  // Starts as an array, so a result without entries still writes a list.
  Value entries = Value::array();
  entries.as_array().reserve(result.entries.size());
  for (const ThreeWayFolderEntry& entry : result.entries) entries.as_array().push_back(to_value(entry));
  return RecordWriter(3)
      .put("summary", to_value(result.summary))
      .put("entries", std::move(entries))
      .put("warnings", domain::strings_value(result.warnings))
      .done();
}

Value to_value(const ThreeWayMergeOutcome& outcome) {
  // Each conflict becomes a small object, in the order it was noted.
  Value conflicts = Value::array();
  for (const MergeConflictFile& conflict : outcome.conflicts)
    conflicts.as_array().push_back(RecordWriter(2)
                                       .put("relativePath", Value(conflict.relative_path))
                                       .put("kind", Value(conflict.kind))
                                       .done());
  return RecordWriter(7)
      .put("dryRun", Value(outcome.dry_run))
      .put("output", Value(outcome.output))
      .put("filesWritten", Value(outcome.files_written))
      .put("mergedCleanly", domain::strings_value(outcome.merged_cleanly))
      .put("conflicts", std::move(conflicts))
      .put("removed", Value(outcome.removed))
      .put("warnings", domain::strings_value(outcome.warnings))
      .done();
}

}  // namespace quorvel::comparison::folder_three_way
