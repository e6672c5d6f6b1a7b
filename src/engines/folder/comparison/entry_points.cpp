/*
 * Turns a comparison of two folders into the result a caller sees: a listing of differences with
 * its totals. The entry points share one path: get the compared records, list the indices that
 * pass the options, fill in the totals, then take the differences at those indices. They differ in
 * who owns the records. A comparison that is kept is shared and read-only, so its differences are
 * copied; one that is not kept gives them up by move, which has to be the last use of its records.
 */
#include "engines/folder/comparison/entry_points.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "engines/folder/comparison/kept_comparisons.hpp"
#include "engines/folder/comparison/pipeline.hpp"
#include "engines/folder/scan_both.hpp"

namespace quorvel::comparison::folder {

namespace {

// Identical files that were left out of the records exist only as a number, so it is added to
// those still present as records. With 10 left out and 2 identical records the count is 12.
std::uint64_t identical_count(const ComparedFolders& compared) {
  return compared.identical_files_left_out +
         static_cast<std::uint64_t>(std::count_if(compared.records.begin(), compared.records.end(), [](const EntryRecord& r) {
           return r.difference.difference_type == FolderDifferenceType::Identical;
         }));
}

// Works out which records to show, as indices into `compared.records`, so the records must stay in
// place until the caller has used them. The lock and the last content search are passed by
// address, so the comparison's own are used and not copies.
ListingPage list(const ComparedFolders& compared, const FolderCompareOptions& options, std::optional<std::uint64_t> page_size,
                 const std::filesystem::path& left, const std::filesystem::path& right) {
  const ListingSource source{compared.records, &compared.archive_times, &compared.content_lock,
                             &compared.last_content_search};
  return listed_indices(source, options, page_size, std::pair{left, right});
}

// Fills in everything but the differences. The summary, the warnings and the identical count
// describe the whole comparison, while `matched` is the listing's total and can be larger than the
// page.
domain::FolderComparisonResult result_of(const ComparedFolders& compared, const FolderCompareOptions& options,
                                         const ListingPage& page) {
  domain::FolderComparisonResult result;
  result.warnings = compared.warnings;
  result.left_out_sample = compared.left_out_sample;
  result.summary = compared.summary;
  result.matched = page.total;
  result.offset = options.offset;
  result.page_size = page.page_size;
  result.left_out_count = compared.left_out_count;
  result.identical = identical_count(compared);
  return result;
}

}  // namespace

std::expected<domain::FolderComparisonResult, errors::AppError> compare_complete(const std::filesystem::path& left,
                                                                                const std::filesystem::path& right,
                                                                                const FolderCompareOptions& options) {
  FolderProgress progress(false);
  auto compared = compared_folders(left, right, options, [] { return false; }, progress, KeptRecords::listable);
  if (!compared) return std::unexpected(std::move(compared.error()));
  ComparedFolders& folders = **compared;
  // No page size is given, as the complete listing is wanted.
  const ListingPage page = list(folders, options, std::nullopt, left, right);
  // Has to run before the loop below, as it counts over records whose differences are about to be
  // moved out.
  domain::FolderComparisonResult result = result_of(folders, options, page);
  result.differences.reserve(page.indices.size());
  for (std::size_t index : page.indices) result.differences.push_back(std::move(folders.records[index].difference));
  // Comes after the loop, which still takes differences from the records; `result` owns what it
  // needs by then.
  free_elsewhere(std::move(folders.records));
  return result;
}

std::expected<domain::FolderComparisonResult, errors::AppError> compare_with_progress(
    const std::filesystem::path& left, const std::filesystem::path& right, const FolderCompareOptions& options,
    const CancelCheck& cancelled, FolderProgress& progress) {
  // The key is built from both roots and the options, and the same key serves the lookup and the
  // keeping below.
  const std::string key = kept_key(left, right, options);
  std::shared_ptr<const ComparedFolders> compared = options.reuse_scan ? kept_comparison(key) : nullptr;
  if (!compared) {
    auto fresh = compared_folders(left, right, options, cancelled, progress);
    // Returning here means a failed or cancelled comparison is never kept.
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    compared = *fresh;
    keep_comparison(key, compared);
  }
  // A limit of 0 becomes a page of 1, and a limit above `page_size_limit` is cut to it.
  const std::uint64_t page_size = std::clamp<std::uint64_t>(options.limit, 1, page_size_limit);
  const ListingPage page = list(*compared, options, page_size, left, right);
  domain::FolderComparisonResult result = result_of(*compared, options, page);
  result.differences.reserve(page.indices.size());
  // Copied, since the kept comparison may be listed again for another page.
  for (std::size_t index : page.indices) result.differences.push_back(compared->records[index].difference);
  return result;
}

std::expected<domain::FolderComparisonResult, errors::AppError> compare_unkept(
    const std::filesystem::path& left, const std::filesystem::path& right, const FolderCompareOptions& options,
    const CancelCheck& cancelled, FolderProgress& progress) {
  auto compared = compared_folders(left, right, options, cancelled, progress);
  if (!compared) return std::unexpected(std::move(compared.error()));
  ComparedFolders& folders = **compared;
  const std::uint64_t page_size = std::clamp<std::uint64_t>(options.limit, 1, page_size_limit);
  const ListingPage page = list(folders, options, page_size, left, right);
  domain::FolderComparisonResult result = result_of(folders, options, page);
  result.differences.reserve(page.indices.size());
  // Nothing else lists these records later, so each difference can be moved out.
  for (std::size_t index : page.indices) result.differences.push_back(std::move(folders.records[index].difference));
  return result;
}

std::expected<domain::FolderComparisonResult, errors::AppError> compare(const std::filesystem::path& left,
                                                                       const std::filesystem::path& right,
                                                                       const FolderCompareOptions& options) {
  // The progress object lives only for this call, but the comparison is still kept and can be
  // reused by a later one.
  FolderProgress progress(false);
  return compare_with_progress(left, right, options, [] { return false; }, progress);
}

// Counts just the differences present in the result, so for a paged result it covers that page and
// not the whole comparison. Each warning goes into two counters: 2 warnings raise both `warnings`
// and `unverified_warnings` by 2.
domain::ComparisonSummary listed_summary(const domain::FolderComparisonResult& result) {
  domain::ComparisonSummary summary;
  count_entries(summary, result.differences);
  summary.warnings += result.warnings.size();
  summary.unverified_warnings += result.warnings.size();
  return summary;
}

}  // namespace quorvel::comparison::folder
