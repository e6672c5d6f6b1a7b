#include "engines/folder/comparison/read_ahead.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder {
namespace {

const CancelCheck not_cancelled = [] { return false; };

Entry entry_at_path(const std::filesystem::path& path) {
  struct stat status{};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0);
  return scanned_entry(path.filename().string(), path.string(), EntryFacts::of(status), false);
}

// A read that always fails: a pair it is given can only be answered by what was kept for it.
ssize_t read_failing(int, void*, std::size_t) {
  errno = EIO;
  return -1;
}

// The kept answer for the pair of files, if any; none when the pair would have to be read.
std::optional<PairAnswer> kept_answer(const std::filesystem::path& left, const std::filesystem::path& right) {
  ByteCount bytes{0};
  auto answer = read_together(entry_at_path(left), entry_at_path(right), not_cancelled, bytes, &read_failing);
  if (!answer) return std::nullopt;
  return *answer;
}

// Reads a pair ahead, the right file taken from its open folder.
void read_pair_ahead(const std::filesystem::path& left, const std::filesystem::path& right) {
  const int folder = ::open(right.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  read_ahead(left.string(), folder, right.filename().string(), right.string(), not_cancelled);
  ::close(folder);
}

struct Sides {
  file_io::ScratchFolder root;
  std::filesystem::path left = root.path() / "left";
  std::filesystem::path right = root.path() / "right";
  Sides() {
    std::filesystem::create_directories(left / "sub");
    std::filesystem::create_directories(right / "sub");
  }
  void write(const std::filesystem::path& side, const std::string& name, const std::string& text) {
    root.write(std::filesystem::relative(side / name, root.path()).string(), text);
  }
  // A file of one path on both sides.
  void pair(const std::string& name, const std::string& left_text, const std::string& right_text) {
    write(left, name, left_text);
    write(right, name, right_text);
  }
  void pair(const std::string& name, const std::string& text) { pair(name, text, text); }
};

TEST(ReadAhead, KeepsTheAnswerOfAPairForItsComparison) {
  Sides sides;
  // Contents unique to this test: the kept answers live as long as the process.
  sides.pair("same", "read ahead: same bytes");
  sides.pair("sub/differ", "read ahead: bytes A", "read ahead: bytes B");
  sides.pair("sized", "read ahead: short", "read ahead: longer text");
  EXPECT_EQ(kept_answer(sides.left / "same", sides.right / "same"), std::nullopt);

  read_pair_ahead(sides.left / "same", sides.right / "same");
  read_pair_ahead(sides.left / "sub/differ", sides.right / "sub/differ");
  read_pair_ahead(sides.left / "sized", sides.right / "sized");
  read_pair_ahead(sides.left / "absent", sides.right / "absent");

  EXPECT_EQ(kept_answer(sides.left / "same", sides.right / "same"), std::optional<PairAnswer>(PairAnswer{}));
  EXPECT_EQ(kept_answer(sides.left / "sub/differ", sides.right / "sub/differ"),
            std::optional<PairAnswer>(PairAnswer{19}));
  // Files of different sizes are not_cancelled read side by side, so nothing is kept for them.
  EXPECT_EQ(kept_answer(sides.left / "sized", sides.right / "sized"), std::nullopt);
}

TEST(ReadAhead, AFileChangedSinceItWasReadAheadIsReadAgain) {
  Sides sides;
  sides.pair("edited", "read ahead: before the edit");
  read_pair_ahead(sides.left / "edited", sides.right / "edited");
  ASSERT_EQ(kept_answer(sides.left / "edited", sides.right / "edited"), std::optional<PairAnswer>(PairAnswer{}));
  // Same size, other bytes, a later change time: the kept answer no longer names this file.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  sides.write(sides.right, "edited", "read ahead: after  the edit");
  EXPECT_EQ(kept_answer(sides.left / "edited", sides.right / "edited"), std::nullopt);
}

TEST(ReadAhead, ReadsWhatTheLeftWalkFindsUntilFinished) {
  if (!ReadAhead::helps(FolderCompareOptions{})) GTEST_SKIP() << "no cores are left free for reading ahead here";
  Sides sides;
  sides.pair("one", "walked ahead: one");
  sides.pair("sub/two", "walked ahead: two", "walked ahead: 2wo");
  sides.write(sides.left, "linked", "walked ahead: linked");
  sides.write(sides.root.path(), "target", "walked ahead: linked");
  std::filesystem::create_symlink(sides.root.path() / "target", sides.right / "linked");
  ASSERT_EQ(::mkfifo((sides.right / "pipe").c_str(), 0600), 0);
  sides.write(sides.left, "pipe", "walked ahead: pipe");
  sides.write(sides.left, "away/far", "walked ahead: far");
  sides.write(sides.root.path(), "elsewhere/far", "walked ahead: far");
  std::filesystem::create_symlink(sides.root.path() / "elsewhere", sides.right / "away");

  ReadAhead ahead(sides.left.string(), sides.right.string(), FolderCompareOptions{}, not_cancelled);
  // As the walk tells of them: a folder's files at a time.
  for (const std::vector<std::string>& folder : {std::vector<std::string>{"pipe", "linked", "one", "only-left"},
                                                 std::vector<std::string>{"away/far"},
                                                 std::vector<std::string>{"sub/two"}})
    ahead.found(folder);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((!kept_answer(sides.left / "one", sides.right / "one") ||
          !kept_answer(sides.left / "sub/two", sides.right / "sub/two")) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ahead.finish();
  EXPECT_EQ(kept_answer(sides.left / "one", sides.right / "one"), std::optional<PairAnswer>(PairAnswer{}));
  EXPECT_EQ(kept_answer(sides.left / "sub/two", sides.right / "sub/two"), std::optional<PairAnswer>(PairAnswer{15}));
  // A link on the right is not followed ahead of the walk (the pair's comparison decides), nor
  // is a folder reached through one.
  EXPECT_EQ(kept_answer(sides.left / "linked", sides.root.path() / "target"), std::nullopt);
  EXPECT_EQ(kept_answer(sides.left / "away/far", sides.root.path() / "elsewhere/far"), std::nullopt);
  // Files found once reading ahead has finished are left to the comparison.
  sides.pair("late", "walked ahead: late");
  const std::vector<std::string> late{"late"};
  ahead.found(late);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(kept_answer(sides.left / "late", sides.right / "late"), std::nullopt);
}

TEST(ReadAhead, ACancelledComparisonReadsNothingAhead) {
  if (!ReadAhead::helps(FolderCompareOptions{})) GTEST_SKIP() << "no cores are left free for reading ahead here";
  Sides sides;
  sides.pair("kept", "cancelled ahead: kept");
  ReadAhead ahead(sides.left.string(), sides.right.string(), FolderCompareOptions{}, [] { return true; });
  const std::vector<std::string> found{"kept"};
  ahead.found(found);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ahead.finish();
  EXPECT_EQ(kept_answer(sides.left / "kept", sides.right / "kept"), std::nullopt);
}

}  // namespace
}  // namespace quorvel::comparison::folder
