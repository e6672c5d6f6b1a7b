/*
 * Checks the ordering, file reading, error wording, conflict noting and time setting of the
 * three-way pieces. Tests that need files build them in a scratch folder of their own, including
 * links and a pipe. The ordering tests work on entries made by two small helpers, which set the
 * path plus a description or a status and leave the rest at its defaults.
 */
#include "engines/folder_three_way/pieces.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder_three_way {
namespace {

domain::FolderEntryDifference pieces_entry(std::string path, std::string description) {
  domain::FolderEntryDifference entry;
  entry.relative_path = std::move(path);
  entry.description = std::move(description);
  return entry;
}

ThreeWayFolderEntry pieces_listed(std::string path, ThreeWayStatus status) {
  ThreeWayFolderEntry entry;
  entry.relative_path = std::move(path);
  entry.status = status;
  return entry;
}

TEST(ThreeWayPieces, ByPathOrdersByBytesAndKeepsTheLaterOfTwo) {
  const std::vector<domain::FolderEntryDifference> entries = {
      pieces_entry("b", "first b"), pieces_entry("a/x", "a/x"), pieces_entry("\xc3\xa9", "e acute"),
      pieces_entry("a", "a"),       pieces_entry("b", "second b"), pieces_entry("a-b", "a-b")};
  const PathIndex index = by_path(entries);
  std::vector<std::string> order;
  for (const auto& [path, seen] : index) order.emplace_back(path);
  // Bytes decide: '-' is 0x2d and '/' is 0x2f, so "a-b" comes before "a/x", and the first byte of
  // the accented letter, 0xc3, sorts after 'b'.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "a-b", "a/x", "b", "\xc3\xa9"}));
  EXPECT_EQ(index.at("b")->description, "second b");
  // The index points at the caller's own element, not at a copy.
  EXPECT_EQ(index.at("b"), &entries[4]);
  EXPECT_TRUE(by_path({}).empty());
}

TEST(ThreeWayPieces, ListingPutsConflictsFirstAndMergingGoesByPathAlone) {
  using enum ThreeWayStatus;
  std::vector<ThreeWayFolderEntry> listed = {pieces_listed("b", Conflict), pieces_listed("a", ChangedLeft),
                                             pieces_listed("a/x", Conflict)};
  sort_for_listing(listed);
  std::vector<std::string> order;
  for (const auto& entry : listed) order.push_back(entry.relative_path);
  // Both conflicts lead, in path order among themselves; "a" comes last although its path is the
  // smallest.
  EXPECT_EQ(order, (std::vector<std::string>{"a/x", "b", "a"}));

  const std::vector<ThreeWayFolderEntry> merged = {pieces_listed("b", Conflict), pieces_listed("a/x", Unchanged),
                                                   pieces_listed("a-b", AddedLeft), pieces_listed("a", Conflict)};
  order.clear();
  for (const ThreeWayFolderEntry* entry : merge_order(merged)) order.push_back(entry->relative_path);
  // Here the status has no say: the conflict "b" drops to the end.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "a-b", "a/x", "b"}));

  // Equal paths keep their order in both sorts.
  std::vector<ThreeWayFolderEntry> twins = {pieces_listed("p", Unchanged), pieces_listed("p", AddedLeft)};
  sort_for_listing(twins);
  EXPECT_EQ(twins[0].status, Unchanged);
  // merge_order hands out pointers, so identity shows which twin came first.
  EXPECT_EQ(merge_order(twins)[0], &twins[0]);
}

TEST(ThreeWayPieces, ARealFolderIsNoLinkToOne) {
  file_io::ScratchFolder scratch;
  std::filesystem::create_directory(scratch / "d");
  std::filesystem::create_directory_symlink(scratch / "d", scratch / "to-d");
  scratch.write("f", "x");
  EXPECT_TRUE(is_real_folder(scratch / "d"));
  // The link leads to a folder, but lstat looks at the link itself.
  EXPECT_FALSE(is_real_folder(scratch / "to-d"));
  EXPECT_FALSE(is_real_folder(scratch / "f"));
  EXPECT_FALSE(is_real_folder(scratch / "missing"));
}

TEST(ThreeWayPieces, Utf8TextOnlyOfRegularUtf8TextFiles) {
  file_io::ScratchFolder scratch;
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> text;
  };
  // The lengths given for the utf16 and binary cases keep their embedded zero bytes; without them
  // the string would end at the first zero. An empty file is text, so it gives an empty string and
  // not nullopt.
  const std::vector<Case> cases = {
      {"empty", "", std::string()},
      {"plain", "one\ntwo\n", std::string("one\ntwo\n")},
      {"bom", "\xef\xbb\xbfkeep\n", std::string("\xef\xbb\xbfkeep\n")},
      {"utf16", std::string("\xff\xfeh\0i\0", 6), std::nullopt},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0", 20), std::nullopt},
      {"latin1", "caf\xe9 au lait\n", std::nullopt},
  };
  for (const Case& c : cases) {
    scratch.write(c.name, c.bytes);
    EXPECT_EQ(utf8_text(scratch / c.name), c.text) << c.name;
  }
  // The target reads well on its own, so the refusal comes from the link.
  std::filesystem::create_symlink(scratch / "plain", scratch / "link");
  EXPECT_EQ(utf8_text(scratch / "link"), std::nullopt);
  std::filesystem::create_directory(scratch / "folder");
  EXPECT_EQ(utf8_text(scratch / "folder"), std::nullopt);
  EXPECT_EQ(utf8_text(scratch / "missing"), std::nullopt);
  ASSERT_EQ(::mkfifo((scratch / "pipe").c_str(), 0600), 0);
  // No writer has the pipe open, so a blocking open for reading would hang; the lstat check
  // refuses it before any open.
  EXPECT_EQ(utf8_text(scratch / "pipe"), std::nullopt);
}

TEST(ThreeWayPieces, NotWrittenNamesThePathAndTheReason) {
  // The path holds a lone 0xff, which is not UTF-8, so the message shows U+FFFD, the bytes ef bf
  // bd, in its place.
  const errors::AppError error = not_written("out/a\xff.txt", errors::IoError::from_errno(ENOSPC));
  EXPECT_EQ(error.kind(), errors::AppError::Kind::FolderOperationFailed);
  EXPECT_EQ(error.describe(), "out/a\xef\xbf\xbd.txt could not be written in the output folder: " +
                                  errors::io_reason(errors::IoError::from_errno(ENOSPC)));
}

TEST(ThreeWayPieces, ConflictsAreNotedInOrder) {
  ThreeWayMergeOutcome outcome;
  note_conflict(outcome, "b", "binary");
  note_conflict(outcome, "a", "markers");
  EXPECT_EQ(outcome.conflicts, (std::vector<MergeConflictFile>{{"b", "binary"}, {"a", "markers"}}));
}

TEST(ThreeWayPieces, ModificationTimeToTheNanosecondAndTheFileClosed) {
  file_io::ScratchFolder scratch;
  const auto path = scratch.write("f", "x");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(set_modification_time(fd, 1'700'000'000, 123'456'789), std::nullopt);
  // F_GETFD fails on a closed descriptor, so -1 shows that the function closed it.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  struct stat facts {};
  ASSERT_EQ(::stat(path.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mtim.tv_sec, 1'700'000'000);
  EXPECT_EQ(facts.st_mtim.tv_nsec, 123'456'789);
  // A time the system refuses is reported; the file is closed all the same.
  const int again = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(again, 0);
  // Nanoseconds must stay below 1,000,000,000, so futimens refuses twice that.
  EXPECT_NE(set_modification_time(again, 0, 2'000'000'000), std::nullopt);
  EXPECT_EQ(::fcntl(again, F_GETFD), -1);
}

}  // namespace
}  // namespace quorvel::comparison::folder_three_way
