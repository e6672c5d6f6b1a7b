/*
 * Exercises the sync record at three levels: states and refresh on a record in memory, the
 * record's text form, and its files in a scratch folder. The apply_to tests build a Record and a
 * key-ordered list of entries by hand, run the call and read last_sync back from the same entries,
 * which are changed in place. The file tests create both compared folders first, because a record
 * file can only be named from canonical paths. Several tests call twice on the same record, so the
 * second result also depends on what the first call left there.
 */
#include "engines/folder/sync_record/sync_record.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/encodings/sha256.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder::sync_record {
namespace {

using domain::EntryKind;
using domain::FolderDifferenceType;
using folder_content::EntryRecord;

// Builds an entry as a scan would list it. The size and time of a side stay empty when the file is
// not there, so an Added entry fills only the right pair and a Removed entry only the left.
EntryRecord listed_entry(std::string key, FolderDifferenceType type, EntryKind kind = EntryKind::File,
                         std::optional<std::uint64_t> left_size = std::nullopt, std::optional<std::string> left_time = std::nullopt,
                         std::optional<std::uint64_t> right_size = std::nullopt,
                         std::optional<std::string> right_time = std::nullopt) {
  EntryRecord entry;
  // The key is copied here before the next line moves it away; the other order would leave
  // entry.key without its text.
  entry.key = key;
  entry.difference.relative_path = std::move(key);
  entry.difference.difference_type = type;
  entry.difference.entry_type = kind;
  entry.difference.left_size = left_size;
  entry.difference.left_modified = std::move(left_time);
  entry.difference.right_size = right_size;
  entry.difference.right_modified = std::move(right_time);
  return entry;
}

// The folder texts are placeholders that need not exist, since apply_to is told the orientation
// through its swapped argument. Files may be given in any order because the map sorts them.
Record remembering(std::vector<std::pair<std::string, RememberedFile>> files) {
  Record record;
  record.folders = {"/a", "/b"};
  for (auto& [key, file] : files) record.files.emplace(key, file);
  return record;
}

// Wrapped in an optional so that it compares directly with an entry's last_sync, where
// std::nullopt stands for no state.
std::optional<domain::FolderLastSync> last_sync_of(std::string left, std::string right) {
  return domain::FolderLastSync{std::move(left), std::move(right)};
}

TEST(SyncRecordApply, StatesPerSideFromTheRecord) {
  Record record = remembering({{"same.txt", {3, "10", 3, "10"}},
                               {"edited.txt", {3, "10", 3, "10"}},
                               {"both.txt", {3, "10", 3, "10"}},
                               {"gone-left.txt", {3, "10", 3, "10"}},
                               {"gone-edited.txt", {3, "10", 3, "10"}}});
  // Kept in byte order of the keys, as apply_to requires; the expectations below address the
  // entries by their position here.
  std::vector<EntryRecord> entries = {
      listed_entry("both.txt", FolderDifferenceType::Changed, EntryKind::File, 4, "11", 5, "12"),
      listed_entry("edited.txt", FolderDifferenceType::Changed, EntryKind::File, 3, "10", 3, "20"),
      listed_entry("gone-edited.txt", FolderDifferenceType::Added, EntryKind::File, std::nullopt, std::nullopt, 9, "30"),
      listed_entry("gone-left.txt", FolderDifferenceType::Added, EntryKind::File, std::nullopt, std::nullopt, 3, "10"),
      listed_entry("new.txt", FolderDifferenceType::Removed, EntryKind::File, 1, "1"),
      listed_entry("same.txt", FolderDifferenceType::Identical, EntryKind::File, 3, "10", 3, "10"),
  };
  apply_to(record, false, entries, true, true);
  EXPECT_EQ(entries[0].difference.last_sync, last_sync_of("changed", "changed"));
  // The right size is still 3 and only the time went from "10" to "20", so a new time alone is
  // enough for "changed".
  EXPECT_EQ(entries[1].difference.last_sync, last_sync_of("unchanged", "changed"));
  // The left has no such file although it is remembered, hence "deleted"; the right now has 9 and
  // "30" against the remembered 3 and "10".
  EXPECT_EQ(entries[2].difference.last_sync, last_sync_of("deleted", "changed"));
  EXPECT_EQ(entries[3].difference.last_sync, last_sync_of("deleted", "unchanged"));
  // A file that the record does not know gets no state, even though it exists on one side only.
  EXPECT_EQ(entries[4].difference.last_sync, std::nullopt);
  // Identical entries get no state either, although this one is remembered.
  EXPECT_EQ(entries[5].difference.last_sync, std::nullopt);
}

// With the left folder's text after the right one's, the record holds the right folder first.
TEST(SyncRecordApply, SwappedRootsReadTheOtherHalf) {
  Record record = remembering({{"f.txt", {7, "70", 3, "30"}}});
  std::vector<EntryRecord> entries = {listed_entry("f.txt", FolderDifferenceType::Changed, EntryKind::File, 3, "30", 8, "80")};
  // Swapped, the left is held against the second half: 3 and "30" match, while the right's 8 and
  // "80" differ from the first half's 7 and "70".
  apply_to(record, true, entries, true, true);
  EXPECT_EQ(entries[0].difference.last_sync, last_sync_of("unchanged", "changed"));
  // Unswapped, the left's 3 and "30" meet 7 and "70", and the right's 8 and "80" meet 3 and "30",
  // so both differ. The state from the first call is overwritten.
  apply_to(record, false, entries, true, true);
  EXPECT_EQ(entries[0].difference.last_sync, last_sync_of("changed", "changed"));
}

// Deletions are believed unless 20 or more remembered files are missing and they are more than half.
TEST(SyncRecordApply, DeletionTrustAtNineteenTwentyAndHalf) {
  // One row: how many files the record holds, how many of them the left lacks, the two flags
  // handed to apply_to, and whether the missing files should get a state.
  struct Case {
    int remembered;
    int missing_on_left;
    bool scan_complete;
    bool gitignore_off;
    bool trusted;
  };
  // Both conditions must hold before deletions are doubted. 20 of 39 is more than half and
  // refused, 20 of 40 is exactly half and believed, and 10 of 10 is all of them but fewer than 20.
  // The last two rows show that an incomplete scan or active gitignore rules withhold the state
  // even for a single missing file.
  const std::vector<Case> cases = {{38, 19, true, true, true},  {39, 20, true, true, false}, {40, 20, true, true, true},
                                   {100, 19, true, true, true}, {100, 51, true, true, false}, {10, 10, true, true, true},
                                   {10, 1, false, true, false}, {10, 1, true, false, false}};
  for (const Case& c : cases) {
    Record record;
    record.folders = {"/a", "/b"};
    std::vector<EntryRecord> entries;
    for (int i = 0; i < c.remembered; ++i) {
      // Zero padding keeps the generated keys in byte order, "f0002" before "f0010", as the entry
      // list must be.
      const std::string key = fmt::format("f{:04}", i);
      record.files.emplace(key, RememberedFile{1, "1", 1, "1"});
      // The missing files come first, and each row has at least one, so entries[0] below is a
      // missing file in every case.
      if (i < c.missing_on_left)
        entries.push_back(listed_entry(key, FolderDifferenceType::Added, EntryKind::File, std::nullopt, std::nullopt, 1, "1"));
      else
        entries.push_back(listed_entry(key, FolderDifferenceType::Identical, EntryKind::File, 1, "1", 1, "1"));
    }
    apply_to(record, false, entries, c.scan_complete, c.gitignore_off);
    const bool given = entries[0].difference.last_sync.has_value();
    EXPECT_EQ(given, c.trusted) << c.remembered << " " << c.missing_on_left << " " << c.scan_complete << c.gitignore_off;
  }
}

// "a.txt" sorts between "a" and "a/x": a changed file below a one-sided folder still counts.
TEST(SyncRecordApply, AOneSidedFolderSeesEveryKeyBelowIt) {
  Record record = remembering({{"a/x", {1, "1", 1, "1"}}, {"a/y", {1, "1", 1, "1"}}, {"a.txt", {1, "1", 1, "1"}}});
  std::vector<EntryRecord> entries = {
      listed_entry("a", FolderDifferenceType::Removed, EntryKind::Directory),
      listed_entry("a.txt", FolderDifferenceType::Identical, EntryKind::File, 1, "1", 1, "1"),
      listed_entry("a/x", FolderDifferenceType::Removed, EntryKind::File, 2, "9"),
      listed_entry("a/y", FolderDifferenceType::Removed, EntryKind::File, 1, "1"),
  };
  apply_to(record, false, entries, true, true);
  // The folder sums up the remembered files below it: a/x now has 2 and "9" instead of 1 and "1",
  // which is enough for "changed" on the left, while the right has neither file.
  EXPECT_EQ(entries[0].difference.last_sync, last_sync_of("changed", "deleted"));
  // Puts a/x back to its remembered values. The record still holds them, since the refresh takes
  // new values only from identical entries.
  entries[2].difference.left_size = 1;
  entries[2].difference.left_modified = "1";
  apply_to(record, false, entries, true, true);
  EXPECT_EQ(entries[0].difference.last_sync, last_sync_of("unchanged", "deleted"));
  // A folder whose path begins no remembered key gets nothing.
  std::vector<EntryRecord> other = {listed_entry("b", FolderDifferenceType::Added, EntryKind::Directory)};
  apply_to(record, false, other, true, true);
  EXPECT_EQ(other[0].difference.last_sync, std::nullopt);
}

TEST(SyncRecordApply, RefreshRemembersIdenticalFilesAndForgetsVanishedOnes) {
  Record record = remembering({{"kept.txt", {1, "1", 1, "1"}}, {"vanished.txt", {1, "1", 1, "1"}}, {"one-side.txt", {1, "1", 1, "1"}}});
  std::vector<EntryRecord> entries = {
      listed_entry("kept.txt", FolderDifferenceType::Identical, EntryKind::File, 1, "1", 1, "1"),
      listed_entry("new.txt", FolderDifferenceType::Identical, EntryKind::File, 5, "50", 5, "51"),
      listed_entry("one-side.txt", FolderDifferenceType::Removed, EntryKind::File, 1, "1"),
  };
  EntryRecord member = listed_entry("z.zip!/m", FolderDifferenceType::Identical, EntryKind::File, 1, "1", 1, "1");
  // Marks the entry as an archive member; 5 is the length of "z.zip", the part of the key before
  // "!/". Such members must not enter the record even when identical.
  member.archive_key_length = 5;
  entries.push_back(member);
  Record incomplete = record;
  // True because new.txt was added, yet vanished.txt stays: after an incomplete scan, a file that
  // was not listed may still exist.
  EXPECT_TRUE(apply_to(incomplete, false, entries, false, true));
  EXPECT_TRUE(incomplete.files.contains("vanished.txt"));
  // The complete scan lets vanished.txt go. With swapped roots the left values of new.txt, 5 and
  // "50", land in the second half. A file still present on one side keeps its old row, so that its
  // deletion on the other can still be told later.
  EXPECT_TRUE(apply_to(record, true, entries, true, true));
  EXPECT_EQ(record.files, (std::map<std::string, RememberedFile>{
                              {"kept.txt", {1, "1", 1, "1"}}, {"new.txt", {5, "51", 5, "50"}}, {"one-side.txt", {1, "1", 1, "1"}}}));
  // Nothing new: nothing to write.
  EXPECT_FALSE(apply_to(record, true, entries, true, true));
}

TEST(SyncRecordText, PrintsCompactlyAndReadsBackEqual) {
  // The size is the largest 64-bit value, which a detour through a double would alter, and the key
  // needs escaping for its newline and quotes. The keys are given as "b", "a" but must print in
  // byte order.
  Record record = remembering({{"b\n\"x\"", {18446744073709551615ULL, "-5", 0, ""}}, {"a", {1, "2", 3, "4"}}});
  const std::string text = record_text(record);
  EXPECT_EQ(text,
            "{\"schema\":\"quorvel/sync-record\",\"folders\":[\"/a\",\"/b\"],\"files\":{\"a\":[1,\"2\",3,\"4\"],"
            "\"b\\n\\\"x\\\"\":[18446744073709551615,\"-5\",0,\"\"]}}");
  auto read_back = parse_record(text);
  ASSERT_TRUE(read_back.has_value());
  EXPECT_EQ(*read_back, record);
  // Member order, white space and an unknown member do not matter, and the schema "s" passes
  // because parsing does not check it; read does that.
  auto spaced = parse_record(" {\n \"files\" : {}, \"other\": [1], \"folders\": [\"/x\", \"/y\"], \"schema\": \"s\" }\n\t");
  ASSERT_TRUE(spaced.has_value());
  EXPECT_EQ(spaced->schema, "s");
}

TEST(SyncRecordText, RefusesWhatIsNotARecord) {
  const std::string good = "{\"schema\":\"quorvel/sync-record\",\"folders\":[\"/a\",\"/b\"],\"files\":{\"a\":[1,\"2\",3,\"4\"]}}";
  // Shows that the base text parses, so the variants that append to it fail because of the
  // appended part.
  ASSERT_TRUE(parse_record(good).has_value());
  // In turn: text after the object, no object at all, a repeated member, a missing one, a schema
  // of the wrong kind, one folder instead of two, files as an array, a fractional and a negative
  // size, a number as time, a row of three values, and a repeated file key.
  for (const std::string& text : std::vector<std::string>{
           good + "x", good + "{}", "", "[]",
           "{\"schema\":\"quorvel/sync-record\",\"schema\":\"quorvel/sync-record\",\"folders\":[\"/a\",\"/b\"],\"files\":{}}",
           "{\"schema\":\"quorvel/sync-record\",\"folders\":[\"/a\",\"/b\"]}",
           "{\"schema\":1,\"folders\":[\"/a\",\"/b\"],\"files\":{}}",
           "{\"schema\":\"s\",\"folders\":[\"/a\"],\"files\":{}}",
           "{\"schema\":\"s\",\"folders\":[\"/a\",\"/b\"],\"files\":[]}",
           "{\"schema\":\"s\",\"folders\":[\"/a\",\"/b\"],\"files\":{\"a\":[1.5,\"2\",3,\"4\"]}}",
           "{\"schema\":\"s\",\"folders\":[\"/a\",\"/b\"],\"files\":{\"a\":[-1,\"2\",3,\"4\"]}}",
           "{\"schema\":\"s\",\"folders\":[\"/a\",\"/b\"],\"files\":{\"a\":[1,2,3,\"4\"]}}",
           "{\"schema\":\"s\",\"folders\":[\"/a\",\"/b\"],\"files\":{\"a\":[1,\"2\",3]}}",
           "{\"schema\":\"s\",\"folders\":[\"/a\",\"/b\"],\"files\":{\"a\":[1,\"2\",3,\"4\"],\"a\":[1,\"2\",3,\"4\"]}}",
       }) {
    EXPECT_FALSE(parse_record(text).has_value()) << text;
  }
}

TEST(SyncRecordFiles, NamedByBothCanonicalPathsWhicheverComesFirst) {
  file_io::ScratchFolder scratch;
  std::filesystem::create_directories(scratch / "A");
  std::filesystem::create_directories(scratch / "B");
  const std::string a = std::filesystem::canonical(scratch / "A").native();
  const std::string b = std::filesystem::canonical(scratch / "B").native();
  const auto forward = record_file_in(scratch / "records", scratch / "A", scratch / "B");
  // "B/../B" must resolve to plain B, so another spelling of a folder still leads to the same
  // record.
  const auto backward = record_file_in(scratch / "records", scratch / "B/../B", scratch / "A");
  ASSERT_TRUE(forward && backward);
  EXPECT_EQ(forward->path, backward->path);
  EXPECT_FALSE(forward->swapped);
  EXPECT_TRUE(backward->swapped);
  EXPECT_EQ(forward->roots, (std::array<std::string, 2>{a, b}));
  // The NUL keeps pairs apart whose joined texts would be equal, such as "/a" with "/b/c" and
  // "/a/b" with "/c". It is built with a count because a "\0" literal would convert to an empty
  // string. 32 hex digits are the first 16 bytes.
  const std::string expected = encodings::sha256_hex(a + std::string(1, '\0') + b).substr(0, 32) + ".json";
  EXPECT_EQ(forward->path.filename().native(), expected);
  EXPECT_FALSE(record_file_in(scratch / "records", scratch / "A", scratch / "missing").has_value());
}

TEST(SyncRecordFiles, RememberWritesPrivatelyAndKeepsAValidRecord) {
  file_io::ScratchFolder scratch;
  std::filesystem::create_directories(scratch / "A");
  std::filesystem::create_directories(scratch / "B");
  // Neither "data" nor "records" exists yet, so writing has to create both; the mode of the outer
  // one is checked below.
  const auto file = *record_file_in(scratch / "data/records", scratch / "A", scratch / "B");
  remember_at(file);
  auto empty = read(file);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->files.empty());
  struct stat status {};
  ASSERT_EQ(::stat(file.path.c_str(), &status), 0);
  // The mask drops the file type bits and leaves the permissions: owner only, for the record and
  // for the created folder.
  EXPECT_EQ(status.st_mode & 0777, 0600U);
  ASSERT_EQ(::stat((scratch / "data").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700U);
  Record kept = *empty;
  kept.files.emplace("x", RememberedFile{1, "1", 1, "1"});
  write(file.path, kept);
  // A valid record must survive this call with its file "x"; starting over would lose what is
  // known about the pair.
  remember_at(file);
  EXPECT_EQ(read(file), kept);
  // Another pair's record, another schema and a malformed file count as none; remember replaces them.
  for (const std::string& text : {record_text(Record{"quorvel/sync-record", {"/o", "/p"}, {}}),
                                  record_text(Record{"other", file.roots, {}}), std::string("{\"schema\":")}) {
    // The helper is given the path relative to the scratch folder, so the absolute record path is
    // cut down first.
    scratch.write(std::filesystem::relative(file.path, scratch.path()).native(), text);
    EXPECT_FALSE(read(file).has_value());
    remember_at(file);
    EXPECT_EQ(read(file), (Record{"quorvel/sync-record", file.roots, {}}));
  }
}

TEST(SyncRecordFiles, AFailedWriteLeavesTheOldRecordAndNoTemporaryFile) {
  file_io::ScratchFolder scratch;
  std::filesystem::create_directories(scratch / "A");
  std::filesystem::create_directories(scratch / "B");
  const auto file = *record_file_in(scratch / "records", scratch / "A", scratch / "B");
  Record old{"quorvel/sync-record", file.roots, {{"old", {1, "1", 1, "1"}}}};
  write(file.path, old);
  std::filesystem::path unfinished = file.path;
  // Swaps ".json" for ".unfinished", giving the temporary name that write uses for this record.
  unfinished.replace_extension("unfinished");
  // The rename fails: a folder stands where the temporary file would go.
  std::filesystem::create_directories(unfinished);
  Record next = old;
  next.files.emplace("new", RememberedFile{2, "2", 2, "2"});
  write(file.path, next);
  // write reports nothing, so reading the file back is the only way to see that the old content is
  // intact.
  EXPECT_EQ(read(file), old);
  std::filesystem::remove(unfinished);
  // A temporary file left by a killed writer is harmless: the next write replaces it.
  scratch.write(std::filesystem::relative(unfinished, scratch.path()).native(), "{\"half");
  // The name is free of the folder but now holds half a text; the result must be the whole new
  // record, not a mixture.
  write(file.path, next);
  EXPECT_EQ(read(file), next);
  EXPECT_FALSE(std::filesystem::exists(unfinished));
}

TEST(SyncRecordFiles, ApplyReadsAndRefreshesTheFile) {
  file_io::ScratchFolder scratch;
  std::filesystem::create_directories(scratch / "A");
  std::filesystem::create_directories(scratch / "B");
  const auto file = *record_file_in(scratch / "records", scratch / "A", scratch / "B");
  std::vector<EntryRecord> entries = {listed_entry("f", FolderDifferenceType::Identical, EntryKind::File, 2, "5", 2, "6")};
  apply_at(file, entries, true, true);
  // Without an existing record, applying neither gives states nor starts a record; only
  // remembering a pair does that.
  EXPECT_FALSE(std::filesystem::exists(file.path));
  remember_at(file);
  apply_at(file, entries, true, true);
  // Identical files may have different times, so each side's own time is kept: "5" for the first
  // folder and "6" for the second.
  EXPECT_EQ(read(file)->files.at("f"), (RememberedFile{2, "5", 2, "6"}));
}

}  // namespace
}  // namespace quorvel::comparison::folder::sync_record
