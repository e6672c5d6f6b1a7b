/*
 * Checks the record form of folder entries in both directions. Two sample entries, one with the
 * bare minimum and one with every written member set, are turned into records, and most reading
 * tests then remove or replace single members of such a record and read it again. The tests pin
 * the exact key order, which keys may be absent or null, and that a refused read names the
 * offending key.
 */
#include "formats/domain/folder_entry.hpp"

#include <gtest/gtest.h>

#include "formats/domain/key_listing_test_support.hpp"

namespace quorvel::domain {
namespace {

using testing::keys_of;
using value::Value;

// The smallest sample: the path, status, kind and description are set and every other optional
// stays empty.
FolderEntryDifference bare_entry() {
  FolderEntryDifference e;
  e.relative_path = "docs/readme.md";
  e.difference_type = FolderDifferenceType::Changed;
  e.entry_type = EntryKind::File;
  e.description = "Contents differ";
  return e;
}

// Sets every optional member, with different values on the left and right so that a mixed-up pair
// shows in a comparison. The unread side keeps its default because it is not written, and any
// other value would not read back equal.
FolderEntryDifference full_entry() {
  FolderEntryDifference e = bare_entry();
  e.left_relative_path = "docs/README.md";
  e.right_relative_path = "doc/readme.md";
  e.left_entry_type = EntryKind::File;
  e.right_entry_type = EntryKind::Symlink;
  // Zero is a known size and must stay distinct from an unset one, which is written as null.
  e.left_size = 0;
  // The largest 64-bit unsigned value, which neither a signed 64-bit integer nor a double could
  // carry exactly.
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

// The keys written on every entry, in writing order; the comparison with keys_of covers the order
// too.
const std::vector<std::string> always_keys = {
    "relativePath", "leftRelativePath", "rightRelativePath", "differenceType", "entryType", "leftSize",
    "rightSize",    "leftModified",     "rightModified",     "leftHash",       "rightHash", "leftTarget",
    "rightTarget",  "leftFingerprint",  "rightFingerprint",  "movePeerPath",   "description"};

TEST(FolderEntryWriting, NoOptionalFieldWritesSeventeenKeysWithNulls) {
  Value v = to_value(bare_entry());
  EXPECT_EQ(keys_of(v), always_keys);
  int nulls = 0;
  for (const auto& [key, member] : v.as_object()) nulls += member.is_null();
  // Of the 17 keys, the path, status, kind and description hold values, which leaves 13 nulls.
  EXPECT_EQ(nulls, 13);
}

TEST(FolderEntryWriting, EveryFieldSetWritesTwentySevenKeysInOrder) {
  Value v = to_value(full_entry());
  // The ten keys that depend on a value appear at their own places among the 17 fixed ones, not
  // gathered at the end.
  EXPECT_EQ(keys_of(v),
            (std::vector<std::string>{
                "relativePath",   "leftRelativePath", "rightRelativePath", "differenceType",  "entryType",
                "leftEntryType",  "rightEntryType",   "leftSize",          "rightSize",       "leftModified",
                "rightModified",  "leftHash",         "rightHash",         "leftTarget",      "rightTarget",
                "leftFingerprint", "rightFingerprint", "leftVersion",       "rightVersion",    "movePeerPath",
                "description",    "archivePath",      "archiveContents",   "contained",       "similarPeer",
                "movedFolderPeer", "lastSync"}));
  EXPECT_EQ(*v.get("rightSize"), Value(18446744073709551615ull));
  EXPECT_EQ(keys_of(*v.get("contained")), (std::vector<std::string>{"files", "differences", "leftSize", "rightSize"}));
  EXPECT_EQ(keys_of(*v.get("similarPeer")), (std::vector<std::string>{"path", "similarity"}));
  EXPECT_EQ(*v.get("similarPeer")->get("similarity"), Value(87));
  EXPECT_EQ(keys_of(*v.get("lastSync")), (std::vector<std::string>{"left", "right"}));
}

TEST(FolderEntryWriting, ArchiveContentsWritesMessageLastOnlyWhenPresent) {
  FolderEntryDifference e = bare_entry();
  e.archive_contents = FolderArchiveContents{"compared", true, 4, 0, 0, std::nullopt};
  EXPECT_EQ(keys_of(*to_value(e).get("archiveContents")),
            (std::vector<std::string>{"state", "sameContents", "entries", "differences", "listed"}));
  e.archive_contents->message = "Same members";
  EXPECT_EQ(keys_of(*to_value(e).get("archiveContents")),
            (std::vector<std::string>{"state", "sameContents", "entries", "differences", "listed", "message"}));
}

TEST(FolderEntryReading, WrittenEntriesReadBackEqual) {
  // Covers archive contents without a message, which neither the bare nor the full sample has.
  FolderEntryDifference quiet_archive = bare_entry();
  quiet_archive.archive_contents = FolderArchiveContents{"same", true, 2, 0, 0, std::nullopt};
  for (const FolderEntryDifference& e : {bare_entry(), full_entry(), quiet_archive}) {
    auto read = read_folder_entry(to_value(e));
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(*read, e);
  }
  auto list = read_folder_entries(Value(value::Array{to_value(bare_entry()), to_value(full_entry())}));
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(*list, (std::vector<FolderEntryDifference>{bare_entry(), full_entry()}));
}

TEST(FolderEntryReading, MissingRequiredKeyIsNamed) {
  for (const char* key : {"relativePath", "differenceType", "entryType", "description"}) {
    // The record is built anew for each key, so exactly one is missing and the error can only be
    // about that one.
    Value v = to_value(bare_entry());
    v.as_object().remove(key);
    auto read = read_folder_entry(v);
    ASSERT_FALSE(read.has_value()) << key;
    EXPECT_EQ(read.error().kind(), errors::AppError::Kind::StoredDataInvalid);
    // The key is searched for with its quotes, so a longer word that merely contains it does not
    // count.
    EXPECT_NE(read.error().text().find(std::string("\"") + key + "\""), std::string::npos) << read.error().text();
  }
}

TEST(FolderEntryReading, OptionalMembersMayBeMissingOrNull) {
  Value v = to_value(full_entry());
  // These keys are removed while the next group is set to null; both must read as unset.
  for (const char* key : {"leftSize", "leftHash", "leftVersion", "similarPeer"}) v.as_object().remove(key);
  for (const char* key : {"rightSize", "rightHash", "contained", "lastSync", "archiveContents", "archivePath"}) {
    v[key] = Value();
  }
  // A key the reader does not know must not fail the read.
  v["documentChange"] = Value(true);
  auto read = read_folder_entry(v);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_FALSE(read->left_size.has_value());
  EXPECT_FALSE(read->right_size.has_value());
  EXPECT_FALSE(read->left_hash.has_value());
  EXPECT_FALSE(read->left_version.has_value());
  EXPECT_FALSE(read->similar_peer.has_value());
  EXPECT_FALSE(read->contained.has_value());
  EXPECT_FALSE(read->last_sync.has_value());
  EXPECT_FALSE(read->archive_contents.has_value());
  // A member left alone still reads, so the gaps around it do not disturb it.
  EXPECT_EQ(read->right_version, "1.1");
}

TEST(FolderEntryReading, SimilarityMustFitAByte) {
  // The limit is the byte's range, not 100. 255 is the last value accepted; 256 would wrap to 0 if
  // it were narrowed unchecked, and -1 is not an unsigned number.
  for (auto [similarity, readable] : {std::pair{0, true}, {100, true}, {255, true}, {256, false}, {300, false}, {-1, false}}) {
    Value v = to_value(full_entry());
    v["similarPeer"]["similarity"] = Value(similarity);
    auto read = read_folder_entry(v);
    EXPECT_EQ(read.has_value(), readable) << similarity;
    if (read) {
      EXPECT_EQ(read->similar_peer->similarity, similarity);
    }
  }
}

TEST(FolderEntryReading, NestedRecordsNeedAllTheirKeysButTheMessage) {
  struct Case {
    const char* record;
    const char* key;
  };
  // Each row removes one key from one nested record, and the error must name that inner key.
  const Case cases[] = {{"contained", "rightSize"},     {"contained", "files"},         {"similarPeer", "path"},
                        {"similarPeer", "similarity"},  {"lastSync", "left"},           {"lastSync", "right"},
                        {"archiveContents", "state"},   {"archiveContents", "sameContents"},
                        {"archiveContents", "listed"}};
  for (const Case& c : cases) {
    Value v = to_value(full_entry());
    v[c.record].as_object().remove(c.key);
    auto read = read_folder_entry(v);
    ASSERT_FALSE(read.has_value()) << c.record << "." << c.key;
    EXPECT_NE(read.error().text().find(c.key), std::string::npos) << read.error().text();
  }
  // The message is the one nested member that may be absent, so the same removal succeeds here.
  Value v = to_value(full_entry());
  v["archiveContents"].as_object().remove("message");
  EXPECT_TRUE(read_folder_entry(v).has_value());
}

TEST(FolderEntryReading, WrongTypesFail) {
  struct Case {
    const char* key;
    Value value;
    // Rows without a third member expect the read to be refused.
    bool reads = false;
  };
  // A size must be a non-negative integer: 3 reads, but -1, 3.0 and the text "3" do not. Null is
  // refused for the description because that member is required, whereas an optional member would
  // accept it.
  const Case cases[] = {
      {"leftSize", Value(3), true},
      {"leftSize", Value(-1)},
      {"leftSize", Value(*value::Number::from_f64(3.0))},
      {"leftSize", Value("3")},
      {"leftHash", Value(1)},
      {"description", Value()},
      {"entryType", Value(false)},
      {"contained", Value("5 files")},
      {"lastSync", Value::array()},
  };
  for (const Case& c : cases) {
    Value v = to_value(full_entry());
    v[c.key] = c.value;
    if (c.reads) {
      EXPECT_TRUE(read_folder_entry(v).has_value()) << c.key;
    } else {
      EXPECT_TRUE(testing::refused_naming(read_folder_entry(v), c.key));
    }
  }
  Value v = to_value(full_entry());
  // A wrong type inside a nested record fails the entry as well.
  v["archiveContents"]["sameContents"] = Value("yes");
  EXPECT_FALSE(read_folder_entry(v).has_value());
  EXPECT_FALSE(read_folder_entry(Value::array()).has_value());
  // The first entry is good, yet the list is refused because of the second.
  EXPECT_FALSE(read_folder_entries(Value(value::Array{to_value(bare_entry()), Value(1)})).has_value());
}

}  // namespace
}  // namespace quorvel::domain
