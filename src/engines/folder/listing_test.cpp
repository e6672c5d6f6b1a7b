/*
 * Checks the order, search and filtering of listings by feeding in small hand-built records. The
 * difference helper makes one entry, the Listing fixture stores it, and its list method runs
 * listed_indices over the stored records and turns the returned indices back into paths, so
 * expectations read as path lists in listing order. Records, archive times, lock and content cache
 * live in the fixture and outlast a single call. A test can therefore change one option at a time
 * and list again, and leftover option values carry into the next expectation.
 */
#include "engines/folder/listing.hpp"

#include <gtest/gtest.h>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder {
namespace {

using Paths = std::vector<std::string>;

TEST(NaturalPathOrder, ComponentsAndNumbers) {
  // The list is already in the expected order. "a/b" precedes "a.txt" because the component "a" is
  // a prefix of "a.txt", although in plain bytes '.' sorts before '/'. "img010.png" and
  // "img10.png" have equal number values, so the bytes decide and '0' comes before '1'.
  const Paths ordered = {"B", "a", "a/b", "a/file2", "a/file10", "a/fileA", "a.txt", "img9.png", "img010.png",
                         "img10.png", "rel1.9", "rel1.10", "x", "x/y"};
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i)
    EXPECT_TRUE(natural_path_order(ordered[i], ordered[i + 1]) < 0) << ordered[i] << " " << ordered[i + 1];
  EXPECT_TRUE(natural_path_order("a/01", "a/1") < 0);
  EXPECT_TRUE(natural_path_order("a/z", "a") > 0);
  EXPECT_TRUE(natural_path_order("x", "x") == 0);
  // Runs this long fit no integer type, so the order must come from the digits themselves: 501
  // digits without a leading zero outweigh 500.
  EXPECT_TRUE(natural_path_order(std::string(500, '9'), std::string(501, '1')) < 0);
}

// An added entry gets no left path and a removed one no right path; other types get both. The type
// must be a spelling the domain knows, because the lookup result is dereferenced unchecked.
domain::FolderEntryDifference difference(std::string path, std::string type, std::string entry_type = "file") {
  domain::FolderEntryDifference d;
  d.relative_path = path;
  d.difference_type = *domain::folder_difference_type_from_spelling(type);
  d.entry_type = domain::entry_kind_from_spelling(entry_type);
  if (type != "added") d.left_relative_path = path;
  if (type != "removed") d.right_relative_path = path;
  return d;
}

// Owns everything that ListingSource merely points to or spans, so it must outlive each listing
// call. The mutex member also makes it impossible to copy.
struct Listing {
  std::vector<EntryRecord> records;
  std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> archive_times;
  std::mutex lock;
  std::optional<FoundContent> cache;

  void add(domain::FolderEntryDifference d, std::optional<std::size_t> archive_length = std::nullopt) {
    // Copied before the entry is moved into the record, since the same path also serves as the
    // record's key.
    std::string path = d.relative_path;
    records.push_back(EntryRecord{std::move(d), std::move(path), archive_length});
  }
  Paths list(const FolderCompareOptions& options, std::optional<std::uint64_t> page = std::nullopt,
             std::optional<std::pair<std::filesystem::path, std::filesystem::path>> roots = std::nullopt) {
    // The source is rebuilt on each call because add may reallocate the records and leave an older
    // span dangling.
    const auto listed = listed_indices(ListingSource{records, &archive_times, &lock, &cache}, options, page, roots);
    Paths paths;
    for (std::size_t i : listed.indices) paths.push_back(records[i].key);
    // Holds the total of the latest call, so read it after list and before the next one.
    total = listed.total;
    return paths;
  }
  std::uint64_t total = 0;
};

TEST(ListedIndices, StatusesAndIdenticalEntries) {
  Listing listing;
  listing.add(difference("same", "identical"));
  listing.add(difference("new", "added"));
  auto moved_from = difference("a/x", "removed");
  moved_from.move_peer_path = "b/x";
  auto moved_to = difference("b/x", "added");
  moved_to.move_peer_path = "a/x";
  listing.add(moved_from);
  listing.add(moved_to);
  FolderCompareOptions options;
  // Without a status filter the identical entry stays out.
  EXPECT_EQ(listing.list(options), (Paths{"a/x", "b/x", "new"}));
  options.status_filters = {"identical"};
  EXPECT_EQ(listing.list(options), (Paths{"same"}));
  options.status_filters = {"removed"};
  // "a/x" has the removed type, but its move peer makes it count as moved, so the removed filter
  // finds nothing.
  EXPECT_EQ(listing.list(options), Paths{});
  options.status_filters = {"moved"};
  EXPECT_EQ(listing.list(options), (Paths{"a/x", "b/x"}));
}

TEST(PathSearch, TextGlobAndRegex) {
  EXPECT_TRUE(PathSearch::from("REPORT", "text").matches("docs/report.txt"));
  // The search is an "e" followed by a combining accent, while the path holds the single
  // precomposed character. They match as equivalent Unicode text, not as bytes.
  EXPECT_TRUE(PathSearch::from("e\xCC\x81", "text").matches("caf\xC3\xA9"));
  EXPECT_TRUE(PathSearch::from("*.md", "glob").matches("a/b/c.md"));
  // A glob without a slash may match a folder name along the path as well as the file name, as
  // this line and the next show.
  EXPECT_TRUE(PathSearch::from("build", "glob").matches("build/out/x.o"));
  EXPECT_TRUE(PathSearch::from("x.o", "glob").matches("build/out/x.o"));
  EXPECT_TRUE(PathSearch::from("src/*.rs", "glob").matches("src/a/b.rs"));
  // An unclosed bracket does not compile, and the search then matches nothing instead of falling
  // back to the literal character.
  EXPECT_FALSE(PathSearch::from("[", "regex").matches("["));
  EXPECT_FALSE(PathSearch::from("[", "glob").matches("["));
  EXPECT_TRUE(PathSearch::from("^a.*z$", "regex").matches("A/Z"));
  EXPECT_TRUE(PathSearch::from("", "regex").matches("anything"));
}

TEST(ListedIndices, ContainersShownAboveListedEntries) {
  Listing listing;
  listing.add(difference("d", "containsChanges", "directory"));
  listing.add(difference("d/x.zip", "identical"));
  auto zip = listing.records.back().difference;
  listing.records.back().difference.archive_contents = domain::FolderArchiveContents{};
  listing.add(difference("d/x.zip!/a", "containsChanges", "directory"));
  // 7 is the length of "d/x.zip", the part of the path that names the archive.
  listing.add(difference("d/x.zip!/a/b.txt", "changed"), 7);
  listing.add(difference("e", "containsChanges", "directory"));
  FolderCompareOptions options;
  // "d/x.zip" is identical yet listed, because a changed entry lies inside it. "e" claims changes
  // but has no listed entry below it, so it is dropped.
  EXPECT_EQ(listing.list(options), (Paths{"d", "d/x.zip", "d/x.zip!/a", "d/x.zip!/a/b.txt"}));
  // Once the walk up reaches the archive, it yields "d/x.zip" without the "!" mark and goes on
  // with the real folders.
  EXPECT_EQ(listing_ancestors("d/x.zip!/a/b/c.txt", 7), (Paths{"d/x.zip!/a/b", "d/x.zip!/a", "d/x.zip", "d"}));
}

TEST(ListedIndices, AttributeFilters) {
  Listing listing;
  auto sized = [&](std::string path, std::uint64_t size, std::string left_time, std::string right_time) {
    auto d = difference(std::move(path), "changed");
    d.left_size = size;
    d.right_size = size;
    d.left_modified = std::move(left_time);
    d.right_modified = std::move(right_time);
    listing.add(std::move(d));
  };
  sized("ten", 10, "3000000000", "2000000000");
  sized("nine", 9, "2999999999", "2000000000");
  // The left time is not a number, so this entry fails the time filters below but still passes the
  // size filter.
  sized("odd", 10, "x", "1");
  listing.add(difference("dir", "changed", "directory"));
  FolderCompareOptions options;
  options.filter_side = "left";
  // Choosing a side filters nothing by itself; it tells the other filters which side's values to
  // read.
  EXPECT_EQ(listing.list(options).size(), 4u);
  options.newer_side = "left";
  // "ten" is 1000000000 ahead on the left and counts as newer, while "nine" is 999999999 ahead and
  // does not.
  EXPECT_EQ(listing.list(options), (Paths{"ten"}));
  options.newer_side.reset();
  options.min_size = 10;
  options.max_size = 10;
  // Both size bounds are inclusive: 10 passes a minimum and maximum of 10, and 9 fails. The
  // directory drops out as well.
  EXPECT_EQ(listing.list(options), (Paths{"odd", "ten"}));
  options.min_size.reset();
  options.max_size.reset();
  options.modified_before = 3000;
  // An option value of 3000 corresponds to 3000000000 in the time text. This bound is exclusive,
  // so "ten", exactly on it, is left out, whereas modified_after below includes it.
  EXPECT_EQ(listing.list(options), (Paths{"nine"}));
  options.modified_before.reset();
  options.modified_after = 3000;
  EXPECT_EQ(listing.list(options), (Paths{"ten"}));
}

TEST(ListedIndices, OrderAndPaging) {
  Listing listing;
  auto with_size = [&](std::string path, std::optional<std::uint64_t> size, std::string type = "changed") {
    auto d = difference(std::move(path), std::move(type));
    d.left_size = size;
    listing.add(std::move(d));
  };
  with_size("b", 5);
  with_size("a10", std::nullopt, "added");
  with_size("a2", 7, "removed");
  with_size("c", std::nullopt);
  FolderCompareOptions options;
  EXPECT_EQ(listing.list(options), (Paths{"a2", "a10", "b", "c"}));
  options.sort_direction = "DESC";
  // The direction is case-sensitive: "DESC" is not recognised and the order stays ascending.
  EXPECT_EQ(listing.list(options), (Paths{"a2", "a10", "b", "c"}));
  options.sort_direction = "desc";
  EXPECT_EQ(listing.list(options), (Paths{"c", "b", "a10", "a2"}));
  options.sort_by = "leftSize";
  // Sizes descend 7, 5, and entries without a left size come last even in this direction.
  EXPECT_EQ(listing.list(options), (Paths{"a2", "b", "a10", "c"}));
  options.sort_by = "status";
  options.sort_direction = "asc";
  // Statuses ascend as added, changed, removed; "b" and "c" tie as changed.
  EXPECT_EQ(listing.list(options), (Paths{"a10", "b", "c", "a2"}));
  options.sort_by = "name";
  options.offset = 1;
  EXPECT_EQ(listing.list(options, 2), (Paths{"a10", "b"}));
  options.offset = 10;
  EXPECT_EQ(listing.list(options, 2), Paths{});
  // The total counts the matching entries before paging, so an offset past the end gives an empty
  // page but still 4.
  EXPECT_EQ(listing.total, 4u);
}

TEST(ListedIndices, ContentSearchFindsFilesAndTheirFolders) {
  file_io::ScratchFolder left;
  file_io::ScratchFolder right;
  // Little-endian UTF-16 with its byte order mark. The explicit lengths keep the embedded zero
  // bytes, which would otherwise end the literal. The search for "Hello" must decode the file and
  // ignore case to find it.
  left.write("d/hello.txt", std::string("\xFF\xFE", 2) + std::string("h\0e\0l\0l\0o\0", 10));
  right.write("d/other.txt", "nothing");
  right.write("e/plain.txt", "nothing");
  Listing listing;
  listing.add(difference("d", "changed", "directory"));
  listing.add(difference("d/hello.txt", "removed"));
  listing.add(difference("d/other.txt", "added"));
  listing.add(difference("e", "changed", "directory"));
  listing.add(difference("e/plain.txt", "added"));
  FolderCompareOptions options;
  options.containing = "Hello";
  const auto roots = std::pair{left.path(), right.path()};
  EXPECT_EQ(listing.list(options, std::nullopt, roots), (Paths{"d", "d/hello.txt"}));
  ASSERT_TRUE(listing.cache.has_value());
  EXPECT_EQ(listing.cache->text, "Hello");
  // With the file gone, the same result can come from nothing but the cached search.
  std::filesystem::remove(left / "d/hello.txt");
  EXPECT_EQ(listing.list(options, std::nullopt, roots), (Paths{"d", "d/hello.txt"}));
  // Without roots there are no files to read, so the content filter is not applied and all five
  // entries return.
  EXPECT_EQ(listing.list(options).size(), 5u);
}

TEST(CountEntry, CountsByDifferenceType) {
  domain::ComparisonSummary summary;
  for (const char* type : {"added", "removed", "changed", "typeConflict", "unverified", "identical"}) count_entry(summary, *domain::folder_difference_type_from_spelling(type));
  EXPECT_EQ(summary.added, 1u);
  EXPECT_EQ(summary.removed, 1u);
  // One entry of each of six types went in, so more than one type counts as changed.
  EXPECT_EQ(summary.changed, 2u);
  EXPECT_EQ(summary.warnings, 1u);
  EXPECT_EQ(summary.unverified_warnings, 1u);
}

}  // namespace
}  // namespace quorvel::comparison::folder
