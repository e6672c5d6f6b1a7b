#include "domain/folder_entry.hpp"

#include "domain/member_writing.hpp"

namespace quorvel::domain {

using member_writing::or_null;
using member_writing::put_if_present;
using value::Value;

namespace {

Value archive_contents_value(const FolderArchiveContents& a) {
  value::Object o(6);
  o.push("state", Value(a.state));
  o.push("sameContents", Value(a.same_contents));
  o.push("entries", Value(a.entries));
  o.push("differences", Value(a.differences));
  o.push("listed", Value(a.listed));
  put_if_present(o, "message", a.message);
  return Value(std::move(o));
}

Value contained_value(const FolderContained& c) {
  value::Object o(4);
  o.push("files", Value(c.files));
  o.push("differences", Value(c.differences));
  o.push("leftSize", Value(c.left_size));
  o.push("rightSize", Value(c.right_size));
  return Value(std::move(o));
}

Value similar_peer_value(const FolderSimilarPeer& p) {
  value::Object o(2);
  o.push("path", Value(p.path));
  o.push("similarity", Value(p.similarity));
  return Value(std::move(o));
}

Value last_sync_value(const FolderLastSync& s) {
  value::Object o(2);
  o.push("left", Value(s.left));
  o.push("right", Value(s.right));
  return Value(std::move(o));
}

}  // namespace

Value to_value(const FolderEntryDifference& e) {
  value::Object o(27);
  o.push("relativePath", Value(e.relative_path));
  o.push("leftRelativePath", or_null(e.left_relative_path));
  o.push("rightRelativePath", or_null(e.right_relative_path));
  o.push("differenceType", Value(e.difference_type));
  o.push("entryType", Value(e.entry_type));
  put_if_present(o, "leftEntryType", e.left_entry_type);
  put_if_present(o, "rightEntryType", e.right_entry_type);
  o.push("leftSize", or_null(e.left_size));
  o.push("rightSize", or_null(e.right_size));
  o.push("leftModified", or_null(e.left_modified));
  o.push("rightModified", or_null(e.right_modified));
  o.push("leftHash", or_null(e.left_hash));
  o.push("rightHash", or_null(e.right_hash));
  o.push("leftTarget", or_null(e.left_target));
  o.push("rightTarget", or_null(e.right_target));
  o.push("leftFingerprint", or_null(e.left_fingerprint));
  o.push("rightFingerprint", or_null(e.right_fingerprint));
  put_if_present(o, "leftVersion", e.left_version);
  put_if_present(o, "rightVersion", e.right_version);
  o.push("movePeerPath", or_null(e.move_peer_path));
  o.push("description", Value(e.description));
  put_if_present(o, "archivePath", e.archive_path);
  if (e.archive_contents) o.push("archiveContents", archive_contents_value(*e.archive_contents));
  if (e.contained) o.push("contained", contained_value(*e.contained));
  if (e.similar_peer) o.push("similarPeer", similar_peer_value(*e.similar_peer));
  put_if_present(o, "movedFolderPeer", e.moved_folder_peer);
  if (e.last_sync) o.push("lastSync", last_sync_value(*e.last_sync));
  return Value(std::move(o));
}

}  // namespace quorvel::domain
