/*
 * Turns the outcome of a patch preview into a JSON tree and then into text. The preview overload
 * hands its files to array_of, which calls the file overload for each, and that one passes its
 * hunks on in the same way. Each overload chains puts on a RecordWriter, so the order of the calls
 * is the order of the keys in the output.
 */
#include "formats/domain/patch_preview.hpp"

#include "formats/domain/record_arrays.hpp"
#include "formats/domain/record_reading.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::domain {

using value::Value;

Value to_value(const PatchHunkResult& h) {
  // A hunk with no line gets no "line" key at all, rather than a null, while offset and fuzz are
  // written even when 0.
  return RecordWriter()
      .put("index", Value(h.index))
      .put("header", Value(h.header))
      .put("status", Value(h.status))
      .put_if_set("line", h.line)
      .put("offset", Value(h.offset))
      .put("fuzz", Value(h.fuzz))
      .put("lineEndingsAdapted", Value(h.line_endings_adapted))
      .put("description", Value(h.description))
      .done();
}

Value to_value(const PatchFilePreview& f) {
  RecordWriter w;
  w.put("path", Value(f.path))
      .put_if_set("oldPath", f.old_path)
      .put("operation", Value(f.operation))
      .put("status", Value(f.status))
      .put_if_set("problem", f.problem)
      .put("hunks", array_of(f.hunks))
      .put_if_set("oldMode", f.old_mode)
      .put_if_set("newMode", f.new_mode)
      .put_if_set("original", f.original)
      .put_if_set("patched", f.patched)
      .put("contentsOmitted", Value(f.contents_omitted));
  // This flag is a plain bool, which put_if_set cannot leave out, so the test is made here. The
  // key appears only when true, and its absence means false.
  if (f.binary) w.put("binary", Value(true));
  w.put_if_set("fingerprint", f.fingerprint).put_if_set("encoding", f.encoding);
  return w.done();
}

Value to_value(const PatchPreview& p) {
  return RecordWriter()
      .put("patchName", Value(p.patch_name))
      .put("targetPath", Value(p.target_path))
      .put("targetIsFolder", Value(p.target_is_folder))
      .put("strip", Value(p.strip))
      .put("stripDetected", Value(p.strip_detected))
      .put("files", array_of(p.files))
      .put("totalHunks", Value(p.total_hunks))
      .put("appliedHunks", Value(p.applied_hunks))
      .put("failedHunks", Value(p.failed_hunks))
      .put("failedFiles", Value(p.failed_files))
      .put("notes", strings_value(p.notes))
      .done();
}

std::string patch_preview_json(const PatchPreview& preview) { return value::to_pretty_json(to_value(preview)); }

}  // namespace quorvel::domain
