#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/folder/folder_compare_options.hpp"
#include "engines/folder/content/content_search.hpp"
#include "formats/domain/comparison_summary.hpp"
#include "formats/domain/folder_entry.hpp"

namespace quorvel::comparison::folder {

using folder_content::FoundContent;
using folder_content::EntryRecord;

// Relative paths component by component, digit runs by their value ("file2" < "file10"),
// ties broken by plain bytes. Allocates nothing.
std::strong_ordering natural_path_order(std::string_view a, std::string_view b) noexcept;

// Stable sort of (record index, difference) pairs by `sortBy` and `sortDirection`.
void sort_entries(std::vector<std::pair<std::size_t, const domain::FolderEntryDifference*>>& pairs,
                  std::string_view sort_by, std::string_view sort_direction);

// A search of listing paths: none, plain text, glob, regular expression, or one that did not
// compile (matches nothing).
class PathSearch {
 public:
  static PathSearch from(std::string_view search, std::string_view mode);
  PathSearch();
  ~PathSearch();
  PathSearch(PathSearch&&) noexcept;
  PathSearch& operator=(PathSearch&&) noexcept;

  bool matches(std::string_view path) const;

  struct Compiled;

 private:
  enum class Kind { None, Text, Glob, Regex, Invalid };
  Kind kind_ = Kind::None;
  std::string text_;
  bool no_slash_ = false;
  std::unique_ptr<Compiled> compiled_;
};

// What a finished comparison lends the listing.
struct ListingSource {
  std::span<const EntryRecord> records;
  // Archive listing path to its (left, right) modification texts.
  const std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>>* archive_times = nullptr;
  std::mutex* content_lock = nullptr;
  std::optional<FoundContent>* content_cache = nullptr;
};

struct ListingPage {
  std::vector<std::size_t> indices;
  std::uint64_t total = 0;
  std::uint64_t page_size = 1;
};

// Listed page sizes run from 1 to this.
inline constexpr std::uint64_t page_size_limit = 2'000'000;

// The records a listing shows, in listing order, one page of them (all without a page size).
ListingPage listed_indices(const ListingSource& source, const FolderCompareOptions& options,
                           std::optional<std::uint64_t> page_size,
                           const std::optional<std::pair<std::filesystem::path, std::filesystem::path>>& roots);

// The listing paths of every folder and archive above a listed entry, nearest first.
std::vector<std::string> listing_ancestors(std::string_view listing_path, std::optional<std::size_t> archive_key_length);

// Whether a listing under these options can show identical entries.
bool lists_identical(const FolderCompareOptions& options);

// Adds one entry to the counts by its status.
void count_entry(domain::ComparisonSummary& summary, domain::FolderDifferenceType difference_type);

}  // namespace quorvel::comparison::folder
