/*
 * Checks the JSON form of the folder synchronization and copy records by listing the keys of the
 * written values in order and looking at selected members. The tests build records, pass them to
 * to_value and separate two cases that are easy to confuse: a key present with null and a key that
 * is absent. The last test goes through journal_json instead and looks at the text itself, so it
 * also depends on spacing and line breaks.
 */
#include "formats/domain/sync_records.hpp"

#include <gtest/gtest.h>

#include "formats/domain/key_listing_test_support.hpp"

namespace quorvel::domain {
namespace {

using testing::keys_of;
using value::Value;

// Sets just the three plain strings. The optional fields stay unset and the directory list empty,
// so a test adds only what it is about.
FolderSyncEntryResult copied_entry() {
  FolderSyncEntryResult e;
  e.relative_path = "a/b.txt";
  e.action = "copyLeftToRight";
  e.destination_path = "/right/a/b.txt";
  return e;
}

TEST(SyncRecordWriting, EntryWithoutStagingCopyWritesEightKeys) {
  Value v = to_value(copied_entry());
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"relativePath", "sourceRelativePath", "action", "destinationPath",
                                                  "replacedRelativePath", "destinationFingerprint",
                                                  "intendedFingerprint", "createdDirectories"}));
  // An unset source is written as null and an empty directory list as an empty array; neither key
  // is dropped.
  EXPECT_TRUE(v.get("sourceRelativePath")->is_null());
  EXPECT_EQ(*v.get("createdDirectories"), Value::array());
}

TEST(SyncRecordWriting, EntryWithStagingCopyWritesItLast) {
  FolderSyncEntryResult e = copied_entry();
  e.created_directories = {"a"};
  e.staging_relative_path = "a/.b.txt.partial";
  Value v = to_value(e);
  // The optional key comes after the eight fixed ones, so its presence does not shift their order.
  EXPECT_EQ(keys_of(v).back(), "stagingRelativePath");
  EXPECT_EQ(*v.get("createdDirectories"), Value(value::Array{Value("a")}));
}

TEST(SyncRecordWriting, ResultLeavesOutEmptyNotes) {
  // The fields are given in declaration order: id, direction, entries, changed count, notes. The
  // final empty braces are the notes, which is why the first key list ends at changedEntries.
  FolderSyncResult r{"op-1", "leftToRight", {copied_entry()}, 1, {}};
  EXPECT_EQ(keys_of(to_value(r)), (std::vector<std::string>{"operationId", "direction", "entries", "changedEntries"}));
  r.notes = {"One file was skipped"};
  EXPECT_EQ(keys_of(to_value(r)).back(), "notes");
}

// The entry was overwritten but has no backup path, and backupPath is still written, as null.
TEST(SyncRecordWriting, CopyResultWritesEveryKey) {
  FolderCopyResult c{"a", "left", 3, true, "op-2", std::nullopt, "/right/a"};
  Value v = to_value(c);
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"relativePath", "fromSide", "copiedEntries", "overwritten",
                                                  "operationId", "backupPath", "destinationPath"}));
  EXPECT_TRUE(v.get("backupPath")->is_null());
}

TEST(SyncRecordWriting, JournalWithoutCopyOrDatesWritesNullCopyAndNoDates) {
  FolderOperationJournal j;
  j.operation_id = "op-3";
  j.kind = "sync";
  j.pending = true;
  j.created_at = "2026-03-04T05:06:07Z";
  j.left_root = "/l";
  j.right_root = "/r";
  // A sync result without entries is still a set one, so it must be written as an object and not
  // as null like the missing copy result.
  j.sync_result = FolderSyncResult{"op-3", "rightToLeft", {}, 0, {}};
  Value v = to_value(j);
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"operationId", "kind", "pending", "createdAt", "leftRoot", "rightRoot",
                                                  "copyResult", "syncResult"}));
  EXPECT_TRUE(v.get("copyResult")->is_null());
  EXPECT_TRUE(v.get("syncResult")->is_object());

  // Negative seconds must keep their sign, and 999999999 is the largest nanosecond count below a
  // full second.
  j.folder_dates = {FolderDate{"a", -5, 999999999}};
  v = to_value(j);
  EXPECT_EQ(keys_of(v).back(), "folderDates");
  // This refers into v, so v must not be assigned again while date is in use.
  const Value& date = *v.get("folderDates")->at(0);
  EXPECT_EQ(keys_of(date), (std::vector<std::string>{"relativePath", "seconds", "nanoseconds"}));
  EXPECT_EQ(*date.get("seconds"), Value(-5));
  EXPECT_EQ(*date.get("nanoseconds"), Value(999999999));
}

TEST(SyncRecordWriting, JournalTextIsIndentedByTwoSpaces) {
  FolderOperationJournal j{"op", "copy", false, "2026-01-01T00:00:00Z", "/l", "/r",
                           FolderCopyResult{"a", "left", 1, false, "op", "/l/.backup/a", "/r/a"}, std::nullopt, {}};
  const std::string text = journal_json(j);
  // The first 24 characters are the brace, the line break, two spaces and the first member up to
  // and including its comma.
  EXPECT_EQ(text.substr(0, 24), "{\n  \"operationId\": \"op\",");
  EXPECT_NE(text.find("\n  \"copyResult\": {\n    \"relativePath\": \"a\","), std::string::npos) << text;
  // No comma follows the null, which shows that syncResult is the last member when there are no
  // folder dates.
  EXPECT_NE(text.find("\n  \"syncResult\": null\n}"), std::string::npos) << text;
  EXPECT_EQ(text.find("folderDates"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::domain
