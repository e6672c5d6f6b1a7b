/*
 * Checks the record written for a folder entry at its two extremes, with no optional field set and
 * with all of them set, and then the one optional key inside the archive contents. Key lists are
 * compared as ordered vectors, so a key that is moved, added or dropped fails a test even though
 * equality of data trees ignores order.
 */
#include "domain/folder_entry.hpp"

#include <gtest/gtest.h>

#include "domain/key_listing_test_support.hpp"

namespace quorvel::domain {
namespace {

using testing::keys_of;
using value::Value;

// Sets only the four text fields the writer puts down unconditionally; every optional stays empty.
FolderEntryDifference bare_entry() {
  FolderEntryDifference e;
  e.relative_path = "docs/readme.md";
  e.difference_type = "changed";
  e.entry_type = "file";
  e.description = "Contents differ";
  return e;
}

// Builds on the bare entry and fills each optional field, so that no key is left out and none is
// null for want of a value.
FolderEntryDifference full_entry() {
  FolderEntryDifference e = bare_entry();
  e.left_relative_path = "docs/README.md";
  e.right_relative_path = "doc/readme.md";
  e.left_entry_type = "file";
  e.right_entry_type = "symlink";
  // Zero is a set value here, distinct from an absent size.
  e.left_size = 0;
  // The largest unsigned 64-bit number, which a signed or floating-point conversion would not
  // preserve.
  e.right_size = 18446744073709551615ull;
  e.left_modified = "2026-01-02T03:04:05Z";
  e.right_modified = "2026-01-02T03:04:06Z";
  e.left_hash = std::string(64, 'a');
  e.right_hash = std::string(64, 'b');
  e.left_target = "../a";
  e.right_target = "../b";
  e.left_fingerprint = "f1";
  e.right_fingerprint = "f2";
  e.left_version = "1.0";
  e.right_version = "1.1";
  e.move_peer_path = "old/readme.md";
  e.archive_path = "bundle.zip";
  e.archive_contents = FolderArchiveContents{"compared", false, 12, 3, 2, "Two of three listed"};
  e.contained = FolderContained{5, 1, 100, 120};
  e.similar_peer = FolderSimilarPeer{"docs/readme.txt", 87};
  e.moved_folder_peer = "old-docs";
  e.last_sync = FolderLastSync{"unchanged", "modified"};
  return e;
}

// The keys present whatever the entry holds, in written order. Seventeen in all: a new field
// written as null belongs here, while one left out when unset does not.
const std::vector<std::string> always_keys = {
    "relativePath", "leftRelativePath", "rightRelativePath", "differenceType", "entryType", "leftSize",
    "rightSize",    "leftModified",     "rightModified",     "leftHash",       "rightHash", "leftTarget",
    "rightTarget",  "leftFingerprint",  "rightFingerprint",  "movePeerPath",   "description"};

// Besides the key list, counts the null members: seventeen keys less the four that bare_entry sets
// leaves thirteen.
TEST(FolderEntryWriting, NoOptionalFieldWritesSeventeenKeysWithNulls) {
  Value v = to_value(bare_entry());
  EXPECT_EQ(keys_of(v), always_keys);
  int nulls = 0;
  // is_null gives a bool, which adds 1 for each null member and 0 for the others.
  for (const auto& [key, member] : v.as_object()) nulls += member.is_null();
  EXPECT_EQ(nulls, 13);
}

// The ten keys missing from the bare entry must appear at their own places among the others, not
// gathered at the end.
TEST(FolderEntryWriting, EveryFieldSetWritesTwentySevenKeysInOrder) {
  Value v = to_value(full_entry());
  EXPECT_EQ(keys_of(v),
            (std::vector<std::string>{
                "relativePath",   "leftRelativePath", "rightRelativePath", "differenceType",  "entryType",
                "leftEntryType",  "rightEntryType",   "leftSize",          "rightSize",       "leftModified",
                "rightModified",  "leftHash",         "rightHash",         "leftTarget",      "rightTarget",
                "leftFingerprint", "rightFingerprint", "leftVersion",       "rightVersion",    "movePeerPath",
                "description",    "archivePath",      "archiveContents",   "contained",       "similarPeer",
                "movedFolderPeer", "lastSync"}));
  // Compared exactly, so the size must pass through the data tree without losing its last digits.
  EXPECT_EQ(*v.get("rightSize"), Value(18446744073709551615ull));
  EXPECT_EQ(keys_of(*v.get("contained")), (std::vector<std::string>{"files", "differences", "leftSize", "rightSize"}));
  EXPECT_EQ(keys_of(*v.get("similarPeer")), (std::vector<std::string>{"path", "similarity"}));
  EXPECT_EQ(*v.get("similarPeer")->get("similarity"), Value(87));
  EXPECT_EQ(keys_of(*v.get("lastSync")), (std::vector<std::string>{"left", "right"}));
}

// Writes the same entry twice, first without a message and then with one; the second list must
// equal the first with a single key added at the end.
TEST(FolderEntryWriting, ArchiveContentsWritesMessageLastOnlyWhenPresent) {
  FolderEntryDifference e = bare_entry();
  e.archive_contents = FolderArchiveContents{"compared", true, 4, 0, 0, std::nullopt};
  EXPECT_EQ(keys_of(*to_value(e).get("archiveContents")),
            (std::vector<std::string>{"state", "sameContents", "entries", "differences", "listed"}));
  e.archive_contents->message = "Same members";
  EXPECT_EQ(keys_of(*to_value(e).get("archiveContents")),
            (std::vector<std::string>{"state", "sameContents", "entries", "differences", "listed", "message"}));
}

}  // namespace
}  // namespace quorvel::domain
