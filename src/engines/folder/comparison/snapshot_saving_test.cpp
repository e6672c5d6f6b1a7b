/*
 * Tests the recording and saving of folder snapshots at two levels. The lower tests hand
 * take_within either a real scan of a scratch folder or entries made by hand, and look at its
 * records and warnings; the upper ones call save and inspect the file it leaves, mostly by reading
 * it back. The helpers scanned_entries and taken supply empty pattern sets and a cancel check that
 * is constantly false, so a test sets only what it is about. Two substitute writers take the place
 * of the atomic write to reach a refused temporary file and a full disk.
 */
#include "engines/folder/comparison/snapshot_saving.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "engines/folder/scan.hpp"
#include "formats/archive/zip/zip_test_support.hpp"
#include "formats/snapshot/reading.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder::snapshot {
namespace {

// Digest of the single byte "x", the content given both to a plain file and to an archive member.
constexpr std::string_view SHA256_OF_X = "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881";

const CancelCheck never = [] { return false; };

// A folder's entries as a snapshot scan sees them.
EntryMap scanned_entries(const std::filesystem::path& root, const FolderCompareOptions& options = {}) {
  // One empty set serves as both the ignore and the include patterns; with no include patterns,
  // nothing is shut out.
  const GlobSet none = *build_globs({}, false);
  const ScanContext context{options, none, none, never, 1'000'000, nullptr};
  auto side = scan(root, context, "Snapshot");
  // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
  // one. After a failed scan the empty map lets the test go on to its own checks.
  EXPECT_TRUE(side) << side.error().describe();
  return side ? std::move(side->entries) : EntryMap();
}

// Calls take_within with no patterns. An empty `limit` hashes every file, and the default
// MemberLimits are the real ones.
std::expected<TakenEntries, errors::AppError> taken(const EntryMap& entries, std::optional<std::uint64_t> limit,
                                                    const FolderCompareOptions& options = {},
                                                    std::vector<std::string> warnings = {}, MemberLimits limits = {}) {
  const GlobSet none = *build_globs({}, false);
  const archives::EntryFilter filter{options, none, none};
  return take_within(entries, limit, filter, std::move(warnings), never, limits);
}

// The pointer is valid as long as `taken` lives. Most callers dereference it at once, so they must
// ask for a path that is recorded; null serves the check that an entry was left out.
const SnapshotEntry* find(const TakenEntries& taken, std::string_view path) {
  for (const SnapshotEntry& entry : taken.entries)
    if (entry.path == path) return &entry;
  return nullptr;
}

std::string whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names tell byte order from folder order: '-' sorts before '/' and '0' after it, so "a-b"
// stands between the folder "a" and its child "a/b". The sizes of 1, 2 and 3 bytes lie below, at
// and above the limit of 2.
TEST(SnapshotSaving, HashesFilesUpToTheLimitAndRecordsTheRest) {
  file_io::ScratchFolder folder;
  folder.write("a-b", "x");
  folder.write("a/b", "xx");
  folder.write("a0", "xxx");
  // The link holds a relative target, which must be recorded as written and not resolved.
  std::filesystem::create_symlink("a-b", folder / "link");
  const auto result = taken(scanned_entries(folder.path()), 2);
  ASSERT_TRUE(result);
  std::vector<std::string> paths;
  for (const SnapshotEntry& entry : result->entries) paths.push_back(entry.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"a", "a-b", "a/b", "a0", "link"}));
  EXPECT_EQ(find(*result, "a-b")->sha256, SHA256_OF_X);
  EXPECT_TRUE(find(*result, "a/b")->sha256);  // exactly the limit
  EXPECT_FALSE(find(*result, "a0")->sha256);
  EXPECT_EQ(find(*result, "a0")->unhashed, "overLimit");
  const SnapshotEntry& link = *find(*result, "link");
  EXPECT_EQ(link.type, "symlink");
  EXPECT_EQ(link.target, "a-b");
  // A link carries neither a digest nor a reason for lacking one, as only files go through the
  // hashing step.
  EXPECT_FALSE(link.sha256 || link.unhashed || link.size);
  const SnapshotEntry& folder_entry = *find(*result, "a");
  EXPECT_EQ(folder_entry.type, "directory");
  EXPECT_FALSE(folder_entry.size);
  EXPECT_TRUE(folder_entry.mode);
  ASSERT_TRUE(folder_entry.modified);
  // The date takes 10 characters, the T 1, the time 8, the point 1, the nanoseconds 9 and the Z 1,
  // which makes 30.
  EXPECT_EQ(folder_entry.modified->size(), 30u);
  EXPECT_TRUE(result->warnings.empty());
  // Without a limit every file is hashed.
  const auto all = taken(scanned_entries(folder.path()), std::nullopt);
  ASSERT_TRUE(all);
  EXPECT_TRUE(find(*all, "a0")->sha256);
}

TEST(SnapshotSaving, KeepsAThousandWarningsAndCountsTheRest) {
  // Both cases end with 1,001 lines, the thousand kept and the closing one. They differ in the
  // number left over: 1 gives the singular sentence, 5 the plural.
  for (const auto& [files, closing] : {std::pair{1'001, "Snapshot: 1 more entry could not be read or was skipped"},
                                       std::pair{1'005, "Snapshot: 5 more entries could not be read or were skipped"}}) {
    // Files gone after the scan cannot be read.
    EntryMap entries;
    for (int i = 0; i < files; ++i) {
      Entry entry;
      entry.kind = EntryKind::File;
      // Below the limit of 10, so the file is really opened and fails, instead of being recorded
      // as over the limit.
      entry.size = 1;
      // Padded with zeros so that byte order equals number order and f0000 yields the first
      // warning.
      entry.relative_path = fmt::format("f{:04}", i);
      entry.path = "/nonexistent-quorvel-test/" + entry.relative_path;
      entries.emplace(entry.relative_path, std::move(entry));
    }
    const auto result = taken(entries, 10);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->warnings.size(), 1'001u);
    EXPECT_EQ(result->warnings.front(), "Snapshot f0000: No such file or directory (os error 2)");
    EXPECT_EQ(result->warnings.back(), closing);
    EXPECT_EQ(find(*result, "f0000")->unhashed, "unreadable");
  }
  // The scan's warnings come first and count towards the thousand.
  EntryMap one;
  // This entry has no size, so the hash limit cannot apply and opening it is still tried.
  Entry gone;
  gone.kind = EntryKind::File;
  gone.relative_path = "gone";
  gone.path = "/nonexistent-quorvel-test/gone";
  one.emplace("gone", gone);
  // The scan's thousand warnings already fill the limit, so the missing file is only counted.
  const auto after_scan = taken(one, 10, {}, std::vector<std::string>(1'000, "Snapshot: x could not be read"));
  ASSERT_TRUE(after_scan);
  EXPECT_EQ(after_scan->warnings.size(), 1'001u);
  EXPECT_EQ(after_scan->warnings.back(), "Snapshot: 1 more entry could not be read or was skipped");
}

TEST(SnapshotSaving, RecordsArchiveMembersWithinTheLimits) {
  file_io::ScratchFolder folder;
  folder.write("two.zip", zip::zip_bytes({{"a.txt", "x"}, {"b/c.txt", "y"}}));
  folder.write("three.zip", zip::zip_bytes({{"a.txt", "x"}, {"b.txt", "y"}, {"c.txt", "z"}}));
  // Its one member is a hidden name, which the options below filter out.
  folder.write("hidden.zip", zip::zip_bytes({{".a", "x"}}));
  // Begins with a ZIP signature and then breaks off, so it is taken for an archive but cannot be
  // listed.
  folder.write("bad.zip", "PK\x03\x04 cut");
  FolderCompareOptions options;
  options.include_hidden = false;
  const EntryMap entries = scanned_entries(folder.path(), options);
  // Three members of one archive are one over a limit of two; two fit it exactly.
  auto result = taken(entries, std::nullopt, options, {}, MemberLimits{2, 10});
  ASSERT_TRUE(result);
  ASSERT_TRUE(find(*result, "two.zip")->archive);
  EXPECT_EQ(find(*result, "two.zip")->archive->state, "listed");
  std::vector<std::string> members;
  for (const auto& member : find(*result, "two.zip")->archive->entries) members.push_back(member.path);
  EXPECT_EQ(members, (std::vector<std::string>{"a.txt", "b/c.txt"}));
  EXPECT_EQ(find(*result, "two.zip")->archive->entries[0].sha256, SHA256_OF_X);
  EXPECT_EQ(find(*result, "three.zip")->archive->state, "tooManyEntries");
  EXPECT_TRUE(find(*result, "three.zip")->archive->entries.empty());
  // Every member filtered out: listed, with none.
  EXPECT_EQ(find(*result, "hidden.zip")->archive, (SnapshotArchive{"listed", {}, 0}));
  EXPECT_EQ(find(*result, "bad.zip")->archive->state, "unreadable");
  // The file's own digest does not depend on whether its members can be listed.
  EXPECT_TRUE(find(*result, "bad.zip")->sha256);

  // An allowance of four takes the two members and the three, whichever comes first, not both.
  result = taken(entries, std::nullopt, options, {}, MemberLimits{3, 4});
  ASSERT_TRUE(result);
  const bool two_listed = find(*result, "two.zip")->archive->state == "listed";
  const bool three_listed = find(*result, "three.zip")->archive->state == "listed";
  EXPECT_NE(two_listed, three_listed);
  // Five is exactly 2 + 3, so both fit in either order; the hidden archive asks for none.
  result = taken(entries, std::nullopt, options, {}, MemberLimits{3, 5});
  ASSERT_TRUE(result);
  EXPECT_EQ(find(*result, "three.zip")->archive->state, "listed");
  EXPECT_EQ(find(*result, "two.zip")->archive->state, "listed");

  // Without archive contents nothing is listed.
  options.compare_archive_contents = false;
  result = taken(entries, std::nullopt, options);
  ASSERT_TRUE(result);
  EXPECT_FALSE(find(*result, "two.zip")->archive);
}

// A ZIP archive whose one member says it is encrypted (general purpose flag bit 0).
std::string encrypted_zip() {
  std::string bytes = zip::zip_bytes({{"secret.txt", "hidden"}});
  // The archive starts with the member's local header, whose flags follow the 4-byte signature and
  // the 2-byte version, at offset 6. The field is little-endian, so bit 0 is in its first byte.
  bytes[6] = static_cast<char>(bytes[6] | 1);
  // The central directory repeats the flags, there at offset 8, after the signature and two
  // version fields. Both copies are set so that the headers agree.
  const std::size_t directory = bytes.find("PK\x01\x02");
  bytes[directory + 8] = static_cast<char>(bytes[directory + 8] | 1);
  return bytes;
}

// An archive that needs a password gives a state in its record and does not fail the snapshot.
TEST(SnapshotSaving, RecordsThatAnArchiveAsksForAPassword) {
  file_io::ScratchFolder folder;
  folder.write("locked.zip", encrypted_zip());
  const auto result = taken(scanned_entries(folder.path()), std::nullopt);
  ASSERT_TRUE(result);
  ASSERT_TRUE(find(*result, "locked.zip")->archive);
  EXPECT_EQ(find(*result, "locked.zip")->archive->state, "passwordRequired");
}

TEST(SnapshotSaving, LeavesOutWhatItCouldNotReadBack) {
  file_io::ScratchFolder folder;
  // A legal file name on Linux, but one that the snapshot's path check rejects.
  folder.write("C:x", "x");
  folder.write("ok", "x");
  folder.write("late", "x");
  // Beyond 2262 a time has no nanosecond count the reader accepts.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {10'413'792'000, 0}};
  struct stat late {};
  // Not every file system can store such a date, so the time is read back and its check is skipped
  // where it did not survive.
  const bool far_time = ::utimensat(AT_FDCWD, (folder / "late").c_str(), times, 0) == 0 &&
                        ::stat((folder / "late").c_str(), &late) == 0 && late.st_mtim.tv_sec == 10'413'792'000;
  const auto result = taken(scanned_entries(folder.path()), std::nullopt);
  ASSERT_TRUE(result);
  EXPECT_FALSE(find(*result, "C:x"));
  // This is the only warning: the time dropped from "late" leaves its record in place and is not
  // reported.
  EXPECT_EQ(result->warnings,
            std::vector<std::string>{"Snapshot C:x: a snapshot cannot record this path, so the entry was left out"});
  if (far_time) {
    EXPECT_FALSE(find(*result, "late")->modified);
  }
  EXPECT_TRUE(find(*result, "ok")->modified);
}

// A trailing slash does not change the name, and "/" has no last component, so the root itself is
// used.
TEST(SnapshotSaving, NamesTheSnapshotByItsRoot) {
  EXPECT_EQ(snapshot_name("/srv/site"), "site");
  EXPECT_EQ(snapshot_name("/srv/site/"), "site");
  EXPECT_EQ(snapshot_name("/"), "/");
  EXPECT_EQ(more_entries_skipped(1), "1 more entry could not be read or was skipped");
  EXPECT_EQ(more_entries_skipped(1'234), "1234 more entries could not be read or were skipped");
}

TEST(SnapshotSaving, SavesAFileTheReaderReadsBack) {
  file_io::ScratchFolder folder;
  folder.write("site/x.txt", "x");
  std::filesystem::create_directories(folder / "site/empty");
  // This mask would cut 0644 down to 0600, so the mode checked below shows that save sets it
  // explicitly. The old mask is restored before the first ASSERT, which could leave the test
  // early.
  const ::mode_t old_mask = ::umask(077);
  // The extension is in capitals on purpose: its case must not matter.
  const auto saved = save(folder / "site", folder / "state.QVSNAPSHOT", {});
  ::umask(old_mask);
  ASSERT_TRUE(saved) << saved.error().describe();
  EXPECT_EQ(saved->path, (folder / "state.QVSNAPSHOT").native());
  EXPECT_EQ(saved->summary.root, (folder / "site").native());
  EXPECT_EQ(saved->summary.name, "site");
  // The file and the empty folder count; the snapshot's own root does not.
  EXPECT_EQ(saved->summary.entry_count, 2u);
  EXPECT_EQ(saved->summary.hashed_files, 1u);
  // The default options do not ask for full hashing, so their content size limit of 5 × 1024 ×
  // 1024 bytes applies.
  EXPECT_EQ(saved->summary.hash_limit, 5'242'880u);
  struct stat status {};
  ASSERT_EQ(::stat((folder / "state.QVSNAPSHOT").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  const std::string bytes = whole_file(folder / "state.QVSNAPSHOT");
  EXPECT_TRUE(bytes.starts_with(R"({"schema":"quorvel/folder-snapshot","version":1,"createdAt":")"));
  EXPECT_FALSE(bytes.ends_with("\n"));
  const auto read_back = read(folder / "state.QVSNAPSHOT");
  ASSERT_TRUE(read_back) << read_back.error().describe();
  EXPECT_EQ(summary_of(*read_back), saved->summary);
  // The scratch folder holds "site" and the snapshot, so no temporary file was left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);

  FolderCompareOptions all;
  all.compare_hash = true;
  const auto every = save(folder / "site", folder / "all.qvsnapshot", all);
  ASSERT_TRUE(every);
  // With compare_hash set there is no limit to record.
  EXPECT_FALSE(every->summary.hash_limit);
}

TEST(SnapshotSaving, RefusesBeforeWritingAnything) {
  file_io::ScratchFolder folder;
  folder.write("site/x.txt", "x");
  folder.write("old.qvsnapshot", "{}");
  folder.write("a.zip", zip::zip_bytes({{"a.txt", "x"}}));
  folder.write("plain.txt", "x");
  // Returns an empty text if the save unexpectedly succeeds, so the comparison with the message
  // fails as well.
  const auto refused = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
    const auto saved = save(from, to, {});
    EXPECT_FALSE(saved);
    return saved ? std::string() : saved.error().describe();
  };
  // The folder is missing too, but the name is checked first, so its message must win.
  EXPECT_EQ(refused(folder / "missing", folder / "state.json"), "A folder snapshot is saved as a .qvsnapshot file");
  // An existing snapshot, an archive, a plain file and a missing path all get the same refusal.
  for (const char* not_a_folder : {"old.qvsnapshot", "a.zip", "plain.txt", "missing"})
    EXPECT_EQ(refused(folder / not_a_folder, folder / "s.qvsnapshot"),
              "A folder snapshot records a folder; choose a folder to save a snapshot of");
  FolderCompareOptions bad;
  // An unclosed bracket does not compile as a pattern, which stops the save before the scan.
  bad.include_patterns = {"[unclosed"};
  EXPECT_FALSE(save(folder / "site", folder / "s.qvsnapshot", bad));
  // Only the start is compared, as the rest is the system's text. The target's parent folder does
  // not exist, so writing in place could not help either.
  EXPECT_EQ(refused(folder / "site", folder / "missing" / "s.qvsnapshot").rfind("The snapshot could not be saved: ", 0), 0u);
  // Several calls above named this target, and none of them may have created it.
  EXPECT_FALSE(std::filesystem::exists(folder / "s.qvsnapshot"));
}

// Acts like a folder that allows no new files; EACCES is the kind of failure that makes save write
// in place.
std::expected<void, errors::IoError> refused_temporary(const std::filesystem::path&, std::string_view,
                                                       const app_group::TemporaryCover&) {
  return std::unexpected(errors::IoError::from_errno(EACCES));
}

// Acts like a full disk, a failure that save must report without falling back.
std::expected<void, errors::IoError> failing_write(const std::filesystem::path&, std::string_view,
                                                   const app_group::TemporaryCover&) {
  return std::unexpected(errors::IoError::from_errno(ENOSPC));
}

TEST(SnapshotSaving, WritesInPlaceWhereNoTemporaryFileMayBeMade) {
  file_io::ScratchFolder folder;
  folder.write("site/x.txt", "x");
  folder.write("s.qvsnapshot", "older and longer content than a snapshot of one file would need, to be truncated ....");
  // Opening an existing file leaves its mode alone, so the 0644 checked below can come only from
  // the chmod in save.
  ASSERT_EQ(::chmod((folder / "s.qvsnapshot").c_str(), 0600), 0);
  const auto saved = save(folder / "site", folder / "s.qvsnapshot", {}, &refused_temporary);
  ASSERT_TRUE(saved) << saved.error().describe();
  const auto read_back = read(folder / "s.qvsnapshot");
  ASSERT_TRUE(read_back) << read_back.error().describe();
  struct stat status {};
  ASSERT_EQ(::stat((folder / "s.qvsnapshot").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);

  const auto failed = save(folder / "site", folder / "s.qvsnapshot", {}, &failing_write);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().describe(), "The snapshot could not be saved: No space left on device (os error 28)");
  // The earlier snapshot must survive the failed save, which shows that the target was not opened
  // and truncated.
  EXPECT_TRUE(read(folder / "s.qvsnapshot"));
}

}  // namespace
}  // namespace quorvel::comparison::folder::snapshot
