#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engines/folder/folder_compare_options.hpp"
#include "engines/folder/globs.hpp"
#include "engines/folder/sync/disk.hpp"
#include "engines/folder/sync/sync_items.hpp"
#include "formats/gitignore/rules.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder {

// What a synchronization leaves where it is because the comparison it comes from left it out:
// ignored and not included names, hidden entries, what gitignore rules ignore, and always the
// synchronization's own backups folder and staging entries.
class SyncExclusions {
 public:
  // The glob sets as the folder comparison builds them from the options.
  static std::expected<SyncExclusions, errors::AppError> from(std::shared_ptr<const FolderCompareOptions> options,
                                                              const Disk& disk = real_disk());

  // Whether the entry at root/relative is left out. Fills the gitignore cache.
  bool excludes(const std::filesystem::path& root, std::string_view relative, bool is_folder);
  // Whether something at any depth inside root/folder is left out; walks without recursion.
  std::expected<bool, errors::AppError> holds_excluded(const std::filesystem::path& root, std::string_view folder);

  const Disk& disk() const noexcept { return *disk_; }

 private:
  struct GitignoreCache {
    gitignore::GitignoreRules rules;
    std::set<std::string> added;
  };

  SyncExclusions(GlobSet exclude, GlobSet include, std::shared_ptr<const FolderCompareOptions> options, const Disk& disk);
  bool ignored_by_git(const std::filesystem::path& root, std::string_view relative, bool is_folder);

  GlobSet exclude_;
  GlobSet include_;
  std::shared_ptr<const FolderCompareOptions> options_;
  std::map<std::string, GitignoreCache> gitignore_;
  const Disk* disk_;
};

// A copy planned by the run: the item and whether an entry stands at its destination.
struct PlannedCopy {
  SyncItem item;
  bool replaces = false;
};

// The names in a folder in the order the system gives them.
std::expected<std::vector<std::string>, errors::AppError> folder_names(const std::filesystem::path& folder,
                                                                       const Disk& disk = real_disk());

// A folder to create, entry by entry, keeping out what the exclusions leave out.
std::expected<void, errors::AppError> expanded_creation(const std::filesystem::path& source_root, const SyncItem& item,
                                                        SyncExclusions& exclusions, std::vector<PlannedCopy>& copies);
// A folder to delete, entry by entry, keeping what the exclusions leave out (and so the folder).
std::expected<void, errors::AppError> expanded_deletion(const std::filesystem::path& destination_root,
                                                        std::string_view folder, SyncExclusions& exclusions,
                                                        std::vector<std::string>& deletions);

// The path itself (a link not followed) is a folder.
bool is_real_folder(const std::filesystem::path& path, const Disk& disk = real_disk());

// The refusal of a named pipe, socket or device.
errors::AppError special_file_error(std::string_view relative);

}  // namespace quorvel::comparison::folder
