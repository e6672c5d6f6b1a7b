/*
 * Checks the key and the two list functions on lists of their own, without the shared list or the
 * sweeping thread. Times are passed in, so no test has to wait. The made-up keys follow the real
 * layout of two roots, each ended by a NUL, where the roots matter.
 */
#include "engines/folder/comparison/kept_comparisons.hpp"

#include <gtest/gtest.h>

#include "engines/folder/comparison/pipeline.hpp"

namespace quorvel::comparison::folder {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::vector<std::string> keys_of(const std::vector<KeptComparison>& kept) {
  std::vector<std::string> keys;
  for (const auto& k : kept) keys.push_back(k.key);
  return keys;
}

KeptComparison kept(std::string key, Clock::time_point used) {
  return KeptComparison{std::move(key), std::make_shared<ComparedFolders>(), used};
}

TEST(KeptKey, ListingOptionsShareAKeyComparisonOptionsDoNot) {
  FolderCompareOptions options;
  const std::string key = kept_key("L", "R", options);
  FolderCompareOptions listing = options;
  listing.sort_by = "status";
  listing.limit = 3;
  listing.search = "x";
  listing.show_identical = true;
  listing.status_filters = {"added"};
  listing.reuse_scan = true;
  EXPECT_EQ(kept_key("L", "R", listing), key);
  FolderCompareOptions hashing = options;
  hashing.compare_hash = true;
  EXPECT_NE(kept_key("L", "R", hashing), key);
  // A space or a quote at the end of a root makes it another root, so the quoting must not lose
  // either.
  EXPECT_NE(kept_key("L ", "R", options), key);
  EXPECT_NE(kept_key("L", "R\"", options), key);
  // The length is given because the literal holds NULs; without it the string would end after the
  // first root.
  EXPECT_TRUE(key.starts_with(std::string("\"L\"\0\"R\"\0", 8)));
}

TEST(KeptList, NewestFirstSameRootsReplacedAtMostThree) {
  const auto now = Clock::now();
  std::vector<KeptComparison> list;
  for (std::string roots : {"a", "b", "c"}) keep_in(list, kept(roots + std::string("\0r\0", 3) + "x", now));
  EXPECT_EQ(keys_of(list).front().front(), 'c');
  const auto dropped = keep_in(list, kept(std::string("b\0r\0", 4) + "y", now));
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].key.back(), 'x');
  EXPECT_EQ(list.size(), 3u);
  // The list was b, c, a before this, so a is at the end and falls out.
  keep_in(list, kept(std::string("d\0r\0", 4) + "x", now));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].key.front(), 'd');
  EXPECT_EQ(list[1].key.front(), 'b');
  EXPECT_EQ(list[2].key.front(), 'c');
}

TEST(KeptList, UnusedFor600SecondsIsDropped) {
  const auto now = Clock::now();
  // The fraction is cut off, so 599.9 seconds count as 599 and are still below the limit.
  std::vector<KeptComparison> list{kept("fresh", now - seconds(599) - milliseconds(900)), kept("old", now - seconds(600)),
                                    kept("later", now + seconds(5))};
  const auto dropped = take_unused(list, now);
  EXPECT_EQ(keys_of(dropped), (std::vector<std::string>{"old"}));
  EXPECT_EQ(keys_of(list), (std::vector<std::string>{"fresh", "later"}));
}

}  // namespace
}  // namespace quorvel::comparison::folder
