/*
 * Checks the written form of a saved snapshot and of its summary: key order, the null for an
 * absent hash limit, and the two members named "warnings".
 */
#include "domain/folder_snapshot_summary.hpp"

#include <gtest/gtest.h>

#include "domain/key_listing_test_support.hpp"

namespace quorvel::domain {
namespace {

using testing::keys_of;
using value::Value;

// The summary's count and the outer list are given matching content, one warning, so that swapping
// number and list between the levels would fail.
TEST(FolderSnapshotWriting, SavedWithoutHashLimitWritesNullAndWarningsAtTwoLevels) {
  FolderSnapshotSaved saved{"/tmp/site.qvsnapshot",
                            FolderSnapshotSummary{"site", "/srv/site", "2026-05-06T07:08:09Z", 10, 7, std::nullopt, 1},
                            {"One file could not be read"}};
  Value v = to_value(saved);
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"path", "summary", "warnings"}));
  const Value& summary = *v.get("summary");
  EXPECT_EQ(keys_of(summary), (std::vector<std::string>{"name", "root", "createdAt", "entryCount", "hashedFiles",
                                                        "hashLimit", "warnings"}));
  EXPECT_TRUE(summary.get("hashLimit")->is_null());
  EXPECT_EQ(*summary.get("warnings"), Value(1));
  EXPECT_EQ(*v.get("warnings"), Value(value::Array{Value("One file could not be read")}));
}

TEST(FolderSnapshotWriting, HashLimitIsWrittenWhenRecorded) {
  // Only the limit matters here; the other fields are fillers.
  FolderSnapshotSummary s{"n", "/r", "t", 0, 0, 1048576, 0};
  EXPECT_EQ(*to_value(s).get("hashLimit"), Value(1048576));
}

}  // namespace
}  // namespace quorvel::domain
