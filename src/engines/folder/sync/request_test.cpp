/*
 * Tests the checks ahead of a synchronization by catching the request that would reach the run.
 * Most cases record an entry's fingerprint from a fake disk, send it as an expectation, and then
 * look at the refusal text or at the captured moves and items. Cases that need real archives,
 * pipes or links use scratch files and the real disk. The runs passed in only record, answer or
 * report a failure, so no test here carries out a synchronization.
 */
#include "engines/folder/sync/request.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engines/folder/entry.hpp"
#include "engines/folder/sync/fake_disk_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder {
namespace {

using Expectations = std::vector<domain::FolderSyncExpectation>;

// Scratch roots that exist on the real disk (for their canonical forms), mirrored on a fake disk
// that holds the entries.
struct RequestRoots {
  // Holds the real L and R folders, which have to exist for as long as requests are made on them.
  file_io::ScratchFolder scratch;
  std::filesystem::path left;
  std::filesystem::path right;
  testing::FakeDisk disk;
  // Stays empty until a request passes all checks, which is how a test sees that a refusal came
  // before the run. A later refusal does not clear it.
  std::optional<MutationRequest> received;

  RequestRoots() {
    // Canonical from the start, because the checks ask the fake disk about canonical paths. If the
    // scratch folder lay behind a symbolic link, other spellings would not be found there.
    left = std::filesystem::canonical(scratch.path()) / "L";
    right = std::filesystem::canonical(scratch.path()) / "R";
    std::filesystem::create_directories(left);
    std::filesystem::create_directories(right);
    disk.folder(left.native());
    disk.folder(right.native());
  }

  // Made from the entry's current state on the fake disk, as a comparison would have recorded it.
  // The entry must already exist there, since its status is used directly.
  std::string fingerprint(const std::filesystem::path& full) const {
    return scanned_entry("x", full.native(), EntryFacts::of(*disk.own_status(full)), false).fingerprint();
  }

  // Sends a selection through all checks with default copy settings and the fake disk. On success
  // the request is kept in received, and the result carries one fixed note.
  std::expected<domain::FolderSyncResult, errors::AppError> request(Expectations expectations,
                                                                    std::string direction = "leftToRight") {
    return synchronize_entries_checked(left, right, std::move(expectations), std::move(direction), {}, disk,
                                       [this](MutationRequest request) {
                                         received = std::move(request);
                                         domain::FolderSyncResult result;
                                         result.notes = {"from the run"};
                                         return std::pair{result, std::optional<domain::FolderOperationJournal>()};
                                       });
  }
};

// A fingerprint left out says that the entry was absent on that side, and the recheck holds the
// disk to that too.
domain::FolderSyncExpectation expecting(std::string path, std::optional<std::string> left = std::nullopt,
                                        std::optional<std::string> right = std::nullopt,
                                        std::optional<std::string> peer = std::nullopt) {
  domain::FolderSyncExpectation e;
  e.relative_path = std::move(path);
  e.left_fingerprint = std::move(left);
  e.right_fingerprint = std::move(right);
  e.move_peer_path = std::move(peer);
  return e;
}

std::string request_refusal(const std::expected<domain::FolderSyncResult, errors::AppError>& result) {
  // An unexpected success becomes "(none)", so a comparison of messages fails with readable text
  // instead of reading an error that is not there.
  return result ? std::string("(none)") : result.error().message();
}

// The file is 2 x 1,048,576 = 2,097,152 bytes. With one byte less free the update is refused,
// though both amounts print as "2.0 MB", which shows that bytes are compared and not the rounded
// text.
TEST(SyncRequest, FreeSpaceOfExactlyTheBytesPassesAndOneLessIsRefused) {
  RequestRoots roots;
  roots.disk.file((roots.left / "big.bin").native(), 2'097'152);
  const std::string recorded = roots.fingerprint(roots.left / "big.bin");
  roots.disk.free = 2'097'151;
  auto refused = roots.request({expecting("big.bin", recorded)});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), errors::AppError::Kind::NativeTaskFailed);
  EXPECT_EQ(refused.error().message(),
            "The update copies 2.0 MB into " + roots.right.native() +
                ", whose disk has 2.0 MB free, so nothing was changed. Free some space there, or update fewer entries");
  // The refusal must come before the run is called.
  EXPECT_FALSE(roots.received.has_value());
  roots.disk.free = 2'097'152;
  EXPECT_TRUE(roots.request({expecting("big.bin", recorded)}).has_value());
  ASSERT_TRUE(roots.received.has_value());
  EXPECT_EQ(roots.received->items, (std::vector<SyncItem>{{"big.bin", "big.bin", true}}));
  EXPECT_EQ(roots.received->kind, "sync");
  // 1,572,864 / 1,048,576 = 1.5; the first 32 characters end just after the destination "d,".
  EXPECT_EQ(free_space_refusal(1'572'864, "d", 0).substr(0, 32), "The update copies 1.5 MB into d,");
}

// Folder a holds 600 bytes and its file is selected as well, so 600 + 600 = 1,200 bytes are asked
// for. The 5,000 bytes of gone.txt exist only at the destination and add nothing.
TEST(SyncRequest, NestedSelectionsCountTwiceAndDeletionsNeedNoSpace) {
  RequestRoots roots;
  roots.disk.file((roots.left / "a/big.bin").native(), 600);
  roots.disk.file((roots.right / "gone.txt").native(), 5'000);
  const std::string folder = roots.fingerprint(roots.left / "a");
  const std::string file = roots.fingerprint(roots.left / "a/big.bin");
  const std::string gone = roots.fingerprint(roots.right / "gone.txt");
  roots.disk.free = 1'199;
  EXPECT_FALSE(roots.request({expecting("a", folder), expecting("a/big.bin", file), expecting("gone.txt", {}, gone)}));
  roots.disk.free = 1'200;
  ASSERT_TRUE(roots.request({expecting("a", folder), expecting("a/big.bin", file), expecting("gone.txt", {}, gone)}));
  // The request itself has no doubling: a/big.bin is dropped because a already covers it. The
  // false marks gone.txt, which the source does not have.
  EXPECT_EQ(roots.received->items, (std::vector<SyncItem>{{"a", "a", true}, {"gone.txt", "gone.txt", false}}));
}

// Covers an entry that has vanished, one that has appeared where none was recorded, and one asked
// for by another spelling. The last uses the fingerprint of a.txt itself, so only the letter case
// can be the reason for the refusal.
TEST(SyncRequest, StaleEntriesAreRefusedBeforeTheRun) {
  RequestRoots roots;
  roots.disk.file((roots.left / "a.txt").native(), 3);
  roots.disk.file((roots.right / "new.txt").native(), 3);
  const std::string recorded = roots.fingerprint(roots.left / "a.txt");
  const std::vector<std::pair<domain::FolderSyncExpectation, std::string>> cases = {
      {expecting("deleted.txt", recorded), "left entry deleted.txt changed after the comparison; refresh before synchronizing"},
      {expecting("new.txt", std::nullopt, std::nullopt),
       "right entry new.txt changed after the comparison; refresh before synchronizing"},
      {expecting("A.TXT", recorded), "left entry A.TXT changed after the comparison; refresh before synchronizing"},
  };
  for (const auto& [expectation, message] : cases) {
    EXPECT_EQ(request_refusal(roots.request({expectation})), message);
    EXPECT_FALSE(roots.received.has_value());
  }
}

// Each case would meet a later refusal or the run if its own check were missing, so the messages
// also fix the order of the checks. The entry "a" exists nowhere and has no fingerprints; these
// cases end before entries are rechecked.
TEST(SyncRequest, RootsAndSelectionsRefusedInOrder) {
  RequestRoots roots;
  // An end record with no entries is a complete, empty zip archive, enough for the file to be
  // recognized by its content.
  roots.scratch.write("L/pkg.zip", "PK\x05\x06" + std::string(18, '\0'));
  roots.scratch.write("old.qvsnapshot", "{}");
  roots.scratch.write("plain.txt", "text");
  const std::filesystem::path base = roots.left.parent_path();
  struct Case {
    const char* name;
    std::filesystem::path left;
    std::filesystem::path right;
    Expectations expectations;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"only archive members, even without a right root", roots.left, base / "missing", {expecting("pkg.zip!/a.txt")},
       "The selected entries are inside archives. Files are never copied into or out of an archive. Open the archive "
       "comparison to extract its entries"},
      {"an archive root", roots.left / "pkg.zip", roots.right, {expecting("a")},
       "Files are never copied into or out of an archive. Open the archive comparison to extract its entries"},
      {"a snapshot root", base / "old.qvsnapshot", roots.right, {expecting("a")},
       "The snapshot records its entries\u2019 names, sizes, times, permissions, and hashes, not their content, so "
       "nothing is copied to or from it, and its files cannot be opened"},
      {"a file root", base / "plain.txt", roots.right, {expecting("a")}, "Both folder roots must exist"},
      {"a missing root", base / "nothing", roots.right, {expecting("a")}, "Both folder roots must exist"},
      // Never opened to look for an archive, which would wait for a writer.
      {"a named pipe as a root", base / "pipe.zip", roots.right, {expecting("a")}, "Both folder roots must exist"},
      {"one inside the other", roots.left, roots.left / "inner", {expecting("a")},
       "Folder roots must be distinct and neither folder may be inside the other"},
      {"nothing selected", roots.left, roots.right, {}, "Select at least one folder entry to synchronize"},
  };
  std::filesystem::create_directories(roots.left / "inner");
  // Asserted, because without the pipe the case would pass merely as a missing root. Its .zip name
  // makes it look like an archive.
  ASSERT_EQ(::mkfifo((base / "pipe.zip").c_str(), 0600), 0);
  for (const Case& c : cases) {
    // The real disk is used because the pipe and the archive exist only there. The return type is
    // written out since the empty braces give the lambda nothing to deduce it from.
    auto result = synchronize_entries_checked(c.left, c.right, c.expectations, "leftToRight", {}, real_disk(),
                                              [](MutationRequest) -> std::expected<std::pair<domain::FolderSyncResult, std::optional<domain::FolderOperationJournal>>, errors::AppError> {
                                                ADD_FAILURE() << "the run was reached";
                                                return {};
                                              });
    EXPECT_EQ(request_refusal(result), c.message) << c.name;
  }
}

// The content of pkg.zip is plain text on purpose: a member path is recognized by a regular file
// standing before "!/", not by what the file holds.
TEST(SyncRequest, ArchiveMembersAreLeftOutWithANote) {
  RequestRoots roots;
  roots.scratch.write("L/pkg.zip", "not really an archive");
  roots.disk.file((roots.left / "pkg.zip").native(), 21);
  const auto run_with = [&](Expectations expectations) {
    return synchronize_entries_checked(roots.left, roots.right, std::move(expectations), "leftToRight", {}, real_disk(),
                                       [](MutationRequest) {
                                         domain::FolderSyncResult result;
                                         result.notes = {"from the run"};
                                         return std::pair{result, std::optional<domain::FolderOperationJournal>()};
                                       });
  };
  // gone.txt and other.txt have no fingerprints and exist on neither side, so they pass the
  // recheck. They keep the selection from consisting of archive members alone, which would be
  // refused.
  auto one = run_with({expecting("gone.txt"), expecting("pkg.zip!/a.txt"), expecting("other.txt")});
  ASSERT_TRUE(one.has_value()) << one.error().message();
  // The order matters here: the run's note first, the note on skipped members after it.
  EXPECT_EQ(one->notes, (std::vector<std::string>{
                            "from the run",
                            "1 selected entry inside archives was skipped: files are never copied into or out of an "
                            "archive, though a whole archive is synchronized as a file"}));
  auto two = run_with({expecting("pkg.zip!/a.txt"), expecting("pkg.zip!/b/c.txt"), expecting("gone.txt")});
  ASSERT_TRUE(two.has_value());
  // Two members switch the wording to "entries" and "were"; 52 characters reach just past that
  // part.
  EXPECT_EQ(two->notes.back().substr(0, 52), "2 selected entries inside archives were skipped: fil");
  EXPECT_TRUE(archives::inside_archive(roots.left, "pkg.zip!/a.txt"));
  // The outer archive already decides, so inner.zip need not exist as a file on the disk.
  EXPECT_TRUE(archives::inside_archive(roots.left, "pkg.zip!/inner.zip!/a"));
  // The parts tried are "x", "x!/y" and "x!/y!/pkg.zip". None of them exists below the root,
  // although pkg.zip does directly in it.
  EXPECT_FALSE(archives::inside_archive(roots.left, "x!/y!/pkg.zip!/a"));
  // Without "!/" the path is the archive itself, which is synchronized like any other file.
  EXPECT_FALSE(archives::inside_archive(roots.left, "pkg.zip"));
  EXPECT_FALSE(archives::inside_archive(roots.left, "folder!/a"));
}

// The fingerprints "fa" and "fb" differ, yet the pair is found: the entries are matched by naming
// each other as peers.
TEST(SyncRequest, MovesArePairedOnlyBothWaysAndBothSelected) {
  const auto renamed = expecting("b.txt", "fb", std::nullopt, "a.txt");
  const auto old_place = expecting("a.txt", std::nullopt, "fa", "b.txt");
  EXPECT_EQ(move_pairs({renamed, old_place}, "leftToRight"), (std::vector<MovePair>{{"a.txt", "b.txt"}}));
  // The peer a.txt is not in the selection, so nothing is paired.
  EXPECT_TRUE(move_pairs({renamed}, "leftToRight").empty());
  // Here a.txt names c.txt as its peer, so the link holds in one direction only.
  EXPECT_TRUE(move_pairs({renamed, expecting("a.txt", std::nullopt, "fa", "c.txt")}, "leftToRight").empty());
  // Making the left like the right renames the left's new name back.
  EXPECT_EQ(move_pairs({renamed, old_place}, "rightToLeft"), (std::vector<MovePair>{{"b.txt", "a.txt"}}));
  // The direction is matched by exact spelling; a capital L gives no moves at all.
  EXPECT_TRUE(move_pairs({renamed, old_place}, "LeftToRight").empty());
  // The other way round: only the right has the new name.
  EXPECT_EQ(move_pairs({expecting("n.txt", std::nullopt, "f", "o.txt"), expecting("o.txt", "g", std::nullopt, "n.txt")},
                       "rightToLeft"),
            (std::vector<MovePair>{{"o.txt", "n.txt"}}));
  // Inside a selected folder it is no move.
  EXPECT_TRUE(move_pairs({expecting("d", "fd"), expecting("d/b.txt", "fb", std::nullopt, "a.txt"), old_place}, "leftToRight")
                  .empty());
}

// With no free space at all the rename still passes, because a move adds no item to the walk and 0
// bytes are needed. Without its old name the same entry is a copy of 4 bytes, refused at 0 free
// and accepted at 4.
TEST(SyncRequest, ARenameReachesTheRunAsOneMoveAndNoItems) {
  RequestRoots roots;
  roots.disk.file((roots.left / "b.txt").native(), 4);
  roots.disk.file((roots.right / "a.txt").native(), 4);
  roots.disk.free = 0;
  auto renamed = expecting("b.txt", roots.fingerprint(roots.left / "b.txt"), std::nullopt, "a.txt");
  auto old_place = expecting("a.txt", std::nullopt, roots.fingerprint(roots.right / "a.txt"), "b.txt");
  ASSERT_TRUE(roots.request({renamed, old_place}).has_value());
  EXPECT_EQ(roots.received->moves, (std::vector<MovePair>{{"a.txt", "b.txt"}}));
  // Neither name may return as an item, or the run would copy or delete what it also renames.
  EXPECT_TRUE(roots.received->items.empty());
  // Only the new name selected: a copy, which needs space.
  EXPECT_FALSE(roots.request({renamed}).has_value());
  roots.disk.free = 4;
  ASSERT_TRUE(roots.request({renamed}).has_value());
  EXPECT_EQ(roots.received->items, (std::vector<SyncItem>{{"b.txt", "b.txt", true}}));
}

// Runs on the real disk, as the link has to be resolved. The pairs cover the same path twice, a
// link to the folder, a path below that link, and the inner folder given first.
TEST(SyncRequest, DistinctRootsSeeOneFolderUnderTwoNames) {
  file_io::ScratchFolder scratch;
  std::filesystem::create_directories(scratch / "L/sub");
  std::filesystem::create_directories(scratch / "R");
  std::filesystem::create_directory_symlink(scratch / "L", scratch / "to-left");
  EXPECT_TRUE(validate_distinct_roots(scratch / "L", scratch / "R").has_value());
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"L", "L"}, {"L", "to-left"}, {"L", "to-left/sub"}, {"L/sub", "L"}}) {
    auto refused = validate_distinct_roots(scratch / a, scratch / b);
    ASSERT_FALSE(refused.has_value()) << a << " " << b;
    EXPECT_EQ(refused.error().message(), "Folder roots must be distinct and neither folder may be inside the other");
  }
  // A root that does not exist is refused too, since it has no canonical form; the text of that
  // error is left open.
  EXPECT_FALSE(validate_distinct_roots(scratch / "L", scratch / "none").has_value());
}

}  // namespace
}  // namespace quorvel::comparison::folder
