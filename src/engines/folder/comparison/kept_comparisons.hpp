#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engines/folder/folder_compare_options.hpp"

namespace quorvel::comparison::folder {

struct ComparedFolders;

// At most this many comparisons are kept; one unused this long is dropped.
inline constexpr std::size_t kept_limit = 3;
inline constexpr std::chrono::seconds kept_unused_limit{600};
inline constexpr std::chrono::seconds kept_sweep_interval{60};

// The key of a request: both roots as given, the archive passwords (none here) and the
// comparison options with the listing-only ones reset. It can hold passwords: never log it.
std::string kept_key(const std::filesystem::path& left, const std::filesystem::path& right,
                     const FolderCompareOptions& options);

// The kept comparison of a key, its last use moved to now; none when it is not kept.
std::shared_ptr<const ComparedFolders> kept_comparison(const std::string& key);

// Keeps a comparison at the front, in place of any of the same two roots; starts the sweeping
// thread the first time.
void keep_comparison(const std::string& key, std::shared_ptr<const ComparedFolders> compared);

// One kept comparison and its last use.
struct KeptComparison {
  std::string key;
  std::shared_ptr<const ComparedFolders> compared;
  std::chrono::steady_clock::time_point last_use;
};

// Splits off the comparisons unused for 600 seconds at `now`; the rest stay in their order.
std::vector<KeptComparison> take_unused(std::vector<KeptComparison>& kept, std::chrono::steady_clock::time_point now);

// Adds a comparison at the front of a kept list, dropping those of the same roots and those
// beyond the limit; what was dropped is handed back to be released outside the lock.
std::vector<KeptComparison> keep_in(std::vector<KeptComparison>& kept, KeptComparison added);

// Starts the sweeping thread "kept-folder-comparisons" once per process.
void free_unused_kept_comparisons();

}  // namespace quorvel::comparison::folder
