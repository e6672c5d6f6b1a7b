/*
 * Pins the keys, their order and the printed text of snapshot summaries and save reports.
 */
#include "formats/domain/folder_snapshot_summary.hpp"

#include <gtest/gtest.h>

#include "formats/domain/key_listing_test_support.hpp"

namespace quorvel::domain {
namespace {

using testing::keys_of;
using value::Value;

// The key "warnings" occurs twice with different types: a count inside the summary and an array of
// texts beside it.
TEST(FolderSnapshotWriting, SavedWithoutHashLimitWritesNullAndWarningsAtTwoLevels) {
  FolderSnapshotSaved saved{"/tmp/site.qvsnapshot",
                            FolderSnapshotSummary{"site", "/srv/site", "2026-05-06T07:08:09Z", 10, 7, std::nullopt, 1},
                            {"One file could not be read"}};
  Value v = to_value(saved);
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"path", "summary", "warnings"}));
  const Value& summary = *v.get("summary");
  EXPECT_EQ(keys_of(summary), (std::vector<std::string>{"name", "root", "createdAt", "entryCount", "hashedFiles",
                                                        "hashLimit", "warnings"}));
  // The key must be present and hold null; a missing key would not do.
  EXPECT_TRUE(summary.get("hashLimit")->is_null());
  EXPECT_EQ(*summary.get("warnings"), Value(1));
  EXPECT_EQ(*v.get("warnings"), Value(value::Array{Value("One file could not be read")}));
}

// The same key carries a plain number once a limit is set.
TEST(FolderSnapshotWriting, HashLimitIsWrittenWhenRecorded) {
  FolderSnapshotSummary s{"n", "/r", "t", 0, 0, 1048576, 0};
  EXPECT_EQ(*to_value(s).get("hashLimit"), Value(1048576));
}

TEST(FolderSnapshotWriting, SavedIsPrintedAsPrettyJson) {
  FolderSnapshotSaved saved{"/tmp/s.qvsnapshot", FolderSnapshotSummary{"s", "/srv", "2026-05-06T07:08:09Z", 2, 1, 4096, 0},
                            {}};
  // Compares the whole text, so key order, the two-space indentation, the empty array written as
  // [] on one line and the absence of a final line break are all fixed. A change to any of them
  // changes what the saving command prints.
  EXPECT_EQ(saved_snapshot_json(saved),
            "{\n"
            "  \"path\": \"/tmp/s.qvsnapshot\",\n"
            "  \"summary\": {\n"
            "    \"name\": \"s\",\n"
            "    \"root\": \"/srv\",\n"
            "    \"createdAt\": \"2026-05-06T07:08:09Z\",\n"
            "    \"entryCount\": 2,\n"
            "    \"hashedFiles\": 1,\n"
            "    \"hashLimit\": 4096,\n"
            "    \"warnings\": 0\n"
            "  },\n"
            "  \"warnings\": []\n"
            "}");
}

}  // namespace
}  // namespace quorvel::domain
