/*
 * Makes the single changes of a folder synchronization and undoes or cleans up parts of them.
 * ensure_entry_unchanged only reads and tells whether the destination still fits the plan;
 * apply_entry checks the essentials again, makes the change and writes created folders and
 * fingerprints back into the entry. Nothing is overwritten in place: a new copy is finished at the
 * staging path, the old entry is renamed into the operation folder, and then the copy is renamed
 * to its final name. The ExactNames object is shared between calls, so it has to be told when an
 * entry leaves its path. The remaining functions remove trees and created folders and put errors
 * into words.
 */
#include "engines/folder/sync/apply.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "base/platform/sync_calls.hpp"
#include "engines/folder/sync/copying.hpp"
#include "engines/folder/sync/exclusions.hpp"
#include "engines/folder/sync/fingerprint.hpp"
#include "engines/folder/sync/internal/sync_fs.hpp"
#include "engines/folder/sync/paths.hpp"

namespace quorvel::comparison::folder {

namespace calls = platform::sync_calls;

namespace {

constexpr std::string_view MOVED_OR_DELETED = "it was moved or deleted";
constexpr std::string_view PERMISSION_DENIED = "permission was denied";
constexpr std::string_view FOLDER_IS_FILE = "a folder in its path is a file";
constexpr std::string_view COULD_NOT = "Could not {}: {}";

errors::AppError changed_entry(std::string_view relative) {
  return invalid_copy(fmt::format(fmt::runtime(CHANGED_AFTER_COMPARISON), relative));
}

errors::AppError apply_io(errors::IoError error) { return errors::AppError::io(std::move(error)); }

// Callers that leave out the second argument report a partly applied change, which is the cautious
// answer. False is passed where nothing was touched yet, or where the staged copy and the new
// folders were taken away again.
std::unexpected<ApplyFailure> apply_failed(errors::AppError error, bool partly = true) {
  return std::unexpected(ApplyFailure{std::move(error), partly});
}

// A status that cannot be read counts as absent, whatever the reason for the failure.
bool entry_present(const std::filesystem::path& path) { return static_cast<bool>(sync_fs::own_status(path)); }

// Removes a tree without recursion and without following links; the first failure ends it.
std::expected<void, errors::IoError> remove_tree(const std::filesystem::path& top) {
  // A folder is met twice: first unlisted, when its files go and its subfolders are stacked, then
  // listed, when only the folder itself is left to remove.
  struct Visit {
    std::filesystem::path path;
    bool listed;
  };
  std::vector<Visit> visits{{top, false}};
  while (!visits.empty()) {
    if (visits.back().listed) {
      if (auto removed = sync_fs::remove_folder(visits.back().path); !removed) return removed;
      visits.pop_back();
      continue;
    }
    visits.back().listed = true;
    // The path is copied, not referenced, because push_back below may reallocate visits and leave
    // a reference dangling.
    const std::filesystem::path at = visits.back().path;
    auto names = sync_fs::sorted_names(at);
    if (!names) return std::unexpected(std::move(names.error()));
    for (const std::string& name : *names) {
      const std::filesystem::path child = at / name;
      auto status = sync_fs::own_status(child);
      if (!status) return std::unexpected(std::move(status.error()));
      // Only real folders are stacked; a link to a folder is removed here as a link, so its target
      // stays untouched.
      if (S_ISDIR(status->st_mode)) {
        visits.push_back({child, false});
      } else if (auto removed = sync_fs::remove_file(child); !removed) {
        return removed;
      }
    }
  }
  return {};
}

// Gives every folder of the tree owner read, write and search; failures are ignored.
void open_tree_for_owner(const std::filesystem::path& top) {
  std::vector<std::filesystem::path> folders{top};
  while (!folders.empty()) {
    const std::filesystem::path at = std::move(folders.back());
    folders.pop_back();
    auto status = sync_fs::own_status(at);
    // Children are stacked below without a look at their type, so files and links end here with
    // their modes unchanged.
    if (!status || !S_ISDIR(status->st_mode)) continue;
    (void)sync_fs::change_mode(at, (status->st_mode & 07777) | S_IRWXU);
    // The listing has to follow the mode change, since a folder without owner read could not be
    // listed before it.
    auto names = sync_fs::sorted_names(at);
    if (!names) continue;
    for (const std::string& name : *names) folders.push_back(at / name);
  }
}

}  // namespace

// Once one part is absent, everything below it is recorded without asking the disk. For
// "a/b/c/f.txt" with only "a" present the result is "a/b", "a/b/c"; the last part is the entry
// itself and is never listed.
std::vector<std::string> missing_ancestors(const std::filesystem::path& root, std::string_view relative) {
  const std::vector<std::string_view> parts = path_parts(relative);
  std::vector<std::string> missing;
  std::string at;
  bool absent = false;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!at.empty()) at += '/';
    at += parts[i];
    if (!absent && entry_present(root / at)) continue;
    absent = true;
    missing.push_back(encodings::lossy_utf8(at));
  }
  return missing;
}

std::expected<void, errors::AppError> move_into_backup(const std::filesystem::path& entry,
                                                       const std::filesystem::path& backup) {
  if (backup.has_parent_path()) {
    if (auto made = sync_fs::create_folders(backup.parent_path()); !made)
      return std::unexpected(apply_io(std::move(made.error())));
  }
  // This has to come before the rename, after which the path no longer leads to the entry.
  remember_before_moving(entry);
  if (auto renamed = sync_fs::rename_entry(entry, backup); !renamed)
    return std::unexpected(apply_io(std::move(renamed.error())));
  return {};
}

std::expected<void, errors::AppError> remove_entry(const std::filesystem::path& path) {
  auto status = sync_fs::own_status(path);
  if (!status) return std::unexpected(apply_io(std::move(status.error())));
  if (!S_ISDIR(status->st_mode)) {
    if (auto removed = sync_fs::remove_file(path); !removed) return std::unexpected(apply_io(std::move(removed.error())));
    return {};
  }
  auto removed = remove_tree(path);
  if (removed) return {};
  // Only a denied permission is worth a second try; other failures go straight back to the caller.
  if (removed.error().io_class != errors::IoClass::PermissionDenied)
    return std::unexpected(apply_io(std::move(removed.error())));
  // The first pass may already have removed part of the tree, so the second pass lists afresh and
  // works on what remains. If it fails too, its error is the one returned.
  open_tree_for_owner(path);
  if (auto again = remove_tree(path); !again) return std::unexpected(apply_io(std::move(again.error())));
  return {};
}

void remove_created_directories(const std::filesystem::path& root, const std::vector<std::string>& folders) {
  // The list comes shallowest first from missing_ancestors, so it is walked backwards: for "x",
  // "x/y" the folder "x/y" has to go before "x" can be empty.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (!validated_relative(*it)) continue;
    const std::filesystem::path folder = root / *it;
    auto status = sync_fs::own_status(folder);
    // Something else that has since taken the folder's name, such as a file or a link, is left
    // where it is.
    if (!status || !S_ISDIR(status->st_mode)) continue;
    (void)sync_fs::remove_folder(folder);  // only an empty folder goes
  }
}

void sync_parent(const std::filesystem::path& path) {
  if (path.has_parent_path()) sync_fs::flush_folder(path.parent_path());
}

// Three classes get a fixed phrase that reads well after "Could not ...: "; the others keep the
// error's own text.
std::string io_failure_detail(const errors::IoError& error) {
  switch (error.io_class) {
    case errors::IoClass::NotFound: return std::string(MOVED_OR_DELETED);
    case errors::IoClass::PermissionDenied: return std::string(PERMISSION_DENIED);
    case errors::IoClass::NotADirectory: return std::string(FOLDER_IS_FILE);
    default: return error.text;
  }
}

std::string failure_detail(const errors::AppError& error) {
  using Kind = errors::AppError::Kind;
  switch (error.kind()) {
    case Kind::Io: return error.io_error() ? io_failure_detail(*error.io_error()) : error.message();
    case Kind::SaveFailed:
    case Kind::NativeTaskFailed:
    case Kind::FolderOperationFailed: return error.text();
    default: return error.message();
  }
}

// With action "copy a.txt" and a denied permission the message becomes "Could not copy a.txt:
// permission was denied". An error of kind Io that carries no I/O details is also passed through
// as it is.
errors::AppError entry_failure(std::string_view action, errors::AppError error) {
  if (error.kind() != errors::AppError::Kind::Io || !error.io_error()) return error;
  return invalid_copy(fmt::format(fmt::runtime(COULD_NOT), action, io_failure_detail(*error.io_error())));
}

// A lookup that fails returns its own error, while a lookup that succeeds with the wrong answer
// leaves holds false and ends as "changed after comparison". The path is validated and its
// ancestors checked for links before any action looks at the destination.
std::expected<void, errors::AppError> ensure_entry_unchanged(const std::filesystem::path& destination_root,
                                                             const domain::FolderSyncEntryResult& entry,
                                                             ExactNames& names) {
  auto relative = validated_relative(entry.relative_path);
  if (!relative) return std::unexpected(std::move(relative.error()));
  if (auto safe = ensure_no_linked_ancestors(destination_root, *relative); !safe) return safe;
  const std::filesystem::path destination = destination_root / *relative;
  // An entry that must be there under exactly its spelling, checked as the relative path is.
  const auto exact = [&](std::string_view path) -> std::expected<bool, errors::AppError> {
    auto checked = validated_relative(path);
    if (!checked) return std::unexpected(std::move(checked.error()));
    if (auto safe = ensure_no_linked_ancestors(destination_root, *checked); !safe)
      return std::unexpected(std::move(safe.error()));
    auto found = names.exists(destination_root, *checked);
    if (!found) return std::unexpected(apply_io(std::move(found.error())));
    return *found;
  };
  bool holds = false;
  if (entry.action == "attributes") {
    holds = is_real_folder(destination);
  } else if (entry.action == "delete") {
    auto found = names.exists(destination_root, *relative);
    if (!found) return std::unexpected(apply_io(std::move(found.error())));
    holds = *found;
  } else if (entry.action == "create") {
    // Nothing may stand at the path, so the list of permitted occupants is empty.
    auto occupied = occupied_by_other(destination_root, *relative, {});
    if (!occupied) return std::unexpected(apply_io(std::move(occupied.error())));
    holds = !*occupied;
  } else if (entry.action == "update" || entry.action == "move") {
    // Both actions vacate one path and fill another. An update vacates the replaced path, or the
    // entry's own path when none is named; a move vacates its source path, which here lies in the
    // destination.
    const std::string other = entry.action == "update" ? entry.replaced_relative_path.value_or(entry.relative_path)
                                                       : entry.source_relative_path.value_or(std::string());
    auto there = exact(other);
    if (!there) return std::unexpected(std::move(there.error()));
    holds = *there;
    if (holds) {
      // The entry about to be vacated is no obstacle, so it is the one permitted occupant of the
      // new path.
      const std::string allowed[] = {other};
      auto occupied = occupied_by_other(destination_root, *relative, allowed);
      if (!occupied) return std::unexpected(apply_io(std::move(occupied.error())));
      holds = !*occupied;
    }
  } else {
    return std::unexpected(invalid_copy(INVALID_ACTION));
  }
  if (!holds) return std::unexpected(changed_entry(entry.relative_path));
  return {};
}

std::expected<void, ApplyFailure> apply_entry(const std::filesystem::path& source_root,
                                              const std::filesystem::path& destination_root,
                                              const std::filesystem::path& operation_folder,
                                              domain::FolderSyncEntryResult& entry, const CopySettings& settings,
                                              ExactNames& names, std::uint64_t& copied_entries) {
  auto relative = validated_relative(entry.relative_path);
  if (!relative) return apply_failed(std::move(relative.error()));
  const std::filesystem::path destination = destination_root / *relative;
  // Runs after the final rename, so that it reads the entry under its lasting name. A failure here
  // is reported as partly applied, because the change is already in place.
  const auto fingerprint = [&]() -> std::expected<void, ApplyFailure> {
    auto taken = fingerprint_tree(destination, false);
    if (!taken) return apply_failed(std::move(taken.error()));
    entry.destination_fingerprint = std::move(*taken);
    return {};
  };

  if (entry.action == "attributes") {
    auto status = sync_fs::own_status(destination);
    if (!status || !S_ISDIR(status->st_mode)) return apply_failed(changed_entry(entry.relative_path), false);
    auto source = validated_relative(entry.source_relative_path.value_or(entry.relative_path));
    if (!source) return apply_failed(std::move(source.error()));
    // The saved folder is complete before it takes its name, so a rollback never reads half of it.
    const std::filesystem::path saved = operation_folder / std::string(SAVED_ATTRIBUTES) / *relative;
    // For the folder "d/e" the attributes are gathered in a prefixed sibling of "e" below the
    // saved "d", so the rename that completes it stays within one folder.
    const std::filesystem::path unfinished =
        saved.parent_path() / (std::string(STAGING_PREFIX) + saved.filename().string());
    if (auto made = sync_fs::create_folders(saved.parent_path()); !made) return apply_failed(apply_io(std::move(made.error())));
    if (auto made = sync_fs::make_folder(unfinished, 0700); !made) return apply_failed(apply_io(std::move(made.error())));
    // Permissions are saved whatever the settings say, so the saved folder holds the full former
    // state; only the copy onto the destination below obeys keep_permissions.
    if (auto kept = copy_folder_attributes(destination, unfinished, true); !kept) return apply_failed(std::move(kept.error()));
    if (auto named = sync_fs::rename_entry(unfinished, saved); !named) return apply_failed(apply_io(std::move(named.error())));
    if (auto copied = copy_folder_attributes(source_root / *source, destination, settings.keep_permissions); !copied)
      return apply_failed(entry_failure("update " + entry.relative_path, std::move(copied.error())));
    return {};
  }

  if (entry.action == "delete") {
    auto found = names.exists(destination_root, *relative);
    if (!found) return apply_failed(apply_io(std::move(found.error())));
    if (!*found) return apply_failed(changed_entry(entry.relative_path), false);
    // Deleting is a rename into the operation folder under the same relative path, so "d/a.txt"
    // can be brought back whole from there.
    if (auto moved = move_into_backup(destination, operation_folder / *relative); !moved)
      return apply_failed(std::move(moved.error()));
    names.forget(destination);
    return {};
  }

  if (entry.action == "create" || entry.action == "update") {
    const bool update = entry.action == "update";
    // The replaced entry may have another spelling than the new one. With "A.txt" replaced by
    // "a.txt", target is "A.txt", which goes to the backup, and destination is "a.txt", where the
    // copy arrives.
    auto replaced = validated_relative(entry.replaced_relative_path.value_or(entry.relative_path));
    if (!replaced) return apply_failed(std::move(replaced.error()));
    const std::filesystem::path target = destination_root / *replaced;
    if (update) {
      auto found = names.exists(destination_root, *replaced);
      if (!found) return apply_failed(apply_io(std::move(found.error())));
      if (!*found) return apply_failed(changed_entry(entry.relative_path), false);
    } else if (entry_present(destination)) {
      return apply_failed(changed_entry(entry.relative_path), false);
    }
    // Recorded before the copy, because the copy creates the missing parents of its target and
    // they would afterwards pass for folders that were already there.
    entry.created_directories = missing_ancestors(destination_root, *relative);
    auto source = validated_relative(entry.source_relative_path.value_or(entry.relative_path));
    if (!source) return apply_failed(std::move(source.error()));
    // Without a staging path the copy would land on the entry it replaces before that entry is
    // safe in the backup; the plan always names one, so a journal without it is not ours.
    if (!entry.staging_relative_path) return apply_failed(invalid_copy(JOURNAL_INVALID), false);
    auto staging_text = validated_staging(*entry.staging_relative_path);
    if (!staging_text) return apply_failed(std::move(staging_text.error()));
    const std::filesystem::path staging = destination_root / *staging_text;
    // The copy is complete before the old entry is touched, so a failed copy leaves the old entry
    // under its own name.
    auto copied = copy_entry_recursive(source_root / *source, staging, settings);
    if (!copied) return apply_failed(entry_failure("copy " + *source, std::move(copied.error())));
    copied_entries += *copied;
    // Copying can take long, so both branches look at the destination once more before the rename.
    if (update) {
      const std::filesystem::path backup = operation_folder / *replaced;
      if (auto moved = move_into_backup(target, backup); !moved) return apply_failed(std::move(moved.error()));
      names.forget(target);
      // The old entry is in the backup by now, so whatever stands here is a newcomer. The old
      // entry is put back, but the staged copy stays, hence the failure counts as partly applied.
      if (entry_present(destination)) {
        if (auto restored = restore_backup(backup, target); !restored) return apply_failed(std::move(restored.error()));
        return apply_failed(changed_entry(entry.relative_path));
      }
    } else if (entry_present(destination)) {
      // The old state is rebuilt first: the staged copy goes, then the folders made for it, which
      // must be empty to be removed. Only then is it true that nothing was applied.
      if (auto removed = remove_entry(staging); !removed) return apply_failed(std::move(removed.error()));
      remove_created_directories(destination_root, entry.created_directories);
      return apply_failed(changed_entry(entry.relative_path), false);
    }
    if (staging != destination) {
      if (auto renamed = sync_fs::rename_entry(staging, destination); !renamed) {
        // Another entry took the name between the last check and the rename; it is reported as a
        // change, not as an I/O failure.
        if (renamed.error().os_number == EEXIST) return apply_failed(changed_entry(entry.relative_path));
        return apply_failed(apply_io(std::move(renamed.error())));
      }
      sync_parent(destination);
    }
    return fingerprint();
  }

  if (entry.action == "move") {
    // Unlike in a create or update, this source path is joined to the destination root: a move
    // renames within the destination and copies nothing.
    auto from = validated_relative(entry.source_relative_path.value_or(std::string()));
    if (!from) return apply_failed(std::move(from.error()));
    auto there = names.exists(destination_root, *from);
    if (!there) return apply_failed(apply_io(std::move(there.error())));
    auto taken = names.exists(destination_root, *relative);
    if (!taken) return apply_failed(apply_io(std::move(taken.error())));
    if (!*there || *taken) return apply_failed(changed_entry(entry.relative_path), false);
    // Has to precede create_folders, which would make every ancestor look present.
    entry.created_directories = missing_ancestors(destination_root, *relative);
    if (destination.has_parent_path()) {
      if (auto made = sync_fs::create_folders(destination.parent_path()); !made)
        return apply_failed(apply_io(std::move(made.error())));
    }
    const std::filesystem::path moving = destination_root / *from;
    remember_before_moving(moving);
    if (auto renamed = sync_fs::rename_entry(moving, destination); !renamed) {
      if (renamed.error().os_number == EEXIST) return apply_failed(changed_entry(entry.relative_path));
      return apply_failed(apply_io(std::move(renamed.error())));
    }
    sync_parent(destination);
    // The old path is vacated only once the rename has succeeded, so the shared names are updated
    // here and not earlier.
    names.forget(moving);
    return fingerprint();
  }

  return apply_failed(invalid_copy(INVALID_ACTION));
}

}  // namespace quorvel::comparison::folder
