/*
 * Decides which entries a synchronization leaves out and breaks up folders that hold such entries.
 * SyncExclusions answers for one path from the program's own folder names, the hidden-file
 * setting, the glob patterns and the gitignore rules, which it loads per root and keeps. expand
 * walks a folder with those answers and hands each path that can be handled whole to a callback,
 * through which expanded_creation collects copies and expanded_deletion collects paths to delete.
 * A folder that had to be broken up is not handed over itself, so a deletion plan never removes
 * the parent of something left out.
 */
#include "engines/folder/sync/exclusions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "engines/folder/scan_both.hpp"
#include "engines/folder/sync/paths.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::folder {

namespace {

constexpr const char* SPECIAL_FILE = "{} is a named pipe, socket, or device; special files are never copied";
constexpr std::string_view GIT_FOLDER = ".git";

std::string child_of(std::string_view folder, std::string_view name) {
  return folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
}

// The link's own status is read, so a link to a folder is no folder here and the walks never
// descend through it. An entry whose status can't be read is no folder either.
bool own_folder(const std::filesystem::path& path, const Disk& disk) {
  auto status = disk.own_status(path);
  return status && S_ISDIR(status->st_mode);
}

std::expected<std::vector<std::string>, errors::AppError> sorted_names(const std::filesystem::path& folder,
                                                                       const Disk& disk) {
  auto names = folder_names(folder, disk);
  // The system returns names in no fixed order; sorting makes the plan the same on each run.
  if (names) std::sort(names->begin(), names->end());
  return names;
}

// One level of a folder to create or delete: each child left out, planned whole, or (when it
// holds something left out) broken up in its turn. Children come in byte order of their names.
template <typename Plan>
std::expected<void, errors::AppError> expand(const std::filesystem::path& root, std::string_view folder,
                                             SyncExclusions& exclusions, Plan&& plan) {
  const Disk& disk = exclusions.disk();
  // Depth first, so that the appended paths keep the order a recursive walk gives.
  struct Level {
    std::string folder;
    std::vector<std::string> names;
    std::size_t next = 0;
  };
  std::vector<Level> stack;
  auto first = sorted_names(root / std::string(folder), disk);
  if (!first) return std::unexpected(std::move(first.error()));
  stack.push_back({std::string(folder), std::move(*first), 0});
  while (!stack.empty()) {
    // This reference points into the vector, and the push_back below may move its elements, so
    // level must not be used after that. The index is advanced before the push, so the walk
    // resumes at the next sibling.
    Level& level = stack.back();
    if (level.next == level.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string child = child_of(level.folder, level.names[level.next++]);
    const bool is_folder = own_folder(root / child, disk);
    // The patterns see readable text, while child keeps the raw bytes for the disk calls and the
    // plan; a name that isn't valid UTF-8 would otherwise not be found again.
    if (exclusions.excludes(root, encodings::lossy_utf8(child), is_folder)) continue;
    if (is_folder) {
      auto holds = exclusions.holds_excluded(root, child);
      if (!holds) return std::unexpected(std::move(holds.error()));
      // A folder with nothing left out below it, an empty one included, is planned as one entry.
      // One whose whole content is left out adds nothing to the plan.
      if (*holds) {
        auto names = sorted_names(root / child, disk);
        if (!names) return std::unexpected(std::move(names.error()));
        stack.push_back({child, std::move(*names), 0});
        continue;
      }
    }
    plan(child);
  }
  return {};
}

}  // namespace

SyncExclusions::SyncExclusions(GlobSet exclude, GlobSet include, std::shared_ptr<const FolderCompareOptions> options,
                               const Disk& disk)
    : exclude_(std::move(exclude)), include_(std::move(include)), options_(std::move(options)), disk_(&disk) {}

// The options must not be null. They are read for both pattern sets before the last line moves
// them into the object, and both sets share one rule for letter case.
std::expected<SyncExclusions, errors::AppError> SyncExclusions::from(std::shared_ptr<const FolderCompareOptions> options,
                                                                     const Disk& disk) {
  const bool insensitive = !options->case_sensitive;
  auto exclude = build_globs(options->ignore_patterns, insensitive);
  if (!exclude) return std::unexpected(std::move(exclude.error()));
  auto include = build_globs(options->include_patterns, insensitive);
  if (!include) return std::unexpected(std::move(include.error()));
  return SyncExclusions(std::move(*exclude), std::move(*include), std::move(options), disk);
}

bool SyncExclusions::excludes(const std::filesystem::path& root, std::string_view relative, bool is_folder) {
  const std::vector<std::string_view> parts = path_parts(relative);
  // These names are tested first and in every part, so no include pattern can bring the program's
  // own backups or staging entries into a synchronization.
  for (std::string_view part : parts)
    if (part == BACKUPS_FOLDER || part.starts_with(STAGING_PREFIX)) return true;
  // One hidden folder hides what lies below it: ".cache/a.txt" is left out although "a.txt" isn't
  // hidden.
  if (!options_->include_hidden)
    for (std::string_view part : parts)
      if (part.starts_with('.')) return true;
  // NFC lets a name match the same way whether the disk stores its accents composed or decomposed.
  const std::string normalized = encodings::nfc(encodings::lossy_utf8(relative));
  if (!exclude_.empty()) {
    if (exclude_.matches(normalized)) return true;
    // Testing each part lets a pattern for the name "build" leave out "src/build/x.o" too, even
    // when it doesn't match the whole path.
    for (std::string_view part : path_parts(normalized))
      if (exclude_.matches(part)) return true;
  }
  // Folders pass, because a pattern such as "*.cpp" would otherwise leave out "src" and with it
  // the files it asks for. A file is kept when its whole path or its last part matches: for
  // "src/a.cpp" the slash is at 3 and the part tested is "a.cpp".
  if (!is_folder && !include_.empty()) {
    const std::size_t slash = normalized.rfind('/');
    const bool kept = include_.matches(normalized) ||
                      (slash != std::string::npos && include_.matches(std::string_view(normalized).substr(slash + 1)));
    if (!kept) return true;
  }
  return options_->respect_gitignore && ignored_by_git(root, relative, is_folder);
}

bool SyncExclusions::ignored_by_git(const std::filesystem::path& root, std::string_view relative, bool is_folder) {
  const std::vector<std::string_view> parts = path_parts(relative);
  // Git's own folder and its contents are left out whenever gitignore rules are respected, with no
  // rule needed.
  if (std::find(parts.begin(), parts.end(), GIT_FOLDER) != parts.end()) return true;
  // Rules are kept per root, so the two sides of a comparison don't mix. They last as long as this
  // object, and a root's rules are not loaded again when its ignore files change.
  auto cached = gitignore_.find(root.native());
  if (cached == gitignore_.end()) {
    cached = gitignore_
                 .emplace(root.native(),
                          GitignoreCache{gitignore::GitignoreRules::for_folder(root, !options_->case_sensitive), {}})
                 .first;
  }
  GitignoreCache& cache = cached->second;
  // Nested rules are read only for folders on the way to a path that was asked about. The insert
  // succeeds just the first time, so a folder's rules are added once, however many of its entries
  // follow.
  std::vector<std::string> ancestors = ancestor_paths(relative);
  for (auto at = ancestors.rbegin(); at != ancestors.rend(); ++at)
    if (cache.added.insert(*at).second) cache.rules.add_folder(root, *at);
  return cache.rules.is_ignored_with_ancestors(relative, is_folder);
}

// Looks below the folder without testing the folder itself, and stops at the first entry left out.
// A folder that can't be listed is an error rather than a no, since a wrong no would let it be
// copied or deleted whole.
std::expected<bool, errors::AppError> SyncExclusions::holds_excluded(const std::filesystem::path& root,
                                                                     std::string_view folder) {
  std::vector<std::string> waiting{std::string(folder)};
  while (!waiting.empty()) {
    const std::string at = std::move(waiting.back());
    waiting.pop_back();
    auto names = folder_names(root / at, *disk_);
    if (!names) return std::unexpected(std::move(names.error()));
    std::vector<std::string> folders;
    for (const std::string& name : *names) {
      const std::string child = child_of(at, name);
      const bool is_folder = own_folder(root / child, *disk_);
      if (excludes(root, encodings::lossy_utf8(child), is_folder)) return true;
      if (is_folder) folders.push_back(child);
    }
    // Listing order, as a recursive walk would look into them.
    waiting.insert(waiting.end(), std::make_move_iterator(folders.rbegin()), std::make_move_iterator(folders.rend()));
  }
  return false;
}

std::expected<std::vector<std::string>, errors::AppError> folder_names(const std::filesystem::path& folder,
                                                                       const Disk& disk) {
  auto names = disk.names_in(folder);
  if (!names)
    return std::unexpected(
        errors::AppError::for_source(errors::AppError::io(std::move(names.error())), folder.native(), std::nullopt));
  return std::move(*names);
}

// Paths are appended while the walk runs, so after a failure copies still holds those found before
// it.
std::expected<void, errors::AppError> expanded_creation(const std::filesystem::path& source_root, const SyncItem& item,
                                                        SyncExclusions& exclusions, std::vector<PlannedCopy>& copies) {
  const std::size_t source_length = item.source.size();
  return expand(source_root, item.source, exclusions, [&](const std::string& child) {
    // The child's path below the item's source, placed below the item's destination.
    const std::string below = child.substr(std::min(child.size(), source_length + (item.source.empty() ? 0 : 1)));
    copies.push_back({SyncItem{child, child_of(item.destination, below), std::nullopt}, false});
  });
}

// The paths are relative to destination_root and follow whatever deletions already holds; as with
// creation, a failure leaves the ones found so far.
std::expected<void, errors::AppError> expanded_deletion(const std::filesystem::path& destination_root,
                                                        std::string_view folder, SyncExclusions& exclusions,
                                                        std::vector<std::string>& deletions) {
  return expand(destination_root, folder, exclusions, [&](const std::string& child) { deletions.push_back(child); });
}

bool is_real_folder(const std::filesystem::path& path, const Disk& disk) { return own_folder(path, disk); }

errors::AppError special_file_error(std::string_view relative) {
  // The name is made valid UTF-8 first, so that one with broken bytes can still be shown in the
  // message.
  return invalid_copy(fmt::format(SPECIAL_FILE, encodings::lossy_utf8(relative)));
}

}  // namespace quorvel::comparison::folder
