/*
 * Turns snapshot summaries and save reports into keyed records, and a save report into pretty JSON
 * text.
 */
#include "formats/domain/folder_snapshot_summary.hpp"

#include "formats/domain/record_reading.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::domain {

using value::Value;

// An unset hash limit keeps its key and is written as null. The warnings here are a number.
Value to_value(const FolderSnapshotSummary& s) {
  return RecordWriter()
      .put("name", Value(s.name))
      .put("root", Value(s.root))
      .put("createdAt", Value(s.created_at))
      .put("entryCount", Value(s.entry_count))
      .put("hashedFiles", Value(s.hashed_files))
      .put_or_null("hashLimit", s.hash_limit)
      .put("warnings", Value(s.warnings))
      .done();
}

// The warnings at this level are the texts themselves, beside the summary's own count under the
// same key name.
Value to_value(const FolderSnapshotSaved& saved) {
  return RecordWriter()
      .put("path", Value(saved.path))
      .put("summary", to_value(saved.summary))
      .put("warnings", strings_value(saved.warnings))
      .done();
}

std::string saved_snapshot_json(const FolderSnapshotSaved& saved) { return value::to_pretty_json(to_value(saved)); }

}  // namespace quorvel::domain
