/*
 * Applies a patch named on the command line and turns the result into output text and an exit
 * status. apply_patch_outcome checks the target and the patch's size, reads and decodes the patch,
 * and hands the text to the patch engine. The engine's result goes to patch_summary or
 * application_json, and its errors go through failure_of. A run that cannot be carried out ends
 * with status 2 and a message, while failed hunks or files give status 1 along with the full
 * report.
 */
#include "face/cli/patch_application.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "base/errors/app_error.hpp"
#include "base/value/json_writer.hpp"
#include "detection/sources/read_source.hpp"
#include "engines/patch/application.hpp"
#include "face/cli/side_messages.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "formats/domain/record_reading.hpp"

namespace quorvel::cli {

namespace {

using errors::AppError;
using outcome::CommandOutcome;

// The limit is 256 times 1,048,576 bytes, so dividing by bytes_per_mb puts a whole 256 into the
// message.
constexpr std::uint64_t largest_patch = 268'435'456;
constexpr std::uint64_t bytes_per_mb = 1'048'576;
// The templates are constexpr because fmt checks a format string against its arguments at compile
// time.
constexpr auto not_a_file_or_folder = "{}: a patch is applied to a file or a folder, not to a pipe or a device";
constexpr auto patch_too_large = "{}: the patch is larger than {} MB, the largest read";
constexpr auto patch_unreadable = "{}: the patch could not be read: {}";
constexpr auto patch_not_text = "{}: the patch is not a text file";
constexpr auto not_applied = "{}: the patch could not be applied: {}";
constexpr auto read_only = "{}: the file is read-only; make it writable to apply the patch";
constexpr auto path_and_reason = "{}: {}";

constexpr std::string_view dry_run_line = "Dry run: nothing was written.\n";
constexpr std::string_view nothing_applies_line = "Nothing was written because no hunk applies.\n";
constexpr std::string_view not_everything_line =
    "Nothing was written because not everything applies; --reject applies the rest and writes the failed hunks to "
    ".rej files.\n";

// Gives "1 hunk", but "0 hunks" and "2 hunks". The plural just adds an "s", so it suits only nouns
// that form it that way.
std::string counted(std::uint64_t count, std::string_view noun) {
  return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

// A file whose hunks all failed is "unchanged" whatever its operation says. The check for an empty
// list is needed because all_of is true for one: without it a pure rename, which has no hunks,
// would be reported as unchanged. An operation not listed here reads as "modified".
std::string verb_of(const domain::PatchFilePreview& file) {
  const bool all_failed = !file.hunks.empty() && std::ranges::all_of(file.hunks, [](const domain::PatchHunkResult& h) {
    return h.status == "failed";
  });
  if (all_failed) return "unchanged";
  if (file.operation == "copy") return "copied";
  if (file.operation == "create") return "created";
  if (file.operation == "delete") return "deleted";
  if (file.operation == "rename") return "renamed";
  return "modified";
}

// Writes one line for the file, then one for each hunk. A file with a problem gets that problem in
// place of the counts, but its hunks are still listed below.
void append_file(std::string& out, const domain::PatchFilePreview& file) {
  using terminal::sanitize_terminal;
  const std::string name = file.old_path
                               ? fmt::format("{} \u2192 {}", sanitize_terminal(*file.old_path), sanitize_terminal(file.path))
                               : sanitize_terminal(file.path);
  if (file.problem) {
    fmt::format_to(std::back_inserter(out), "{}: FAILED: {}\n", name, sanitize_terminal(*file.problem));
  } else {
    const auto failed = static_cast<std::uint64_t>(
        std::ranges::count_if(file.hunks, [](const domain::PatchHunkResult& h) { return h.status == "failed"; }));
    // Every hunk whose status is not "failed" counts as applied: two hunks with one failure give
    // "1 hunk applied, 1 FAILED". The failures are counted in the same list, so the subtraction
    // cannot go below zero.
    const std::uint64_t applied = file.hunks.size() - failed;
    fmt::format_to(std::back_inserter(out), "{}: {}, {} applied{}\n", name, verb_of(file), counted(applied, "hunk"),
                   failed != 0 ? fmt::format(", {} FAILED", failed) : std::string());
  }
  for (const domain::PatchHunkResult& hunk : file.hunks)
    fmt::format_to(std::back_inserter(out), "  hunk {} {}: {}\n", hunk.index, sanitize_terminal(hunk.header),
                   hunk.description);
}

// The preview is taken by value so that original and patched can be emptied before the conversion
// to JSON without changing the caller's result.
std::string application_json(domain::PatchPreview preview, const patch::ApplicationResult& result, bool dry_run) {
  for (domain::PatchFilePreview& file : preview.files) {
    file.original.reset();
    file.patched.reset();
  }
  return value::to_pretty_json(domain::RecordWriter()
                                   .put("preview", domain::to_value(preview))
                                   .put("written", value::Value(result.written))
                                   .put("rejectFiles", domain::strings_value(result.reject_files))
                                   .put("dryRun", value::Value(dry_run))
                                   .done()) +
         "\n";
}

// The patch's last component as text; none for a path that ends in a folder, "." or "..".
std::string patch_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (name == "." || name == "..") return {};
  // A file name may hold bytes that are not UTF-8, hence the lossy conversion. A path ending in a
  // slash has an empty filename and gives an empty name.
  return encodings::lossy_utf8(name.native());
}

// Chooses which path the message blames: the target for errors in applying or saving, the error's
// own path for a source that could not be read, and the patch for all other kinds. Where the error
// carries a system error, its reason is used instead of the full description.
CommandOutcome failure_of(const AppError& error, const arguments::ApplyPatchOptions& options) {
  switch (error.kind()) {
    case AppError::Kind::Io:
      return CommandOutcome::failure(fmt::format(
          not_applied, options.target, error.io_error() ? errors::io_reason(*error.io_error()) : error.describe()));
    case AppError::Kind::SourceIo: {
      const std::string& path = error.path();
      const std::string reason =
          error.io_error() ? unreadable_reason(std::filesystem::path(path), *error.io_error()) : error.describe();
      return CommandOutcome::failure(fmt::format(path_and_reason, path, reason));
    }
    case AppError::Kind::SaveFailed:
      return CommandOutcome::failure(fmt::format(not_applied, options.target, plain_detail(error.text())));
    case AppError::Kind::ReadOnlyFile: return CommandOutcome::failure(fmt::format(read_only, options.target));
    default: return CommandOutcome::failure(fmt::format(path_and_reason, options.patch, error.describe()));
  }
}

}  // namespace

// The order is fixed: files with their hunks, notes, totals, what was not written, reject files.
// The counts in the totals come from the preview's own fields and are not added up again from the
// hunks.
std::string patch_summary(const domain::PatchPreview& preview, const std::vector<std::string>& reject_files,
                          bool written, bool dry_run, bool reject) {
  std::string out;
  for (const domain::PatchFilePreview& file : preview.files) append_file(out, file);
  for (const std::string& note : preview.notes)
    fmt::format_to(std::back_inserter(out), "note: {}\n", terminal::sanitize_terminal(note));
  // Optional parts are passed as empty strings, so one template serves all cases. The strip count
  // appears only for a folder target.
  fmt::format_to(std::back_inserter(out), "patch: {} of {} applied to {}{}{}{}\n", preview.applied_hunks,
                 counted(preview.total_hunks, "hunk"), counted(preview.files.size(), "file"),
                 preview.failed_hunks != 0 ? fmt::format("; {} failed", counted(preview.failed_hunks, "hunk")) : "",
                 preview.failed_files != 0
                     ? fmt::format("; {} could not be changed", counted(preview.failed_files, "file"))
                     : "",
                 preview.target_is_folder
                     ? fmt::format(" (strip {}{})", preview.strip, preview.strip_detected ? ", detected" : "")
                     : "");
  const bool something_failed = preview.failed_hunks != 0 || preview.failed_files != 0;
  // A dry run takes precedence over the other closing lines, even when hunks failed. Those lines
  // appear only if nothing was written, something failed and reject files were not asked for.
  if (dry_run) out += dry_run_line;
  else if (!written && something_failed && !reject)
    out += preview.applied_hunks == 0 ? nothing_applies_line : not_everything_line;
  for (const std::string& path : reject_files)
    fmt::format_to(std::back_inserter(out), "Failed hunks written to {}\n", terminal::sanitize_terminal(path));
  return out;
}

CommandOutcome apply_patch_outcome(const arguments::ApplyPatchOptions& options) {
  const std::filesystem::path target(options.target);
  const std::filesystem::path patch_path(options.patch);
  struct stat status {};
  // The mode is looked at only after stat succeeds. A target that cannot be examined passes this
  // check and is left to the engine.
  if (::stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
    return CommandOutcome::failure(fmt::format(not_a_file_or_folder, options.target));
  const std::string too_large = fmt::format(patch_too_large, options.patch, largest_patch / bytes_per_mb);
  // Checking the size first avoids loading a huge file just to refuse it.
  if (::stat(patch_path.c_str(), &status) == 0 && static_cast<std::uint64_t>(status.st_size) > largest_patch)
    return CommandOutcome::failure(too_large);

  auto bytes = sources::read_bytes(patch_path);
  if (!bytes) {
    const AppError& error = bytes.error();
    // A plain read error is worded with the patch's path and the short reason; other errors
    // describe themselves.
    if (error.kind() == AppError::Kind::Io && error.io_error())
      return CommandOutcome::failure(fmt::format(patch_unreadable, options.patch, errors::io_reason(*error.io_error())));
    return CommandOutcome::failure(error.describe());
  }
  // A patch that grew after its size was read, or came through a pipe, is held to the same limit.
  if (bytes->size() > largest_patch) return CommandOutcome::failure(too_large);
  // The bytes are moved into the decoder and must not be used after this. The result has two
  // layers, an error or an empty value, and both are reported as a patch that is not text.
  auto decoded = sources::decode_text_bytes_in_place(std::move(*bytes));
  if (!decoded || !*decoded) return CommandOutcome::failure(fmt::format(patch_not_text, options.patch));
  // This refers into decoded, which therefore has to stay alive until the engine has returned.
  const std::string& text = (*decoded)->first;

  auto applied = patch::apply_from_command_line(text, patch_name(patch_path), target, options.strip,
                                                options.dry_run, options.reject);
  if (!applied) return failure_of(applied.error(), options);
  const domain::PatchPreview& preview = applied->preview;
  CommandOutcome outcome = CommandOutcome::success(
      options.json ? application_json(preview, *applied, options.dry_run)
                   : patch_summary(preview, applied->reject_files, applied->written, options.dry_run, options.reject));
  // success sets the status to 0, so a partial failure has to be recorded afterwards. It applies
  // to the JSON form as well as the summary.
  outcome.exit_code = preview.failed_hunks != 0 || preview.failed_files != 0 ? 1 : 0;
  return outcome;
}

}  // namespace quorvel::cli
