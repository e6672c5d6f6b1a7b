#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/folder/entry.hpp"
#include "engines/folder/folder_compare_options.hpp"
#include "engines/folder/globs.hpp"
#include "base/errors/app_error.hpp"
#include "base/errors/cancelled_error.hpp"
#include "detection/sources/folder_listing.hpp"

namespace quorvel::comparison::gitignore {
class GitignoreRules;
}

namespace quorvel::comparison::folder {

inline constexpr std::uint64_t entry_limit = 1'000'000;
inline constexpr std::size_t depth_cap = 128;
inline constexpr std::size_t warning_cap = 1'000;

// A folder whose contents one side could not read.
struct UnreadableFolder {
  std::string key;
  std::string relative_path;
  std::string message;
  bool permission_denied = false;

  friend bool operator==(const UnreadableFolder&, const UnreadableFolder&) = default;
};

// One side turned into entries, keyed by the relative path in form C (lower-cased unless the
// comparison is case-sensitive), ordered by the key's bytes.
struct ScannedSide {
  EntryMap entries;
  std::vector<std::string> warnings;
  std::vector<UnreadableFolder> unreadable_folders;
  std::set<std::string> skipped_keys;
};

// How many threads walk one side's folders when no gitignore rules apply to it.
inline constexpr int walk_threads = 4;

// What a side's scan shares with its caller.
struct ScanContext {
  const FolderCompareOptions& options;
  const GlobSet& ignore;
  const GlobSet& include;
  std::function<bool()> cancelled = [] { return false; };
  std::uint64_t limit = entry_limit;
  std::atomic<std::uint64_t>* progress = nullptr;
  // How a folder's names are read (tests inject failures here).
  using Lister = std::expected<std::vector<sources::ListedName>, errors::IoError> (*)(const std::filesystem::path&);
  Lister lister = &sources::list_folder;
  // Told of the regular files the walk keeps, by their paths below the root, a folder's at a
  // time as the folder is listed, from many threads at once.
  std::function<void(std::span<const std::string>)> files_found = nullptr;
};

// The entry key of a relative path.
std::string entry_key(std::string_view relative_path, bool case_sensitive);

// The path in Unicode normalization form C (ASCII text, most names, is its own).
std::string composed_path(std::string_view path);

// Whether some "/"-separated component of the path, empty ones included, satisfies `each`.
template <typename Each>
bool any_component(std::string_view path, Each each) {
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (each(path.substr(start, slash - start))) return true;
    start = slash + 1;
  }
  return false;
}

// Walks a folder side into its entries.
std::expected<ScannedSide, errors::AppError> scan(const std::filesystem::path& root, const ScanContext& context,
                                                  std::string_view label);

// The verdict on one listed path.
struct EntryDecision {
  enum class Verdict { Keep, Skip, Drop, Warn };
  Verdict verdict = Verdict::Keep;
  std::string key;
  std::string relative_path;
  std::string warning;
  bool prune = false;
};

// Hidden names, reserved names, gitignore rules, ignore and include patterns for one path; a
// kept folder's ".gitignore" joins the rules. Safe from several threads when rules are none.
EntryDecision entry_decision(const std::filesystem::path& root, std::string_view label, const ScanContext& context,
                             const std::filesystem::path& path, bool is_folder, gitignore::GitignoreRules* rules);

std::string scan_problem_message(std::string_view label, const std::filesystem::path& root,
                                 const std::filesystem::path& path, bool is_loop,
                                 const std::optional<errors::IoError>& error);
errors::AppError too_many_entries(std::string_view label, std::uint64_t limit);

// Whether a file is compared by its archive contents: a regular file with a folder archive name.
bool opens_as_archive(const std::filesystem::path& path, std::string_view relative_path, bool follow,
                      bool compare_archive_contents);

// Adds a warning under the cap, or counts it; `closing_warning` then adds the count's sentence.
struct WarningList {
  std::vector<std::string>& warnings;
  std::uint64_t over = 0;
  void add(std::string warning);
  void close(std::string_view label);
};

}  // namespace quorvel::comparison::folder
