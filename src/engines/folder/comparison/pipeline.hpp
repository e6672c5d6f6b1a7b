#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engines/folder/comparison/archive_contents.hpp"
#include "engines/folder/comparison/content_reading.hpp"
#include "engines/folder/comparison/folder_counts.hpp"
#include "engines/folder/folder_compare_options.hpp"
#include "engines/folder/listing.hpp"
#include "formats/domain/comparison_summary.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder {

// Pairs whose work estimate is below this keep their path order behind the larger ones.
inline constexpr std::uint64_t large_pair_estimate = 8u << 20;

// One finished folder comparison, shared read-only by its listings.
struct ComparedFolders {
  // One per pair in pair-key order (identical files left out when only listable records are
  // kept), then archive members.
  std::vector<EntryRecord> records;
  std::uint64_t identical_files_left_out = 0;
  std::vector<std::string> warnings;
  std::vector<std::string> left_out_sample;
  std::uint64_t left_out_count = 0;
  // Archive key to its (left, right) modification texts.
  std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> archive_times;
  domain::ComparisonSummary summary;
  // The listing's last content search, kept for the next listing of the same comparison.
  mutable std::mutex content_lock;
  mutable std::optional<FoundContent> last_content_search;
};

// The member differences of compared archives, by record index, made records after the top-level
// ones: at most `budget` for the whole comparison (an archive's listing cut short says so in its
// record), each archive's times kept for the listing of its members. With `listable_only`,
// identical member files are counted instead of kept.
inline constexpr std::uint64_t member_record_budget = 100'000;
void add_member_records(ComparedFolders& compared, std::vector<std::pair<std::size_t, ArchiveListing>> listings,
                        bool listable_only, std::uint64_t budget = member_record_budget);

// Which records a comparison keeps: one for every pair (for listings under any options), or only
// those a listing under the comparison's own options can show or needs for its folders.
enum class KeptRecords { every_pair, listable };

// Runs one comparison of two roots: scans both sides, compares every pair on a private pool and
// counts the result.
std::expected<std::shared_ptr<ComparedFolders>, errors::AppError> compared_folders(
    const std::filesystem::path& left, const std::filesystem::path& right, const FolderCompareOptions& options,
    const CancelCheck& cancelled, FolderProgress& progress, KeptRecords records = KeptRecords::every_pair);

// Before contents are read: notes in the progress state the differences that metadata alone
// settles, when the progress state asks for them.
void note_differences_settled_by_metadata(const std::vector<const std::string*>& keys, const EntryMap& left,
                                          const EntryMap& right,
                                          const std::vector<std::string>& warnings,
                                          const std::vector<std::string>& left_out_sample, std::uint64_t left_out_count,
                                          const FolderCompareOptions& options, const CancelCheck& cancelled,
                                          FolderProgress& progress);

// Refuses one folder given as both roots.
std::expected<void, errors::AppError> validate_not_one_folder(const std::filesystem::path& left,
                                                              const std::filesystem::path& right);

// Twice the left size when the pair's contents are likely to be read, else 0.
std::uint64_t work_estimate(const Entry* left, const Entry* right, const FolderCompareOptions& options);

// The pair indices in the order the pool hands them out: large estimates first, the rest in
// pair-key order.
std::vector<std::size_t> work_order(const std::vector<std::uint64_t>& estimates);

// Releases a large value on a thread of its own (which process exit waits for); on the calling
// thread when none can start.
void free_detached(std::shared_ptr<void> value) noexcept;
template <typename T>
void free_elsewhere(T&& value) {
  free_detached(std::make_shared<std::remove_cvref_t<T>>(std::forward<T>(value)));
}

}  // namespace quorvel::comparison::folder
