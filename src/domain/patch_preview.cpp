/*
 * Writes a patch preview as nested data tree objects: the preview holds its files, and each file
 * holds its hunks. The lists go through array_of, which calls the to_value of each element, so a
 * change to the hunk record shows up in every file of every preview. Absent optional fields are
 * left out, never written as null.
 */
#include "domain/patch_preview.hpp"

#include "domain/member_writing.hpp"

namespace quorvel::domain {

using member_writing::put_if_present;
using member_writing::array_of;
using value::Value;

Value to_value(const PatchHunkResult& h) {
  // Eight is the key count with a line; a hunk without one is written with seven.
  value::Object o(8);
  o.push("index", Value(h.index));
  o.push("header", Value(h.header));
  o.push("status", Value(h.status));
  put_if_present(o, "line", h.line);
  o.push("offset", Value(h.offset));
  o.push("fuzz", Value(h.fuzz));
  o.push("lineEndingsAdapted", Value(h.line_endings_adapted));
  o.push("description", Value(h.description));
  return Value(std::move(o));
}

Value to_value(const PatchFilePreview& f) {
  // Fourteen counts every key, the optional ones included. Keep it in step when adding a key.
  value::Object o(14);
  o.push("path", Value(f.path));
  put_if_present(o, "oldPath", f.old_path);
  o.push("operation", Value(f.operation));
  o.push("status", Value(f.status));
  put_if_present(o, "problem", f.problem);
  o.push("hunks", array_of(f.hunks));
  put_if_present(o, "oldMode", f.old_mode);
  put_if_present(o, "newMode", f.new_mode);
  put_if_present(o, "original", f.original);
  put_if_present(o, "patched", f.patched);
  o.push("contentsOmitted", Value(f.contents_omitted));
  // Written only when true, so readers must take a missing key as false; contentsOmitted, by
  // contrast, is always there.
  if (f.binary) o.push("binary", Value(true));
  put_if_present(o, "fingerprint", f.fingerprint);
  put_if_present(o, "encoding", f.encoding);
  return Value(std::move(o));
}

Value to_value(const PatchPreview& p) {
  value::Object o(11);
  o.push("patchName", Value(p.patch_name));
  o.push("targetPath", Value(p.target_path));
  o.push("targetIsFolder", Value(p.target_is_folder));
  o.push("strip", Value(p.strip));
  o.push("stripDetected", Value(p.strip_detected));
  o.push("files", array_of(p.files));
  o.push("totalHunks", Value(p.total_hunks));
  o.push("appliedHunks", Value(p.applied_hunks));
  o.push("failedHunks", Value(p.failed_hunks));
  o.push("failedFiles", Value(p.failed_files));
  o.push("notes", member_writing::string_array(p.notes));
  return Value(std::move(o));
}

}  // namespace quorvel::domain
