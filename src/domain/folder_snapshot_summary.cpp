/*
 * Writes a snapshot summary, and the result of saving one, as data tree objects with fixed keys.
 * The saved record nests the summary under its own key. "warnings" occurs at both levels with
 * different types: a number inside the summary, a list of texts outside.
 */
#include "domain/folder_snapshot_summary.hpp"

#include "domain/member_writing.hpp"

namespace quorvel::domain {

using value::Value;

Value to_value(const FolderSnapshotSummary& s) {
  value::Object o(7);
  o.push("name", Value(s.name));
  o.push("root", Value(s.root));
  o.push("createdAt", Value(s.created_at));
  o.push("entryCount", Value(s.entry_count));
  o.push("hashedFiles", Value(s.hashed_files));
  // An absent limit is written as null, so the summary always has seven keys.
  o.push("hashLimit", member_writing::or_null(s.hash_limit));
  o.push("warnings", Value(s.warnings));
  return Value(std::move(o));
}

Value to_value(const FolderSnapshotSaved& saved) {
  value::Object o(3);
  o.push("path", Value(saved.path));
  o.push("summary", to_value(saved.summary));
  o.push("warnings", member_writing::string_array(saved.warnings));
  return Value(std::move(o));
}

}  // namespace quorvel::domain
