/*
 * Runs the atomic writer in real scratch folders and looks at what is left on disk. The cover
 * callback serves as a window on the temporary file, since it is called while that file exists
 * under its own name; the failure cases check the error and that no partial file stays behind.
 */
#include "base/app_group/write_atomically.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::app_group {
namespace {

std::string whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts direct entries only, hidden ones included, so a leftover ".name.uuid.partial" would raise
// the count.
std::size_t entries_in(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(WriteAtomically, WritesAndReplacesTheTargetThroughACoveredTemporaryFile) {
  const file_io::ScratchFolder scratch;
  const auto target = scratch / "state.qvsnapshot";
  std::filesystem::path covered;
  const TemporaryCover cover = [&](const std::filesystem::path& path) {
    covered = path;
    EXPECT_TRUE(std::filesystem::exists(path));
    // An empty pointer is enough here, as the test needs only the path and has nothing to keep
    // alive.
    return std::shared_ptr<void>();
  };
  ASSERT_TRUE(write_atomically(target, "first", cover));
  EXPECT_EQ(whole_file(target), "first");
  const std::string name = covered.filename().native();
  EXPECT_TRUE(name.starts_with(".state.qvsnapshot.") && name.ends_with(".partial")) << name;
  // 36 is the length of a hyphenated UUID: 32 hex digits and four hyphens.
  EXPECT_EQ(name.size(), std::string(".state.qvsnapshot.").size() + 36 + std::string(".partial").size());
  ASSERT_TRUE(write_atomically(target, "second"));
  EXPECT_EQ(whole_file(target), "second");
  EXPECT_EQ(entries_in(scratch.path()), 1u);
}

TEST(WriteAtomically, LeavesNothingBehindWhenTheRenameFails) {
  const file_io::ScratchFolder scratch;
  const auto target = scratch / "taken";
  // A file cannot be renamed over a directory, so the write gets through all its steps up to the
  // rename and fails there.
  std::filesystem::create_directories(target / "inside");
  const auto written = write_atomically(target, "bytes");
  ASSERT_FALSE(written);
  EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
  EXPECT_EQ(entries_in(scratch.path()), 1u);
}

TEST(WriteAtomically, NamesAMissingFolder) {
  const file_io::ScratchFolder scratch;
  // The temporary file goes beside the target, so the missing folder already shows when that file
  // is opened.
  const auto written = write_atomically(scratch / "missing" / "s.qvsnapshot", "bytes");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().io_class, errors::IoClass::NotFound);
}

TEST(WriteAtomically, KeepsTheTemporaryFilePrivate) {
  const file_io::ScratchFolder scratch;
  const auto target = scratch / "s.qvsnapshot";
  mode_t mode = 0;
  const TemporaryCover cover = [&](const std::filesystem::path& path) {
    struct stat status {};
    // The mask drops the file type bits. If stat fails, mode stays 0 and the expectation below
    // fails.
    if (::stat(path.c_str(), &status) == 0) mode = status.st_mode & 07777;
    return std::shared_ptr<void>();
  };
  ASSERT_TRUE(write_atomically(target, "x", cover));
  EXPECT_EQ(mode, 0600u);
}

}  // namespace
}  // namespace quorvel::app_group
