/*
 * Checks the output helpers directly on a scratch folder, without running a merge. Most tests take
 * a NewFile through open, writing and finish, then look at the folder's names, contents, times or
 * modes. Others abandon the file, by leaving its scope or by a signal in a child process, and
 * expect no temporary name to remain. Since success is an empty optional, the checks compare with
 * std::nullopt.
 */
#include "engines/folder_three_way/output_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder_three_way {
namespace {

// Hidden names are included, so a temporary file left behind shows up in the comparison.
// Subfolders are not entered.
std::vector<std::string> output_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder)) names.push_back(item.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ThreeWayOutputFiles, ANewFileAppearsWholeUnderItsName) {
  file_io::ScratchFolder scratch;
  NewFile file;
  ASSERT_EQ(file.open(scratch / "f.txt", 0600), std::nullopt);
  ASSERT_EQ(file.write("merged\n"), std::nullopt);
  // Until it is finished only the temporary name exists.
  ASSERT_EQ(output_names(scratch.path()).size(), 1u);
  EXPECT_TRUE(output_names(scratch.path())[0].starts_with(".quorvel-partial-"));
  ASSERT_EQ(file.finish(timespec{1'600'000'000, 5}), std::nullopt);
  EXPECT_EQ(output_names(scratch.path()), (std::vector<std::string>{"f.txt"}));
  EXPECT_EQ(file_io::file_content(scratch / "f.txt"), "merged\n");
  struct stat facts {};
  ASSERT_EQ(::stat((scratch / "f.txt").c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(facts.st_mtim.tv_nsec, 5);
}

TEST(ThreeWayOutputFiles, NothingIsWrittenOverAndNoTemporaryFileStays) {
  file_io::ScratchFolder scratch;
  scratch.write("f.txt", "already here\n");
  {
    // The block ends the value's life before the folder is listed, so the destructor's cleanup is
    // part of what is tested. Opening succeeds although f.txt exists, because the temporary file
    // has another name; the clash appears only in finish.
    NewFile file;
    ASSERT_EQ(file.open(scratch / "f.txt", 0600), std::nullopt);
    ASSERT_EQ(file.write("new\n"), std::nullopt);
    const auto failure = file.finish(std::nullopt);
    ASSERT_NE(failure, std::nullopt);
    EXPECT_EQ(failure->kind(), errors::AppError::Kind::FolderOperationFailed);
    EXPECT_TRUE(failure->describe().starts_with((scratch / "f.txt").string() + " could not be written in the output folder: "))
        << failure->describe();
  }
  EXPECT_EQ(file_io::file_content(scratch / "f.txt"), "already here\n");
  EXPECT_EQ(output_names(scratch.path()), (std::vector<std::string>{"f.txt"}));

  // Abandoned half-way: the temporary file goes with the value.
  {
    NewFile file;
    ASSERT_EQ(file.open(scratch / "g.txt", 0600), std::nullopt);
    ASSERT_EQ(file.write("half"), std::nullopt);
  }
  EXPECT_EQ(output_names(scratch.path()), (std::vector<std::string>{"f.txt"}));
}

TEST(ThreeWayOutputFiles, ASignalTakesTheTemporaryFileAway) {
  // The body runs in a child process, while the scratch folder belongs to the parent, which lists
  // it once the child has died. std::_Exit skips destructors, so the NewFile cannot clean up that
  // way; 3 tells of a failed preparation and 4 of a signal that did not kill.
  for (const int signal_number : {SIGINT, SIGTERM}) {
    file_io::ScratchFolder scratch;
    EXPECT_EXIT(
        {
          NewFile file;
          if (file.open(scratch / "f.txt", 0600) || file.write("half") ||
              output_names(scratch.path()).size() != 1)
            std::_Exit(3);
          std::raise(signal_number);
          std::_Exit(4);
        },
        testing::KilledBySignal(signal_number), "");
    EXPECT_EQ(output_names(scratch.path()), std::vector<std::string>{}) << signal_number;
  }
}

TEST(ThreeWayOutputFiles, CopiesFromTheSourcePositionToItsEnd) {
  file_io::ScratchFolder scratch;
  // 3 MiB and 3 bytes: more than the 1 MiB copy buffer and no multiple of it, so reading through
  // the buffer would take several rounds and a short last one.
  const auto source_path = scratch.write("source", std::string(3 << 20, 'q') + "end");
  const int source = ::open(source_path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(source, 0);
  NewFile file;
  ASSERT_EQ(file.open(scratch / "copy", 0600), std::nullopt);
  EXPECT_EQ(file.copy_from(source), std::nullopt);
  ::close(source);
  // Differs from the 0600 given to open, so the final check shows that this call took effect and
  // that the mode outlasts the rename.
  EXPECT_EQ(file.set_permissions(0640), std::nullopt);
  ASSERT_EQ(file.finish(std::nullopt), std::nullopt);
  EXPECT_EQ(file_io::file_content(scratch / "copy"), file_io::file_content(source_path));
  EXPECT_EQ(std::filesystem::status(scratch / "copy").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
}

TEST(ThreeWayOutputFiles, SetUserAndSetGroupBitsStayOnlyWithTheSourcesOwner) {
  struct Row {
    bool same_owner;
    mode_t expected;
  };
  for (const Row row : {Row{true, 06755}, Row{false, 0755}}) {
    file_io::ScratchFolder scratch;
    NewFile file;
    ASSERT_EQ(file.open(scratch / "copy", 0600), std::nullopt);
    struct stat source {};
    // The file type bits are set as a real stat would have them; they must not reach the new
    // file's mode.
    source.st_mode = S_IFREG | 06755;
    source.st_uid = ::geteuid();
    source.st_gid = ::getegid();
    struct stat own {};
    ASSERT_EQ(::fstat(file.fd(), &own), 0);
    // The new file's real group is used because a folder can pass its own group on to files made
    // in it, and then the process's group would not match.
    source.st_gid = own.st_gid;
    // Only the user differs here while the group still matches, yet both bits are expected to go:
    // 06755 becomes 0755.
    if (!row.same_owner) source.st_uid = own.st_uid + 1;
    EXPECT_EQ(file.copy_permissions(source), std::nullopt);
    ASSERT_EQ(file.finish(std::nullopt), std::nullopt);
    struct stat written {};
    ASSERT_EQ(::stat((scratch / "copy").c_str(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, row.expected) << row.same_owner;
  }
}

TEST(ThreeWayOutputFiles, FoldersAreMadeWithTheirParentsAndAFileInTheWayIsNamed) {
  file_io::ScratchFolder scratch;
  EXPECT_EQ(make_folders(scratch / "a/b/c"), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(scratch / "a/b/c"));
  // A folder that is already there counts as success.
  EXPECT_EQ(make_folders(scratch / "a/b"), std::nullopt);
  scratch.write("file", "x");
  // The recursion climbs from file/sub to file, where mkdir finds the name taken by something that
  // is not a folder.
  const auto failure = make_folders(scratch / "file/sub");
  ASSERT_NE(failure, std::nullopt);
  // The parent that is in the way is the path that failed.
  EXPECT_TRUE(failure->describe().starts_with((scratch / "file").string() + " could not be written in the output folder: "))
      << failure->describe();
}

}  // namespace
}  // namespace quorvel::comparison::folder_three_way
