/*
 * Writes the records of folder copies and syncs, and the journal that can hold the result of
 * either, as object values. The journal nests the other records through their own to_value, so a
 * change to a result's keys also changes the journal. Optional fields are written as null in some
 * places and left out in others, and readers of the output see that difference.
 */
#include "domain/sync_records.hpp"

#include "domain/member_writing.hpp"

namespace quorvel::domain {

using member_writing::or_null;
using member_writing::string_array;
using member_writing::array_of;
using value::Value;

Value to_value(const FolderDate& date) {
  value::Object o(3);
  o.push("relativePath", Value(date.relative_path));
  o.push("seconds", Value(date.seconds));
  o.push("nanoseconds", Value(date.nanoseconds));
  return Value(std::move(o));
}

Value to_value(const FolderSyncEntryResult& e) {
  // Eight keys are written for each entry and stagingRelativePath is the ninth, present only when
  // set. The other optional fields keep their key and become null.
  value::Object o(9);
  o.push("relativePath", Value(e.relative_path));
  o.push("sourceRelativePath", or_null(e.source_relative_path));
  o.push("action", Value(e.action));
  o.push("destinationPath", Value(e.destination_path));
  o.push("replacedRelativePath", or_null(e.replaced_relative_path));
  o.push("destinationFingerprint", or_null(e.destination_fingerprint));
  o.push("intendedFingerprint", or_null(e.intended_fingerprint));
  // An entry without created directories still has this key, with an empty list.
  o.push("createdDirectories", string_array(e.created_directories));
  member_writing::put_if_present(o, "stagingRelativePath", e.staging_relative_path);
  return Value(std::move(o));
}

Value to_value(const FolderSyncResult& r) {
  value::Object o(5);
  o.push("operationId", Value(r.operation_id));
  o.push("direction", Value(r.direction));
  o.push("entries", array_of(r.entries));
  o.push("changedEntries", Value(r.changed_entries));
  // Notes are left out when empty, unlike entries, whose key is written even for an empty list.
  if (!r.notes.empty()) o.push("notes", string_array(r.notes));
  return Value(std::move(o));
}

Value to_value(const FolderCopyResult& r) {
  value::Object o(7);
  o.push("relativePath", Value(r.relative_path));
  o.push("fromSide", Value(r.from_side));
  o.push("copiedEntries", Value(r.copied_entries));
  o.push("overwritten", Value(r.overwritten));
  o.push("operationId", Value(r.operation_id));
  // This is the one optional field of a copy result, so all seven keys are present and only this
  // one can be null.
  o.push("backupPath", or_null(r.backup_path));
  o.push("destinationPath", Value(r.destination_path));
  return Value(std::move(o));
}

Value to_value(const FolderOperationJournal& j) {
  value::Object o(9);
  o.push("operationId", Value(j.operation_id));
  o.push("kind", Value(j.kind));
  o.push("pending", Value(j.pending));
  o.push("createdAt", Value(j.created_at));
  o.push("leftRoot", Value(j.left_root));
  o.push("rightRoot", Value(j.right_root));
  // The two results are independent of kind and pending here: each is written if present and is
  // null otherwise, so a journal with neither has two nulls.
  o.push("copyResult", j.copy_result ? to_value(*j.copy_result) : Value());
  o.push("syncResult", j.sync_result ? to_value(*j.sync_result) : Value());
  // An empty list drops the key, leaving eight of the nine.
  if (!j.folder_dates.empty()) o.push("folderDates", array_of(j.folder_dates));
  return Value(std::move(o));
}

}  // namespace quorvel::domain
