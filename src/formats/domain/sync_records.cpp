/*
 * Turns the records of folder synchronizations and copies into JSON values, and a whole journal
 * into text. Calls run from the outside in: journal_json converts the journal, whose overload
 * converts the copy result, the sync result and the folder dates, and a sync result in turn
 * converts its entries. Keys come out in the order they are put. A field without a value is
 * written as null or its key is left out, depending on the field, so a reader of the JSON has to
 * allow for both.
 */
#include "formats/domain/sync_records.hpp"

#include "formats/domain/record_arrays.hpp"
#include "formats/domain/record_reading.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::domain {

using value::Value;

Value to_value(const FolderDate& date) {
  return RecordWriter()
      .put("relativePath", Value(date.relative_path))
      .put("seconds", Value(date.seconds))
      .put("nanoseconds", Value(date.nanoseconds))
      .done();
}

// An unset source, replaced path or fingerprint keeps its key with null, while an unset staging
// path drops its key. An entry therefore has eight keys without a staging copy and nine with one.
Value to_value(const FolderSyncEntryResult& e) {
  return RecordWriter()
      .put("relativePath", Value(e.relative_path))
      .put_or_null("sourceRelativePath", e.source_relative_path)
      .put("action", Value(e.action))
      .put("destinationPath", Value(e.destination_path))
      .put_or_null("replacedRelativePath", e.replaced_relative_path)
      .put_or_null("destinationFingerprint", e.destination_fingerprint)
      .put_or_null("intendedFingerprint", e.intended_fingerprint)
      .put("createdDirectories", strings_value(e.created_directories))
      .put_if_set("stagingRelativePath", e.staging_relative_path)
      .done();
}

Value to_value(const FolderSyncResult& r) {
  RecordWriter w;
  w.put("operationId", Value(r.operation_id))
      .put("direction", Value(r.direction))
      .put("entries", array_of(r.entries))
      .put("changedEntries", Value(r.changed_entries));
  if (!r.notes.empty()) w.put("notes", strings_value(r.notes));
  return w.done();
}

Value to_value(const FolderCopyResult& r) {
  return RecordWriter()
      .put("relativePath", Value(r.relative_path))
      .put("fromSide", Value(r.from_side))
      .put("copiedEntries", Value(r.copied_entries))
      .put("overwritten", Value(r.overwritten))
      .put("operationId", Value(r.operation_id))
      .put_or_null("backupPath", r.backup_path)
      .put("destinationPath", Value(r.destination_path))
      .done();
}

Value to_value(const FolderOperationJournal& j) {
  RecordWriter w;
  // Each optional result is tested before it is dereferenced, and an unset one becomes a null
  // value. Both keys are thus present whether the journal is of a copy or a synchronization.
  w.put("operationId", Value(j.operation_id))
      .put("kind", Value(j.kind))
      .put("pending", Value(j.pending))
      .put("createdAt", Value(j.created_at))
      .put("leftRoot", Value(j.left_root))
      .put("rightRoot", Value(j.right_root))
      .put("copyResult", j.copy_result ? to_value(*j.copy_result) : Value())
      .put("syncResult", j.sync_result ? to_value(*j.sync_result) : Value());
  // Added after the chain so that the key, when there is one, stays last.
  if (!j.folder_dates.empty()) w.put("folderDates", array_of(j.folder_dates));
  return w.done();
}

std::string journal_json(const FolderOperationJournal& journal) { return value::to_pretty_json(to_value(journal)); }

}  // namespace quorvel::domain
