/*
 * Writes a planned patch to disk. Reject files, which hold the hunks that did not apply, go first;
 * then a Writer takes the planned files one by one, and the first failure ends the run. Targets
 * written before a failure stay written, and the reject files are taken back only if no target was
 * touched. In a folder target, paths are checked to lead inside it before they are written or
 * removed. apply_from_command_line makes the plan and decides whether to write at all.
 */
#include "engines/patch/application.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "detection/sources/fingerprint.hpp"
#include "detection/sources/save_text.hpp"
#include "engines/patch/internal/disk.hpp"
#include "engines/patch/plan.hpp"
#include "engines/patch/writing.hpp"

namespace quorvel::patch {

namespace {

using errors::AppError;
using internal::as_text;
using internal::exists_without_following;
using internal::is_folder;

constexpr auto changed_since_read = "{} changed after the patch was read; apply it again";
constexpr auto reject_not_saved = "the hunks that do not apply could not be saved in {} ({}), so nothing was changed";
constexpr auto reject_header = "--- a/{}\n+++ b/{}\n";
constexpr std::string_view reject_suffix = ".rej";
constexpr unsigned last_numbered_reject = 999;

AppError failed_patch(std::string message) { return AppError::with_text(AppError::Kind::PatchFailed, std::move(message)); }

bool modes_change(const domain::PatchFilePreview& preview) {
  // A mode given on one side only counts as a change. Past this line both are set or both are
  // missing, so testing old_mode is enough before reading new_mode.
  if (preview.old_mode.has_value() != preview.new_mode.has_value()) return true;
  return preview.old_mode && *preview.old_mode != *preview.new_mode;
}

bool all_hunks_failed(const domain::PatchFilePreview& preview) {
  return std::ranges::all_of(preview.hunks, [](const domain::PatchHunkResult& h) { return h.status == "failed"; });
}

// Writes the planned files in plan order, once reject files are out of the way.
class Writer {
 public:
  explicit Writer(std::optional<TargetFolder> folder) : folder_(std::move(folder)) {}

  // Turns true with the first target written or removed and stays so when a later step fails;
  // write_plan decides by it whether the reject files stay.
  bool written() const { return written_; }

  std::expected<void, AppError> write(const PlannedFile& file) {
    const domain::PatchFilePreview& preview = file.preview;
    if (preview.problem) return {};
    // Binary contents are handled first: without text hunks, such a file would be taken below for
    // a modification with nothing to do.
    if (file.binary_contents && file.new_disk_path) return write_binary(file);
    // With no hunk applied and equal modes there is nothing to write. A change of mode alone goes
    // on to write_text, which sets the bits.
    if (preview.operation == "modify" && (preview.hunks.empty() || all_hunks_failed(preview)) && !modes_change(preview))
      return {};
    if (!file.new_disk_path) return remove_old(file);
    return write_text(file);
  }

 private:
  // A file changed in place, renamed or deleted must still hold what the plan read.
  static std::expected<void, AppError> check_unchanged(const std::filesystem::path& path,
                                                       const domain::PatchFilePreview& preview) {
    // Without a fingerprint there is nothing to compare with, and the check passes.
    if (!preview.fingerprint) return {};
    auto now = sources::fingerprint(path);
    if (!now) return std::unexpected(std::move(now.error()));
    if (*now != *preview.fingerprint) return std::unexpected(failed_patch(fmt::format(changed_since_read, preview.path)));
    return {};
  }

  // In a folder target the path must still lead inside it: a folder swapped for a link since the
  // plan was made is not followed. Missing folders are made once that holds.
  std::expected<void, AppError> prepare(const std::filesystem::path& path, const domain::PatchFilePreview& preview,
                                        bool make_folders) const {
    // Must come before create_directories, which could otherwise make folders on the far side of a
    // link.
    if (folder_ && !stays_inside(*folder_, path))
      return std::unexpected(failed_patch(fmt::format(internal::through_link_sentence, preview.path)));
    if (!make_folders || !path.has_parent_path()) return {};
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return std::unexpected(AppError::io(errors::IoError::from_errno(error.value())));
    return {};
  }

  // Turns EEXIST, the answer when a replacement was refused, into the patch's own sentence.
  // Success and other errors pass through unchanged.
  static std::expected<void, AppError> created(std::expected<void, AppError> written,
                                               const domain::PatchFilePreview& preview) {
    if (!written && written.error().kind() == AppError::Kind::Io && written.error().io_error() &&
        written.error().io_error()->os_number == EEXIST)
      return std::unexpected(failed_patch(fmt::format(internal::already_exists_sentence, preview.path)));
    return written;
  }

  std::expected<void, AppError> remove(const std::filesystem::path& path, const domain::PatchFilePreview& preview) {
    if (auto ready = prepare(path, preview, false); !ready) return ready;
    // unlink removes the name itself: for a link, the link goes and not the file it leads to.
    if (::unlink(path.c_str()) != 0) return std::unexpected(AppError::io(errors::IoError::from_errno(errno)));
    written_ = true;
    return {};
  }

  std::expected<void, AppError> remove_old(const PlannedFile& file) {
    if (!file.removes_old || !file.old_disk_path) return {};
    if (auto same = check_unchanged(*file.old_disk_path, file.preview); !same) return same;
    return remove(*file.old_disk_path, file.preview);
  }

  // After a rename the old name goes, unless it is the new one.
  std::expected<void, AppError> remove_renamed(const PlannedFile& file) {
    // Without comparing the paths, a file patched in place would be deleted right after it was
    // written. The callers have checked the old file before writing, so it is not checked again
    // here.
    if (!file.removes_old || !file.old_disk_path || *file.old_disk_path == *file.new_disk_path) return {};
    return remove(*file.old_disk_path, file.preview);
  }

  std::expected<void, AppError> write_binary(const PlannedFile& file) {
    const domain::PatchFilePreview& preview = file.preview;
    const std::filesystem::path& path = *file.new_disk_path;
    const bool in_place = file.old_disk_path && *file.old_disk_path == path;
    // The old file is checked even if it is only copied from and stays in place.
    if (file.old_disk_path) {
      if (auto same = check_unchanged(*file.old_disk_path, preview); !same) return same;
    }
    if (auto ready = prepare(path, preview, true); !ready) return ready;
    // The bits come from the old file before anything is written: afterwards it is the new one.
    const mode_t bits = mode_bits(file.old_disk_path, preview.new_mode);
    // In place, the real path is written, so that a link at path is not itself the name replaced.
    // Elsewhere the name must be free, and an existing file gives EEXIST, which created rewords.
    auto written = created(write_atomically(in_place ? real_or_same(path) : path, *file.binary_contents, bits,
                                            in_place ? Replacing::allowed : Replacing::refused),
                           preview);
    if (!written) return written;
    written_ = true;
    // The old name goes only once the new file is written, so a failed write leaves the old file
    // where it was.
    return remove_renamed(file);
  }

  std::expected<void, AppError> write_text(const PlannedFile& file) {
    const domain::PatchFilePreview& preview = file.preview;
    const std::filesystem::path& path = *file.new_disk_path;
    const std::optional<std::string_view> encoding =
        preview.encoding ? std::optional<std::string_view>(*preview.encoding) : std::nullopt;
    const bool same_file = file.old_disk_path && *file.old_disk_path == path;
    const mode_t bits = mode_bits(file.old_disk_path, preview.new_mode);
    // A file changed in place is saved against the fingerprint that the plan read. The result of
    // chmod is ignored, since the text is on disk by then.
    if (preview.fingerprint && same_file) {
      if (auto ready = prepare(path, preview, false); !ready) return ready;
      auto saved = sources::save_text_without_read_back(path, file.patched_text, encoding, sources::SaveFormat{},
                                                        *preview.fingerprint, false, false);
      if (!saved) return saved;
      written_ = true;
      (void)::chmod(path.c_str(), bits);
      return {};
    }
    // Encoding comes before any change to the disk, so a text that cannot be encoded fails with no
    // folder made and no file written.
    auto encoded = sources::encode_for_saving(file.patched_text, encoding, sources::SaveFormat{});
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    // A rename deletes the old file later, so it must still be what the plan read. The source of a
    // copy stays and is not checked.
    if (file.removes_old && file.old_disk_path && !same_file) {
      if (auto same = check_unchanged(*file.old_disk_path, preview); !same) return same;
    }
    if (auto ready = prepare(path, preview, true); !ready) return ready;
    // same_file holds here only for a file without a fingerprint, as the others returned above. In
    // all other cases the name must be free.
    auto written = created(
        write_atomically(path, encoded->first, bits, same_file ? Replacing::allowed : Replacing::refused), preview);
    if (!written) return written;
    written_ = true;
    return remove_renamed(file);
  }

  // A path that cannot be resolved is used as it stands.
  static std::filesystem::path real_or_same(const std::filesystem::path& path) {
    return real_path_on_disk(path).value_or(path);
  }

  std::optional<TargetFolder> folder_;
  bool written_ = false;
};

// Called while another error is on its way to the caller, so a failing unlink is not reported.
void remove_quietly(const std::vector<std::filesystem::path>& paths) {
  for (const auto& path : paths) ::unlink(path.c_str());
}

// A free name stays free: what appears under it meanwhile is not replaced, and the next free name
// is taken. Only the ".rej" name itself, when every numbered one exists, is replaced.
std::expected<void, AppError> write_reject(std::filesystem::path& name, std::string_view contents,
                                           const std::filesystem::path& disk) {
  constexpr int attempts = 3;
  for (int attempt = 1;; ++attempt) {
    // Looked at again on each attempt. If a.rej was free but appears before the write, the refused
    // replacement gives EEXIST and the next attempt takes a.rej.1. The third attempt returns its
    // result whatever it is.
    const bool free = !exists_without_following(name);
    auto saved = write_atomically(name, contents, default_file_bits, free ? Replacing::refused : Replacing::allowed);
    const bool taken = !saved && saved.error().io_error() && saved.error().io_error()->os_number == EEXIST;
    if (!taken || attempt == attempts) return saved;
    // name is the caller's variable, so the caller lists or reports the name last tried.
    name = reject_file_name(disk);
  }
}

// The reject files, before any target file; on a failure the ones written are taken away again.
std::expected<std::vector<std::filesystem::path>, AppError> write_rejects(const std::vector<PlannedFile>& files,
                                                                          const std::optional<TargetFolder>& folder) {
  std::vector<std::filesystem::path> written;
  for (const PlannedFile& file : files) {
    if (file.rejected_hunks.empty()) continue;
    // A deleted file has no new path, so its reject file goes beside the old one.
    const auto& disk = file.new_disk_path ? file.new_disk_path : file.old_disk_path;
    if (!disk || !disk->has_relative_path()) continue;
    // No folder is made just to hold a reject file.
    if (disk->has_parent_path() && !is_folder(disk->parent_path())) continue;
    std::filesystem::path name = reject_file_name(*disk);
    if (folder && !stays_inside(*folder, name)) continue;
    std::string contents = fmt::format(reject_header, file.preview.path, file.preview.path);
    for (const std::string& hunk : file.rejected_hunks) contents += hunk;
    auto saved = write_reject(name, contents, *disk);
    if (!saved) {
      // No target is written yet at this point, so with these files gone the message that nothing
      // was changed can hold.
      remove_quietly(written);
      const AppError& error = saved.error();
      const std::string reason = error.kind() == AppError::Kind::Io && error.io_error()
                                     ? errors::io_reason(*error.io_error())
                                     : error.describe();
      return std::unexpected(AppError::with_text(AppError::Kind::SaveFailed,
                                                 fmt::format(reject_not_saved, as_text(name), reason)));
    }
    written.push_back(name);
  }
  return written;
}

}  // namespace

std::filesystem::path reject_file_name(const std::filesystem::path& path) {
  // For a.txt the names tried are a.txt.rej, then a.txt.rej.1 up to a.txt.rej.999. If all exist,
  // the plain name comes back although it is taken, and write_reject replaces it.
  const std::filesystem::path plain(path.native() + std::string(reject_suffix));
  if (!exists_without_following(plain)) return plain;
  for (unsigned n = 1; n <= last_numbered_reject; ++n) {
    std::filesystem::path numbered(fmt::format("{}{}.{}", path.native(), reject_suffix, n));
    if (!exists_without_following(numbered)) return numbered;
  }
  return plain;
}

std::expected<Written, AppError> write_plan(const Plan& plan, const std::filesystem::path& target, bool reject) {
  std::optional<TargetFolder> folder;
  // Stays unset when the target is a single file, which turns off the folder checks in
  // write_rejects and Writer.
  if (plan.preview.target_is_folder) folder = target_folder(target);
  std::vector<std::filesystem::path> rejects;
  if (reject) {
    auto written = write_rejects(plan.files, folder);
    if (!written) return std::unexpected(std::move(written.error()));
    rejects = std::move(*written);
  }
  Writer writer(std::move(folder));
  for (const PlannedFile& file : plan.files) {
    if (auto done = writer.write(file); !done) {
      // Once a target is patched, its reject file may be the only record on disk of the hunks that
      // failed, so the reject files stay.
      if (!writer.written()) remove_quietly(rejects);
      return std::unexpected(std::move(done.error()));
    }
  }
  Written result;
  for (const auto& path : rejects) result.reject_files.push_back(as_text(path));
  result.written = writer.written();
  return result;
}

std::expected<ApplicationResult, AppError> apply_from_command_line(std::string_view patch_text, std::string patch_name,
                                                                  const std::filesystem::path& target,
                                                                  std::optional<std::uint64_t> strip, bool dry_run,
                                                                  bool reject) {
  PlanOptions options;
  options.keep_texts = false;
  auto planned = plan(patch_text, std::move(patch_name), target, strip, options);
  if (!planned) return std::unexpected(std::move(planned.error()));
  ApplicationResult result;
  // One failed hunk or file holds back all writing unless reject is set. The call still succeeds
  // then, so the caller has to read the failure from the preview's counts.
  const bool all_applied = planned->preview.failed_hunks == 0 && planned->preview.failed_files == 0;
  if (!dry_run && (all_applied || reject)) {
    auto written = write_plan(*planned, target, reject);
    if (!written) return std::unexpected(std::move(written.error()));
    result.reject_files = std::move(written->reject_files);
    result.written = written->written;
  }
  // Moved out last, because write_plan still reads the plan's preview.
  result.preview = std::move(planned->preview);
  return result;
}

}  // namespace quorvel::patch
