/*
 * Turns one folder entry difference into a data tree record through a chained RecordWriter, with a
 * small helper for each nested record. Keys are written in the order of the calls, and the tests
 * pin that order. An absent field is handled in one of two ways, chosen key by key: it is written
 * as null, or its key is left out.
 */
#include "domain/folder_entry.hpp"

#include "domain/record_reading.hpp"

namespace quorvel::domain {

using value::Value;

namespace {

// The message comes last and only when set, so a record without one has five keys.
Value archive_contents_value(const FolderArchiveContents& a) {
  return RecordWriter()
      .put("state", Value(a.state))
      .put("sameContents", Value(a.same_contents))
      .put("entries", Value(a.entries))
      .put("differences", Value(a.differences))
      .put("listed", Value(a.listed))
      .put_if_set("message", a.message)
      .done();
}

Value contained_value(const FolderContained& c) {
  return RecordWriter()
      .put("files", Value(c.files))
      .put("differences", Value(c.differences))
      .put("leftSize", Value(c.left_size))
      .put("rightSize", Value(c.right_size))
      .done();
}

Value similar_peer_value(const FolderSimilarPeer& p) {
  return RecordWriter().put("path", Value(p.path)).put("similarity", Value(p.similarity)).done();
}

Value last_sync_value(const FolderLastSync& s) {
  return RecordWriter().put("left", Value(s.left)).put("right", Value(s.right)).done();
}

}  // namespace

// Seventeen keys are always written: four plain ones and thirteen that turn to null when unset.
// Ten more appear only when their field is set, for at most twenty-seven. Changing put_or_null to
// put_if_set, or the reverse, changes which keys a reader of the record finds.
Value to_value(const FolderEntryDifference& e) {
  RecordWriter w;
  w.put("relativePath", Value(e.relative_path))
      .put_or_null("leftRelativePath", e.left_relative_path)
      .put_or_null("rightRelativePath", e.right_relative_path)
      .put("differenceType", Value(e.difference_type))
      .put("entryType", Value(e.entry_type))
      .put_if_set("leftEntryType", e.left_entry_type)
      .put_if_set("rightEntryType", e.right_entry_type)
      .put_or_null("leftSize", e.left_size)
      .put_or_null("rightSize", e.right_size)
      .put_or_null("leftModified", e.left_modified)
      .put_or_null("rightModified", e.right_modified)
      .put_or_null("leftHash", e.left_hash)
      .put_or_null("rightHash", e.right_hash)
      .put_or_null("leftTarget", e.left_target)
      .put_or_null("rightTarget", e.right_target)
      .put_or_null("leftFingerprint", e.left_fingerprint)
      .put_or_null("rightFingerprint", e.right_fingerprint)
      .put_if_set("leftVersion", e.left_version)
      .put_if_set("rightVersion", e.right_version)
      .put_or_null("movePeerPath", e.move_peer_path)
      .put("description", Value(e.description))
      .put_if_set("archivePath", e.archive_path);
  // Nested records are converted only when present, because the helpers take the record itself and
  // not an optional.
  if (e.archive_contents) w.put("archiveContents", archive_contents_value(*e.archive_contents));
  if (e.contained) w.put("contained", contained_value(*e.contained));
  if (e.similar_peer) w.put("similarPeer", similar_peer_value(*e.similar_peer));
  // Written between two nested records to keep its place in the key order, after similarPeer and
  // before lastSync.
  w.put_if_set("movedFolderPeer", e.moved_folder_peer);
  if (e.last_sync) w.put("lastSync", last_sync_value(*e.last_sync));
  return w.done();
}

}  // namespace quorvel::domain
