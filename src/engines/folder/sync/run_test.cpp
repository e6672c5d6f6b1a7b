/*
 * Tests the synchronization engine from its small parts up to whole runs, on real files in scratch
 * folders. The first groups call fingerprints, the memory of entries moved away and back, journal
 * files, staging paths, copies and plans directly. The last group drives run_mutation from folder
 * L to folder R, and calls abort_mutation on hand-made backups for the rollback cases. Tests that
 * need root, user attributes or file flags skip or stop early where these are not to be had. The
 * moved-back memory is shared by the process, so the test that fills it also empties it.
 */
#include "engines/folder/sync/run.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/file_io/scratch_test_support.hpp"
#include "base/platform/file_copy.hpp"
#include "base/platform/sync_calls.hpp"
#include "engines/folder/sync/apply.hpp"
#include "engines/folder/sync/copying.hpp"
#include "engines/folder/sync/expectations.hpp"
#include "engines/folder/sync/fingerprint.hpp"
#include "engines/folder/sync/internal/sync_fs.hpp"
#include "engines/folder/sync/journal.hpp"
#include "engines/folder/sync/moved_back.hpp"
#include "engines/folder/sync/plan.hpp"
#include "engines/folder/sync/rollback.hpp"

namespace quorvel::comparison::folder {
namespace {

namespace fs = std::filesystem;

// 2001-09-09T01:46:40.123456789Z
constexpr std::int64_t RUN_TEST_SECONDS = 1'000'000'000;
// All nine digits are significant, so a copy that rounded the time to microseconds would not
// compare equal.
constexpr long RUN_TEST_NANOSECONDS = 123'456'789;

// Sets the access and modification times to the same moment, and on a link stamps the link itself.
// A failed ASSERT leaves only this helper, not the test that called it.
void stamp(const fs::path& path, std::int64_t seconds = RUN_TEST_SECONDS, long nanoseconds = RUN_TEST_NANOSECONDS) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A file that cannot be opened reads as empty text, so comparing with a non-empty string also
// proves that the file is there.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The mask 07777 keeps the set-user, set-group and sticky bits beside the nine permission bits. A
// missing path gives 0, since the status starts zeroed.
mode_t mode_of(const fs::path& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// Tries the real thing, because support for user attributes depends on the volume. The probe is
// removed again, so it cannot show up in later attribute comparisons.
bool user_attributes_work(const fs::path& path) {
  return ::lsetxattr(path.c_str(), "user.probe", "1", 1, 0) == 0 && ::lremovexattr(path.c_str(), "user.probe") == 0;
}

// The digests were made apart, with Python's hashlib over the records the walk feeds.
TEST(SyncFingerprints, RecordsOfEachKindDigestAsMadeApart) {
  file_io::ScratchFolder scratch;
  fs::create_directory(scratch / "empty");
  EXPECT_EQ(fingerprint_tree(scratch / "empty", false).value(),
            "cb124f1039ef6beb8783fec2906bb8ed78fbec1f0ea8865874f2ecae31baeede");
  const fs::path file = scratch.write("hello.txt", "hello");
  stamp(file);
  EXPECT_EQ(fingerprint_tree(file, false).value(), "d718fda6c45d7b8d58b338ab1b632e04bfd4dce9dd19d7f1984e0c4662bc8521");
  EXPECT_EQ(fingerprint_tree(file, true).value(), "00300fb2d839024feeb3969cf4f1f67d83c2ed1d663dd58f963fae8eef540913");
  // Five seconds before 1970: the digest has to cope with a negative time.
  stamp(file, -5, 0);
  EXPECT_EQ(fingerprint_tree(file, false).value(), "5470cc3dd6158a0e34d99c3d44c22e3b5a4542ec4edde48f3d4cee23566bf48c");
  // A tree: the folder, its file and a link by its target; .DS_Store adds nothing.
  stamp(scratch.write("tree/a.txt", "hi"));
  // The link's target "x" does not exist, so the walk can only be reading the link's own text.
  fs::create_symlink("x", scratch / "tree/l");
  const std::string tree = "5ac175b8c5ce3dc51919f025bd69d678d01e4c0f564d53e44e1cd27c0ab6510a";
  EXPECT_EQ(fingerprint_tree(scratch / "tree", false).value(), tree);
  scratch.write("tree/.DS_Store", "finder");
  EXPECT_EQ(fingerprint_tree(scratch / "tree", false).value(), tree);
  // Name and place play no part; a touched time changes the metadata form only.
  fs::rename(scratch / "tree", scratch / "elsewhere");
  EXPECT_EQ(fingerprint_tree(scratch / "elsewhere", false).value(), tree);
  // Taken before the new stamp, to show below that the content form ignores the time while the
  // metadata form does not.
  const std::string content = fingerprint_tree(scratch / "elsewhere", true).value();
  stamp(scratch / "elsewhere/a.txt", RUN_TEST_SECONDS + 1);
  EXPECT_NE(fingerprint_tree(scratch / "elsewhere", false).value(), tree);
  EXPECT_EQ(fingerprint_tree(scratch / "elsewhere", true).value(), content);
  EXPECT_FALSE(fingerprint_tree(scratch / "missing", false).has_value());
}

// Looks the entry up by device and inode, which a rename within one volume keeps, so a record can
// be found under the entry's new path. Returns a copy, so the lock is not held while the test
// inspects it.
std::optional<MovedBack> record_of(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  const std::lock_guard lock(MOVED_BACK.lock);
  const auto found = MOVED_BACK.records.find({static_cast<std::uint64_t>(status.st_dev), status.st_ino});
  if (found == MOVED_BACK.records.end()) return std::nullopt;
  return found->second;
}

// Passes the entry's present change time, so the answer depends on whether the entry was touched
// since its return.
bool came_back(const fs::path& path, const std::string& version) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return moved_back_from(static_cast<std::uint64_t>(status.st_dev), status.st_ino, status.st_ctim.tv_sec,
                         status.st_ctim.tv_nsec, version);
}

TEST(SyncMovedBack, AnEntryMovedAwayAndBackUnchangedIsKnownUntilItChanges) {
  file_io::ScratchFolder scratch;
  const fs::path file = scratch.write("a.txt", "text");
  struct stat first {};
  ::lstat(file.c_str(), &first);
  // Built from device, inode and change time before the first move, as the version that must be
  // recognized later.
  const std::string version =
      file_version(static_cast<std::uint64_t>(first.st_dev), first.st_ino, first.st_ctim.tv_sec, first.st_ctim.tv_nsec);
  const fs::path backup = scratch / "ops/a.txt";
  ASSERT_TRUE(move_into_backup(file, backup).has_value());
  ASSERT_TRUE(record_of(backup).has_value());
  // The record is reached through the backup path: the file has moved, but it is still the same
  // inode.
  EXPECT_EQ(record_of(backup)->state, MovedBack::State::away);
  EXPECT_EQ(record_of(backup)->version, version);
  ASSERT_TRUE(restore_backup(backup, file).has_value());
  EXPECT_EQ(record_of(file)->state, MovedBack::State::returned);
  EXPECT_TRUE(came_back(file, version));
  // An unchanged return is not enough; the version asked for must also be the one the entry left
  // with.
  EXPECT_FALSE(came_back(file, "another version"));
  // Moved again after an unchanged return: the first version is kept.
  ASSERT_TRUE(move_into_backup(file, backup).has_value());
  EXPECT_EQ(record_of(backup)->version, version);
  ASSERT_TRUE(restore_backup(backup, file).has_value());
  EXPECT_TRUE(came_back(file, version));
  // Written after it came back: its change time no longer matches.
  std::ofstream(file, std::ios::app) << "more";
  EXPECT_FALSE(came_back(file, version));
}

TEST(SyncMovedBack, AFullMemoryStartsAgainFromEmpty) {
  file_io::ScratchFolder scratch;
  const fs::path file = scratch.write("a.txt", "text");
  {
    // This scope gives the lock back before remember_before_moving works on the same records.
    const std::lock_guard lock(MOVED_BACK.lock);
    MOVED_BACK.records.clear();
    // Fills the memory exactly to its limit, under a device number of all ones that keeps these
    // keys apart from the scratch file's.
    for (std::uint64_t i = 0; i < MOVED_BACK_LIMIT; ++i) MOVED_BACK.records[{~0ULL, i}] = MovedBack{};
  }
  remember_before_moving(file);
  const std::lock_guard lock(MOVED_BACK.lock);
  // One record means that the full memory was emptied and the new entry then added; dropping only
  // the oldest would have left it at the limit.
  EXPECT_EQ(MOVED_BACK.records.size(), 1u);
  // Later tests in this process share the records, so none of the made-up ones stay.
  MOVED_BACK.records.clear();
}

// The fraction is printed with none, three, six or nine digits, the shortest that loses nothing:
// 120,000,000 ns gives ".120" and 123,456,000 ns gives ".123456".
TEST(SyncJournalFiles, TimesPrintWithAsManyFractionDigitsAsTheyNeed) {
  EXPECT_EQ(rfc3339_utc(RUN_TEST_SECONDS, 0), "2001-09-09T01:46:40+00:00");
  EXPECT_EQ(rfc3339_utc(RUN_TEST_SECONDS, 120'000'000), "2001-09-09T01:46:40.120+00:00");
  EXPECT_EQ(rfc3339_utc(RUN_TEST_SECONDS, 123'456'000), "2001-09-09T01:46:40.123456+00:00");
  EXPECT_EQ(rfc3339_utc(RUN_TEST_SECONDS, 123'456'789), "2001-09-09T01:46:40.123456789+00:00");
  // One second before the epoch belongs to the previous day, so the split into day and time must
  // round down, not towards zero.
  EXPECT_EQ(rfc3339_utc(-1, 0), "1969-12-31T23:59:59+00:00");
  // A single nanosecond needs all nine digits, leading zeros included.
  EXPECT_EQ(rfc3339_utc(0, 1), "1970-01-01T00:00:00.000000001+00:00");
}

// Fills in only path, action and source, leaving the other fields at their defaults. That is
// enough for folder dates, journals and the undoing of deletions.
domain::FolderSyncEntryResult entry_at(std::string relative, std::string action = "create",
                                       std::optional<std::string> source = std::nullopt) {
  domain::FolderSyncEntryResult entry;
  entry.relative_path = std::move(relative);
  entry.action = std::move(action);
  entry.source_relative_path = std::move(source);
  return entry;
}

TEST(SyncJournalFiles, FolderDatesNameEveryFolderAboveOnceRootFirstAndNoLinks) {
  file_io::ScratchFolder scratch;
  fs::create_directories(scratch / "a/b");
  fs::create_directories(scratch / "m");
  fs::create_directory_symlink("a", scratch / "linked");
  // Stamped after all folders and the link are made, as adding an entry would change its parent's
  // time again.
  for (const char* folder : {"", "a", "a/b", "m"}) stamp(scratch / folder, RUN_TEST_SECONDS, 7);
  // The four entries cover the cases: "a" is shared by two of them, "n" does not exist, "m" counts
  // only as the source of a move, and "linked" is a link to a folder.
  const auto dates = folder_dates(
      scratch.path(), {entry_at("a/b/c.txt"), entry_at("a/d.txt"), entry_at("n/x", "move", "m/x"), entry_at("linked/z")});
  std::vector<std::string> paths;
  for (const auto& date : dates) paths.push_back(date.relative_path);
  // "a" appears once, parents stand before children, and neither "n" nor "linked" is listed.
  EXPECT_EQ(paths, (std::vector<std::string>{"", "a", "a/b", "m"}));
  EXPECT_EQ(dates[0].seconds, RUN_TEST_SECONDS);
  EXPECT_EQ(dates[0].nanoseconds, 7u);
}

TEST(SyncJournalFiles, TheJournalIsReplacedWholeAndTheBackupsKeepTheirGitignore) {
  file_io::ScratchFolder scratch;
  domain::FolderOperationJournal journal;
  journal.operation_id = "op";
  journal.kind = "sync";
  journal.pending = true;
  journal.sync_result = domain::FolderSyncResult{"op", "leftToRight", {entry_at("a.txt")}, 1, {}};
  ASSERT_TRUE(write_operation_journal(scratch.path(), journal).has_value());
  // The second write meets an existing journal, so the check below proves that it replaces the
  // first text and leaves no temporary file.
  journal.pending = false;
  ASSERT_TRUE(write_operation_journal(scratch.path(), journal).has_value());
  const fs::path folder = scratch / ".quorvel-backups/op";
  EXPECT_EQ(read_text(folder / "journal.json"), domain::journal_json(journal));
  EXPECT_FALSE(fs::exists(folder / "journal.json.tmp"));
  EXPECT_EQ(read_text(scratch / ".quorvel-backups/.gitignore"), "*\n");
  // What the operation keeps stays; the rest goes, the backups folder with it when empty.
  scratch.write(".quorvel-backups/.gitignore", "mine\n");
  // A real backup file and a nest of empty folders, to tell apart what the clean-up has to keep
  // and what it may remove.
  scratch.write(".quorvel-backups/op/docs/old.txt", "backup");
  fs::create_directories(folder / "empty/deeper");
  remove_operation_files(scratch.path(), "op");
  EXPECT_EQ(read_text(folder / "docs/old.txt"), "backup");
  EXPECT_FALSE(fs::exists(folder / "journal.json"));
  EXPECT_FALSE(fs::exists(folder / "empty"));
  EXPECT_EQ(read_text(scratch / ".quorvel-backups/.gitignore"), "mine\n");
  // With the last backup gone, the second clean-up takes the whole backups folder, the changed
  // .gitignore included.
  fs::remove_all(folder / "docs");
  remove_operation_files(scratch.path(), "op");
  EXPECT_FALSE(fs::exists(scratch / ".quorvel-backups"));
}

TEST(SyncJournalFiles, ABackupsFolderThatIsALinkOrAFileIsRefused) {
  file_io::ScratchFolder scratch;
  fs::create_directories(scratch / "dest");
  fs::create_directories(scratch / "elsewhere");
  // No backups folder yet is fine: the check passes before one exists.
  EXPECT_TRUE(ensure_own_backup_folder(scratch / "dest").has_value());
  // The link leads to a real folder inside the scratch folder, so it is refused for being a link
  // and not for pointing nowhere.
  fs::create_directory_symlink("../elsewhere", scratch / "dest/.quorvel-backups");
  auto refused = ensure_own_backup_folder(scratch / "dest");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), BACKUPS_NOT_OWN);
  fs::remove(scratch / "dest/.quorvel-backups");
  scratch.write("dest/.quorvel-backups", "a file");
  EXPECT_FALSE(ensure_own_backup_folder(scratch / "dest").has_value());
}

// A staging path is accepted only as a plain relative path whose last part carries the staging
// prefix. The refused cases cover a missing prefix, "." and ".." parts, a leading slash, an empty
// text, a byte that is not UTF-8 and a place inside the backups folder.
TEST(SyncApplyPieces, StagingPathsAndMissingFolders) {
  const struct {
    const char* text;
    bool accepted;
  } stagings[] = {
      {".quorvel-partial-1", true},       {"docs/.quorvel-partial-ab-3", true}, {"docs/readme.md", false},
      {"../.quorvel-partial-1", false},   {"./.quorvel-partial-1", false},      {"/.quorvel-partial-1", false},
      {"a/../.quorvel-partial-1", false}, {"", false},                          {"docs/.quorvel-partial-\xff", false},
      {".quorvel-backups/.quorvel-partial-1", false},
  };
  for (const auto& staging : stagings) {
    auto checked = validated_staging(staging.text);
    EXPECT_EQ(checked.has_value(), staging.accepted) << staging.text;
    if (!checked) {
      EXPECT_EQ(checked.error().message(), JOURNAL_INVALID);
    }
  }
  file_io::ScratchFolder scratch;
  fs::create_directory(scratch / "a");
  // "a" exists, so only "a/b" is missing. The next case shows the order, outermost first, in which
  // folders can be made one after another.
  EXPECT_EQ(missing_ancestors(scratch.path(), "a/b/c.txt"), (std::vector<std::string>{"a/b"}));
  EXPECT_EQ(missing_ancestors(scratch.path(), "x/y/c.txt"), (std::vector<std::string>{"x", "x/y"}));
  EXPECT_TRUE(missing_ancestors(scratch.path(), "c.txt").empty());
}

TEST(SyncApplyPieces, FullReadsAndFailureWords) {
  file_io::ScratchFolder scratch;
  const fs::path file = scratch.write("big", std::string(100'000, 'b'));
  const sync_fs::Fd fd(::open(file.c_str(), O_RDONLY));
  std::vector<char> buffer(COMPARE_BLOCK);
  // The 100,000 bytes come as one full block of 65,536 and a rest of 34,464. Then 0 marks the end,
  // which is a value and not an error.
  EXPECT_EQ(sync_fs::read_full(fd.get(), buffer.data(), buffer.size()).value(), 65'536u);
  EXPECT_EQ(sync_fs::read_full(fd.get(), buffer.data(), buffer.size()).value(), 34'464u);
  EXPECT_EQ(sync_fs::read_full(fd.get(), buffer.data(), buffer.size()).value(), 0u);
  EXPECT_EQ(sync_fs::read_full(fd.get(), buffer.data(), 0).value(), 0u);
  // Wraps an errno in the same action text each time, so the expected messages differ only in the
  // reason.
  const auto worded = [](int number) {
    return entry_failure("copy a.txt", errors::AppError::io(errors::IoError::from_errno(number))).message();
  };
  EXPECT_EQ(worded(ENOENT), "Could not copy a.txt: it was moved or deleted");
  EXPECT_EQ(worded(EACCES), "Could not copy a.txt: permission was denied");
  EXPECT_EQ(worded(EPERM), "Could not copy a.txt: permission was denied");
  EXPECT_EQ(worded(ENOTDIR), "Could not copy a.txt: a folder in its path is a file");
  // A number without wording of its own falls back to the system's text with the number added.
  EXPECT_EQ(worded(ENOSPC), "Could not copy a.txt: No space left on device (os error 28)");
  // An error that already carries a finished message passes through without the "Could not"
  // prefix.
  EXPECT_EQ(entry_failure("copy a.txt", errors::AppError::native("kept as it is")).message(), "kept as it is");
}

TEST(SyncCopies, TreesCountEveryEntryAndKeepWhatTheSettingsSay) {
  file_io::ScratchFolder scratch;
  scratch.write("src/one.txt", "1");
  const fs::path tool = scratch.write("src/tool", "#!/bin/sh\n");
  fs::create_directories(scratch / "src/empty");
  ::chmod(tool.c_str(), 0755);
  stamp(tool);
  // Stamped last, because making the entries inside changed the folder's time. The copy faces the
  // same order: it has to set a folder's time after filling it.
  stamp(scratch / "src");
  CopySettings keep{nullptr, true, true, true};
  // Four entries are the folder itself, one.txt, tool and empty. The parent "dest" is made on the
  // way and is not counted.
  EXPECT_EQ(copy_entry_recursive(scratch / "src", scratch / "dest/kept", keep).value(), 4u);
  EXPECT_EQ(mode_of(scratch / "dest/kept/tool"), 0755u);
  struct stat status {};
  ::lstat((scratch / "dest/kept").c_str(), &status);
  EXPECT_EQ(status.st_mtim.tv_sec, RUN_TEST_SECONDS);
  EXPECT_EQ(status.st_mtim.tv_nsec, RUN_TEST_NANOSECONDS);
  // The mask is fixed so the expected mode does not depend on who runs the test: a new file's 0666
  // without 022 is 0644. It is put back right after the copy.
  const mode_t mask = ::umask(022);
  CopySettings plain{nullptr, false, false, false};
  EXPECT_EQ(copy_entry_recursive(tool, scratch / "dest/plain", plain).value(), 1u);
  ::umask(mask);
  EXPECT_EQ(mode_of(scratch / "dest/plain"), 0644u);
  ::lstat((scratch / "dest/plain").c_str(), &status);
  // Without kept times the copy has the time of its making, not the stamp of 2001.
  EXPECT_NE(status.st_mtim.tv_sec, RUN_TEST_SECONDS);
  // A link is copied as a link, also to nothing; a pipe ends the copy.
  fs::create_symlink("nowhere", scratch / "src/dangling");
  EXPECT_EQ(copy_entry_recursive(scratch / "src/dangling", scratch / "dest/link", keep).value(), 1u);
  EXPECT_EQ(fs::read_symlink(scratch / "dest/link"), "nowhere");
  // The pipe is put into the tree and not copied alone, so this also shows that an error deep
  // inside ends the whole copy.
  ASSERT_EQ(::mkfifo((scratch / "src/pipe").c_str(), 0644), 0);
  auto refused = copy_entry_recursive(scratch / "src", scratch / "dest/again", keep);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message().find("pipe"), std::string::npos) << refused.error().message();
}

TEST(SyncCopies, SetUserBitsStayOnlyWithTheSourcesOwner) {
  // Only root can give a file away, and the second half needs a source with a foreign owner.
  if (::geteuid() != 0) GTEST_SKIP() << "needs to give a file to another owner";
  file_io::ScratchFolder scratch;
  const fs::path program = scratch.write("program", "binary");
  ::chmod(program.c_str(), 04755);
  CopySettings keep{nullptr, true, true, false};
  ASSERT_TRUE(copy_entry_recursive(program, scratch / "mine", keep).has_value());
  EXPECT_EQ(mode_of(scratch / "mine"), 04755u);
  // The owner changes before the mode is set, because chown can clear the set-user and set-group
  // bits that the test needs.
  ASSERT_EQ(::chown(program.c_str(), 12345, 12345), 0);
  ::chmod(program.c_str(), 06755);
  ASSERT_TRUE(copy_entry_recursive(program, scratch / "theirs", keep).has_value());
  // Both special bits of 06755 are dropped and the plain permissions stay, so a program never
  // gains the copying user's rights.
  EXPECT_EQ(mode_of(scratch / "theirs"), 0755u);
}

TEST(SyncCopies, AReadBackFindsADifferentByteOrSize) {
  file_io::ScratchFolder scratch;
  // Three buffers long, so that the comparison has to go round more than once.
  const fs::path original = scratch.write("original", std::string(3 * VERIFY_BUFFER, 'o'));
  std::string changed(3 * VERIFY_BUFFER, 'o');
  // The changed byte lies in the third buffer and the size stays equal, so a check of the size or
  // of the first block would miss it.
  changed[2 * VERIFY_BUFFER + 5] = 'x';
  EXPECT_TRUE(verify_copy(original, scratch.write("same", std::string(3 * VERIFY_BUFFER, 'o'))).has_value());
  auto differs = verify_copy(original, scratch.write("changed", changed));
  ASSERT_FALSE(differs.has_value());
  EXPECT_EQ(differs.error().message(), "The copy of " + original.string() +
                                           " did not read back the same as the original, so nothing was changed; the "
                                           "disk may be failing or full");
  EXPECT_FALSE(verify_copy(original, scratch.write("short", "o")).has_value());
  // Two empty files are equal; having nothing to read is not a failed read.
  EXPECT_TRUE(verify_copy(scratch.write("empty", ""), scratch.write("empty2", "")).has_value());
}

TEST(SyncCopies, FolderAttributesAreMadeEqualKeepingTheSystemsOwn) {
  file_io::ScratchFolder scratch;
  fs::create_directories(scratch / "from");
  fs::create_directories(scratch / "to");
  if (!user_attributes_work(scratch / "from")) GTEST_SKIP() << "this volume keeps no user attributes";
  ::lsetxattr((scratch / "from").c_str(), "user.colour", "blue", 4, 0);
  ::lsetxattr((scratch / "to").c_str(), "user.colour", "red", 3, 0);
  ::lsetxattr((scratch / "to").c_str(), "user.stale", "x", 1, 0);
  ::chmod((scratch / "from").c_str(), 0750);
  // The mode travels with the attributes, as the 0750 below shows.
  ASSERT_TRUE(copy_folder_attributes(scratch / "from", scratch / "to", true).has_value());
  EXPECT_EQ(folder_attributes(scratch / "to"), folder_attributes(scratch / "from"));
  EXPECT_EQ(mode_of(scratch / "to"), 0750u);
  EXPECT_FALSE(copy_folder_attributes(scratch / "missing", scratch / "to", true).has_value());
}

// Setting the immutable flag needs a privilege and a volume with file flags, hence the two skips.
// Unlocking matters to the clean-up too, as an immutable file cannot be deleted.
TEST(SyncCopies, ALockedFileIsUnlocked) {
  file_io::ScratchFolder scratch;
  const fs::path file = scratch.write("locked", "x");
  const sync_fs::Fd fd(::open(file.c_str(), O_RDONLY));
  int flags = 0;
  if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) GTEST_SKIP() << "this volume has no file flags";
  flags |= FS_IMMUTABLE_FL;
  if (::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) != 0) GTEST_SKIP() << "not allowed to lock a file here";
  EXPECT_EQ(platform::unlock_file(fd.get()), 0);
  ASSERT_EQ(::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags), 0);
  EXPECT_EQ(flags & FS_IMMUTABLE_FL, 0);
}

// L is the source and R the destination, following from the fixed direction. Only the items, the
// moves and the keeping of times vary between tests.
MutationRequest request_between(const file_io::ScratchFolder& scratch, std::vector<SyncItem> items,
                                std::vector<MovePair> moves = {}, bool keep_times = true) {
  MutationRequest request;
  request.items = std::move(items);
  request.moves = std::move(moves);
  request.copy_settings = CopySettings{nullptr, keep_times, true, false};
  request.kind = "sync";
  request.left_root = scratch / "L";
  request.right_root = scratch / "R";
  request.direction = "leftToRight";
  return request;
}

TEST(SyncPlans, MovesThenDeletionsThenCopiesWithTheirIntendedFingerprints) {
  file_io::ScratchFolder scratch;
  scratch.write("L/new.txt", "new");
  scratch.write("R/gone.txt", "gone");
  scratch.write("R/old/m.txt", "moved");
  fs::create_directories(scratch / "L/same");
  fs::create_directories(scratch / "R/same");
  // Planning leaves both trees as they are, so the second pass can work on the same files. Each
  // pass gets fresh names.
  for (bool keep_times : {true, false}) {
    ExactNames names;
    // The request names the copy before the deletion, so the order checked below comes from the
    // planner and not from the caller.
    auto plan = plan_mutation(scratch / "R", scratch / "L",
                              request_between(scratch, {{"new.txt", "new.txt", true}, {"gone.txt", "gone.txt", false}},
                                              {{"old/m.txt", "moved/m.txt"}}, keep_times),
                              names);
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    ASSERT_EQ(plan->entries.size(), 3u);
    EXPECT_EQ(plan->entries[0].action, "move");
    EXPECT_EQ(plan->entries[0].source_relative_path, "old/m.txt");
    EXPECT_EQ(plan->entries[0].created_directories, (std::vector<std::string>{"moved"}));
    // A move is a rename and keeps the file's time, so its fingerprint includes metadata on both
    // passes.
    EXPECT_TRUE(plan->entries[0].intended_fingerprint->starts_with("metadata:"));
    EXPECT_EQ(plan->entries[1].action, "delete");
    EXPECT_EQ(plan->entries[2].action, "create");
    // A copy that does not keep times gets a new one, which cannot be known in advance; only its
    // content can be foretold then.
    EXPECT_TRUE(plan->entries[2].intended_fingerprint->starts_with(keep_times ? "metadata:" : "content:"));
    EXPECT_EQ(plan->entries[2].destination_path, (scratch / "R/new.txt").string());
  }
}

TEST(SyncPlans, FoldersOnBothSidesPlanOnlyWhatDiffersInside) {
  file_io::ScratchFolder scratch;
  for (const char* side : {"L", "R"}) {
    scratch.write(std::string(side) + "/f/same.txt", "same");
    fs::create_symlink("target", scratch / side / "f/link");
  }
  // Same length and different only in the fourth byte, so neither the size nor the start of the
  // file shows the change.
  scratch.write("L/f/last.txt", "abcd");
  scratch.write("R/f/last.txt", "abce");
  scratch.write("L/f/new.txt", "new");
  scratch.write("R/f/only-right.txt", "stays");
  scratch.write("L/f/sub", "a file over a folder");
  fs::create_directories(scratch / "R/f/sub");
  scratch.write("L/f/.quorvel-partial-x", "never planned");
  ExactNames names;
  auto plan = plan_mutation(scratch / "R", scratch / "L", request_between(scratch, {{"f", "f", true}}), names);
  ASSERT_TRUE(plan.has_value()) << plan.error().message();
  std::vector<std::string> planned;
  for (const auto& entry : plan->entries) planned.push_back(entry.action + " " + entry.relative_path);
  // Equal files and links are left out, only-right.txt is not deleted, the partial file is
  // ignored, and a file over a folder counts as an update.
  EXPECT_EQ(planned, (std::vector<std::string>{"update f/last.txt", "create f/new.txt", "update f/sub"}));
  // Returns instead of skipping, because the checks above have already run and count.
  if (!user_attributes_work(scratch / "L/f")) return;
  ::lsetxattr((scratch / "L/f").c_str(), "user.colour", "blue", 4, 0);
  ExactNames again;
  plan = plan_mutation(scratch / "R", scratch / "L", request_between(scratch, {{"f", "f", true}}), again);
  ASSERT_TRUE(plan.has_value());
  // The folder's own attributes come after the entries inside it.
  EXPECT_EQ(plan->entries.back().action, "attributes");
  EXPECT_EQ(plan->entries.back().relative_path, "f");
}

TEST(SyncRuns, RefusalsAndEmptyPlansWriteNothing) {
  file_io::ScratchFolder scratch;
  fs::create_directories(scratch / "L");
  fs::create_directories(scratch / "R");
  MutationRequest wrong = request_between(scratch, {{"a.txt", "a.txt", true}});
  // Differs from the valid word only in one letter's case, so the direction must match exactly.
  wrong.direction = "leftToright";
  auto refused = run_mutation(wrong);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "The synchronization direction is invalid");
  // The item stands on neither side, so it plans no entry: the run succeeds, with an empty result
  // and no journal.
  auto empty = run_mutation(request_between(scratch, {{"missing", "missing", std::nullopt}}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->first.entries.empty());
  EXPECT_FALSE(empty->second.has_value());
  EXPECT_FALSE(fs::exists(scratch / "R/.quorvel-backups"));
}

TEST(SyncRuns, StagingNamesFollowPlanPositionsAndTheJournalEndsNotPending) {
  file_io::ScratchFolder scratch;
  scratch.write("L/docs/a.txt", "a");
  scratch.write("R/gone.txt", "gone");
  scratch.write("R/old.txt", "moved");
  auto first = run_mutation(request_between(
      scratch, {{"docs", "docs", true}, {"gone.txt", "gone.txt", false}}, {{"old.txt", "new.txt"}}));
  ASSERT_TRUE(first.has_value()) << first.error().message();
  const auto& [result, journal] = *first;
  // The shape of a random UUID: "4" opens the third group and one of 8, 9, a or b the fourth.
  EXPECT_TRUE(std::regex_match(result.operation_id,
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  ASSERT_EQ(result.entries.size(), 3u);
  // The move and the deletion take positions 0 and 1 without staging, so the new folder, third in
  // the plan, ends in "-2".
  EXPECT_FALSE(result.entries[0].staging_relative_path.has_value());
  EXPECT_FALSE(result.entries[1].staging_relative_path.has_value());
  EXPECT_EQ(result.entries[2].staging_relative_path, ".quorvel-partial-" + result.operation_id + "-2");
  // The recorded fingerprint must equal a fresh walk over what now stands in the destination,
  // times included.
  EXPECT_EQ(result.entries[2].destination_fingerprint, fingerprint_tree(scratch / "R/docs", false).value());
  ASSERT_TRUE(journal.has_value());
  EXPECT_FALSE(journal->pending);
  const fs::path folder = scratch / "R/.quorvel-backups" / result.operation_id;
  EXPECT_EQ(read_text(folder / "journal.json"), domain::journal_json(*journal));
  // The deleted file lies in the operation folder under its own relative path, which is where an
  // undo looks for it.
  EXPECT_EQ(read_text(folder / "gone.txt"), "gone");
  EXPECT_EQ(read_text(scratch / "R/new.txt"), "moved");
  auto second = run_mutation(request_between(scratch, {{"docs", "docs", true}}));
  ASSERT_TRUE(second.has_value());
  // The identifier is set before the check for an empty plan, so this holds whether or not the
  // second run found work.
  EXPECT_NE(second->first.operation_id, result.operation_id);
}

// Making and removing the backups folder around a journal that could not be written changes the
// root's time: the run puts it back, so "Nothing was changed" holds for the folder dates too.
TEST(SyncRuns, AFailedFirstJournalWriteLeavesTheFolderDatesAsTheyWere) {
  file_io::ScratchFolder scratch;
  scratch.write("L/sub/a.txt", "a");
  fs::create_directories(scratch / "R/sub");
  stamp(scratch / "R/sub", 5, 6);
  // Times of the root and the subfolder differ, so mixing them up on the way back would show.
  stamp(scratch / "R", 7, 8);
  // The journal's rename is the run's first.
  ASSERT_EQ(::setenv(platform::sync_calls::FAULT_VARIABLE, "fail:rename:1:EACCES", 1), 0);
  auto run = run_mutation(request_between(scratch, {{"sub/a.txt", "sub/a.txt", true}}));
  ::unsetenv(platform::sync_calls::FAULT_VARIABLE);
  ASSERT_FALSE(run.has_value());
  // The text grows in steps: EACCES becomes "permission was denied", entry_failure puts the action
  // before it, and the run adds that nothing was changed.
  EXPECT_EQ(run.error().message(), "Could not write to the destination folder: permission was denied. Nothing was changed");
  EXPECT_FALSE(fs::exists(scratch / "R/.quorvel-backups"));
  EXPECT_FALSE(fs::exists(scratch / "R/sub/a.txt"));
  struct stat status {};
  ::lstat((scratch / "R").c_str(), &status);
  EXPECT_EQ(std::pair(status.st_mtim.tv_sec, status.st_mtim.tv_nsec), std::pair(7L, 8L));
  ::lstat((scratch / "R/sub").c_str(), &status);
  EXPECT_EQ(std::pair(status.st_mtim.tv_sec, status.st_mtim.tv_nsec), std::pair(5L, 6L));
}

TEST(SyncRuns, ABackupWhosePlaceIsTakenAgainIsKeptWithItsJournal) {
  file_io::ScratchFolder scratch;
  const fs::path root = scratch / "R";
  const fs::path folder = root / ".quorvel-backups/op";
  scratch.write("R/.quorvel-backups/op/a.txt", "old a");
  // Takes the place the deleted original would return to, while b.txt's place stays free, so one
  // undo fails and the other succeeds.
  scratch.write("R/a.txt", "someone else's a");
  scratch.write("R/.quorvel-backups/op/b.txt", "old b");
  domain::FolderOperationJournal journal;
  journal.operation_id = "op";
  journal.kind = "sync";
  std::vector<domain::FolderSyncEntryResult> entries{entry_at("a.txt", "delete"), entry_at("b.txt", "delete")};
  journal.sync_result = domain::FolderSyncResult{"op", "leftToRight", entries, 2, {}};
  const errors::AppError error = invalid_copy("c.txt changed after comparison; refresh before synchronizing");
  // Both entries count as done and are to be undone. The walk starts with b.txt, so the later
  // failure of a.txt cannot stop its return.
  const errors::AppError worded = abort_mutation(root, folder, journal, entries, 2, 2, error);
  EXPECT_EQ(worded.message(),
            "c.txt changed after comparison; refresh before synchronizing. The changes already made could not all be "
            "rolled back (a.txt: a.txt exists again; move it away before restoring the original); the backup was "
            "kept. Open Undo history to restore it.");
  EXPECT_EQ(read_text(root / "b.txt"), "old b");
  // The foreign file is not overwritten, and the old version stays in the backup.
  EXPECT_EQ(read_text(root / "a.txt"), "someone else's a");
  EXPECT_EQ(read_text(folder / "a.txt"), "old a");
  const std::string kept = read_text(folder / "journal.json");
  // The journal was handed over without pending being set, so the rollback itself has to mark it.
  EXPECT_NE(kept.find("\"pending\": true"), std::string::npos);
  EXPECT_NE(kept.find("\"relativePath\": \"a.txt\""), std::string::npos);
  // b.txt is back in place and must not be offered for restoring a second time.
  EXPECT_EQ(kept.find("\"relativePath\": \"b.txt\""), std::string::npos);
}

TEST(SyncRuns, ACompleteRollbackPutsTheFolderTimesBack) {
  file_io::ScratchFolder scratch;
  const fs::path root = scratch / "R";
  scratch.write("R/.quorvel-backups/op/sub/a.txt", "old a");
  fs::create_directories(root / "sub");
  // Restoring a.txt will change the time of "sub", and removing the backups folder that of the
  // root, so both stamps are lost unless the rollback sets them again.
  stamp(root / "sub", 5, 6);
  stamp(root, 7, 8);
  domain::FolderOperationJournal journal;
  journal.operation_id = "op";
  // The empty path stands for the root; the values repeat the stamps above.
  journal.folder_dates = {{"", 7, 8}, {"sub", 5, 6}};
  std::vector<domain::FolderSyncEntryResult> entries{entry_at("sub/a.txt", "delete")};
  const errors::AppError worded = abort_mutation(root, root / ".quorvel-backups/op", journal, entries, 1, 1,
                                                 errors::AppError::io(errors::IoError::from_errno(EACCES)));
  // One completed entry selects the singular wording.
  EXPECT_EQ(worded.message(),
            "permission was denied. The one change already made was rolled back, so the destination is as it was "
            "before the synchronization");
  EXPECT_EQ(read_text(root / "sub/a.txt"), "old a");
  // Nothing is left to keep after the restore, so the backups folder goes with the operation.
  EXPECT_FALSE(fs::exists(root / ".quorvel-backups"));
  struct stat status {};
  ::lstat(root.c_str(), &status);
  EXPECT_EQ(std::pair(status.st_mtim.tv_sec, status.st_mtim.tv_nsec), std::pair(7L, 8L));
  ::lstat((root / "sub").c_str(), &status);
  EXPECT_EQ(std::pair(status.st_mtim.tv_sec, status.st_mtim.tv_nsec), std::pair(5L, 6L));
}

}  // namespace
}  // namespace quorvel::comparison::folder
