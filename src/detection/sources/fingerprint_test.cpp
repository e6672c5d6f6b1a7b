/*
 * Checks fingerprints against known digests and against each other, using real files in a scratch
 * folder. File cases compare with SHA-256 values, while folder cases change one property at a time
 * and ask whether the fingerprint moves. Since writing a file also resets its modification time,
 * the folder cases set that time again after each write; otherwise a changed clock would hide what
 * is being tested. The last case runs with reduced rights to reach the error for a folder that
 * cannot be listed.
 */
#include "detection/sources/fingerprint.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/file_io/scratch_test_support.hpp"
#include "detection/sources/unprivileged_test_support.hpp"

namespace quorvel::sources {
namespace {

using namespace std::string_view_literals;

// The SHA-256 digest of zero bytes. An empty folder has it too, because no records means nothing
// is fed to the digest.
constexpr std::string_view empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Sets access and modification time to a whole second. A link is changed itself, not its target.
void set_modified(const std::filesystem::path& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TEST(Fingerprint, FilesAreTheDigestOfTheirBytes) {
  file_io::ScratchFolder folder;
  EXPECT_EQ(fingerprint_bytes(""), empty_digest);
  EXPECT_EQ(fingerprint(folder.write("empty", "")), empty_digest);
  EXPECT_EQ(fingerprint("/dev/null"), empty_digest);
  std::filesystem::create_directory(folder / "nothing");
  EXPECT_EQ(fingerprint(folder / "nothing"), empty_digest);
  EXPECT_EQ(fingerprint(folder.write("abc", "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Larger than the 65,536-byte read block: three full blocks and 3,392 bytes more, so the digest
  // must carry over from block to block.
  const std::string big(200'000, 'q');
  EXPECT_EQ(fingerprint(folder.write("big", big)), fingerprint_bytes(big));

  // The status call fails for a missing path, which is then treated as a file, so the error comes
  // from trying to open it.
  auto missing = fingerprint(folder / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), errors::AppError::Kind::Io);
  EXPECT_EQ(missing.error().io_error()->io_class, errors::IoClass::NotFound);
}

TEST(Fingerprint, SpecialFilesShareOneFingerprintAndAreNotOpened) {
  file_io::ScratchFolder folder;
  const auto fifo = folder / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The sv suffix keeps the zero byte inside the literal; a plain C string would end after the
  // first word.
  const std::string special =
      fingerprint_bytes("special\0FileType { is_file: false, is_dir: false, is_symlink: false, .. }"sv);
  EXPECT_EQ(fingerprint(fifo), special);  // opening it would block
  // This device never reaches an end, so reading it would not return.
  EXPECT_EQ(fingerprint("/dev/zero"), special);
}

TEST(Fingerprint, FoldersFollowNamesKindsSizesAndTimes) {
  file_io::ScratchFolder folder;
  const auto file = folder.write("tree/a.txt", "one");
  folder.write("tree/sub/b.txt", "two");
  set_modified(file, 1'600'000'000);
  const auto tree = folder / "tree";
  const auto original = fingerprint(tree);
  ASSERT_TRUE(original);
  EXPECT_NE(*original, empty_digest);

  // File contents are not read for a folder, only their size and time, so this edit goes
  // unnoticed.
  folder.write("tree/a.txt", "ONE");  // same size
  set_modified(file, 1'600'000'000);
  EXPECT_EQ(fingerprint(tree), original) << "the same size and time give the same fingerprint";

  set_modified(file, 1'600'000'001);
  EXPECT_NE(fingerprint(tree), original);
  set_modified(file, 1'600'000'000);
  // Four bytes instead of three with the time put back, so the size alone differs.
  folder.write("tree/a.txt", "ONE!");
  set_modified(file, 1'600'000'000);
  EXPECT_NE(fingerprint(tree), original);
  folder.write("tree/a.txt", "ONE");
  set_modified(file, 1'600'000'000);
  // Renaming keeps the file's size and time, which leaves the name as the only difference.
  std::filesystem::rename(file, tree / "renamed.txt");
  EXPECT_NE(fingerprint(tree), original);
  std::filesystem::rename(tree / "renamed.txt", file);
  // The root has no record of its own, but sub does, so its new time changes the fingerprint. That
  // is why a fresh value is taken here instead of comparing with the first one.
  set_modified(tree, 1);
  set_modified(tree / "sub", 2);
  const auto restored = fingerprint(tree);

  // A link is recorded as itself, and a folder reached through a link is walked the same.
  std::filesystem::create_directory_symlink(tree, folder / "through-link");
  // Records hold paths relative to the root, so the name used to reach the root does not matter.
  EXPECT_EQ(fingerprint(folder / "through-link"), restored);
  // The link's target does not exist, yet the link is still recorded, because entries are examined
  // without following links.
  std::filesystem::create_symlink("/nowhere", tree / "dangling");
  EXPECT_NE(fingerprint(tree), restored);
}

TEST(Fingerprint, BackupAndPartialNamesAreLeftOut) {
  file_io::ScratchFolder folder;
  folder.write("tree/.quorvel-backups/journal.json", "{}");
  folder.write("tree/.QUORVEL-Backups/x", "x");
  folder.write("tree/.quorvel-partial-123", "half");
  folder.write("tree/deeper/.quorvel-partial-9", "half");
  std::filesystem::create_directory(folder / "tree/empty");
  const auto empty = folder / "tree/empty";
  EXPECT_EQ(fingerprint(empty), empty_digest);
  std::filesystem::remove(empty);
  // Writing the partial file changed the time of deeper, which is recorded even though the file
  // inside it is not. A fixed time keeps that record steady.
  set_modified(folder / "tree/deeper", 5);
  const auto only_deeper = fingerprint(folder / "tree");
  // Removing the skipped entries must change nothing; deeper stays as the only recorded entry.
  std::filesystem::remove_all(folder / "tree/.quorvel-backups");
  std::filesystem::remove_all(folder / "tree/.QUORVEL-Backups");
  std::filesystem::remove(folder / "tree/.quorvel-partial-123");
  EXPECT_EQ(fingerprint(folder / "tree"), only_deeper);
  folder.write("tree/.Quorvel-Partial-1", "counted: the prefix is exact");
  EXPECT_NE(fingerprint(folder / "tree"), only_deeper);

  EXPECT_TRUE(is_skipped_name(".quorvel-backups"));
  EXPECT_TRUE(is_skipped_name(".Quorvel-BACKUPS"));
  // The bare prefix with nothing after it already counts, whereas the backup name must match in
  // full length.
  EXPECT_TRUE(is_skipped_name(".quorvel-partial-"));
  EXPECT_FALSE(is_skipped_name(".Quorvel-Partial-x"));
  EXPECT_FALSE(is_skipped_name(".quorvel-backups2"));
}

TEST(Fingerprint, RecordsAreSortedBeforeDigesting) {
  EXPECT_EQ(hash_of_records({"b", "a"}), hash_of_records({"a", "b"}));
  EXPECT_EQ(hash_of_records({}), empty_digest);
  // One record of one byte is digested as two bytes, the record and its closing NUL.
  EXPECT_EQ(hash_of_records({"a"}), fingerprint_bytes("a\0"sv));
}

TEST(Fingerprint, UnreadableSubfolderNamesIt) {
  file_io::ScratchFolder folder;
  folder.write("tree/closed/x", "x");
  // The child runs with fewer rights and must still be able to pass through the outer folders, so
  // that only closed refuses it.
  std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
  std::filesystem::permissions(folder / "tree", std::filesystem::perms::all);
  std::filesystem::permissions(folder / "tree/closed", std::filesystem::perms::none);
  // Root can list a folder whatever its permission bits say, so the check needs an unprivileged
  // process. The returned number tells which step failed: 1 for an unexpected success, 2 for the
  // wrong kind, 3 for the wrong message.
  const int result = in_unprivileged_child([&] {
    auto print = fingerprint(folder / "tree");
    if (print) return 1;
    if (print.error().kind() != errors::AppError::Kind::NativeTaskFailed) return 2;
    const std::string expected = "IO error for operation on " + (folder / "tree/closed").string() + ": ";
    return print.error().message().starts_with(expected) ? 0 : 3;
  });
  // Restored before the check so that the scratch folder can be emptied again.
  std::filesystem::permissions(folder / "tree/closed", std::filesystem::perms::owner_all);
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace quorvel::sources
