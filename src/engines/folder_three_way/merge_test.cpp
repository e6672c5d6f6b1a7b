/*
 * Runs whole merges over small folder trees built in a scratch folder, then checks the returned
 * outcome against what is really on disk. One test puts many kinds of change through a single
 * merge, so its counts and lists must agree with each other; the rest take a dry run, a size
 * limit, refusals and a failing write in turn. Refusals are compared by their full text, so
 * rewording a message in the merge breaks these tests. Several of them also check that no output
 * folder came into being.
 */
#include "engines/folder_three_way/merge.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io/file.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder_three_way {
namespace {

namespace fs = std::filesystem;

// Walks the folder recursively and marks the kind in the name, "k/" for a folder and "link@" for a
// symbolic link, so a single comparison covers names and kinds. The sort is needed because
// directory iteration has no fixed order.
std::vector<std::string> merged_listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    std::string name = item.path().lexically_relative(folder).string();
    // The link check comes first because is_directory follows links: a link to a folder would
    // otherwise be listed as a folder.
    if (item.is_symlink()) name += "@";
    else if (item.is_directory()) name += "/";
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// SetUp makes the three input folders but not the output, so a test can tell from its absence that
// a merge wrote nothing.
class ThreeWayMerge : public testing::Test {
 protected:
  // Must stay the first member: the paths below are initialised from it, in declaration order.
  file_io::ScratchFolder scratch;
  fs::path base = scratch / "base";
  fs::path left = scratch / "left";
  fs::path right = scratch / "right";
  fs::path out = scratch / "out";

  void SetUp() override {
    fs::create_directories(base);
    fs::create_directories(left);
    fs::create_directories(right);
  }
  // The same text in the three folders, then each side's own version where given.
  void three(const std::string& path, const std::string& in_base, const std::string& in_left,
             const std::string& in_right) {
    // A lone "-" leaves the file out of that folder, so it cannot serve as file content here.
    if (in_base != "-") scratch.write("base/" + path, in_base);
    if (in_left != "-") scratch.write("left/" + path, in_left);
    if (in_right != "-") scratch.write("right/" + path, in_right);
  }
  // Gives "merged" on success, so a merge that should have been refused shows up as a text
  // mismatch. Without dry_run such a merge really writes to the output.
  std::string refusal(const fs::path& output, bool dry_run = false) {
    const auto merged = merge_into(base, left, right, output, {}, dry_run);
    return merged ? std::string("merged") : merged.error().describe();
  }
};

TEST_F(ThreeWayMerge, TakesEachPathFromTheSideThatChangedItAndListsWhatNeedsADecision) {
  three("same.txt", "u\n", "u\n", "u\n");
  three("l.txt", "1\n", "left\n", "1\n");
  three("r.txt", "1\n", "1\n", "right\n");
  three("clean.txt", "a\nb\nc\nd\ne\n", "A\nb\nc\nd\ne\n", "a\nb\nc\nd\nE\n");
  three("marked.txt", "a\n", "left\n", "right\n");
  // The length is passed because the text starts with a null byte, where a plain C string would
  // end: 3 control bytes and 4 letters make 7.
  three("b.bin", "text\n", std::string("\0\1\2left", 7), "right\n");
  // Unchanged on the left and removed on the right, so it goes without a conflict. The next file
  // differs only in its left edit, which turns the same removal into a conflict.
  three("gone.txt", "g\n", "g\n", "-");
  three("edited.txt", "e\n", "edited\n", "-");
  three("k", "k\n", "k changed\n", "-");
  // The right has a folder where the base and the left have a file called k.
  scratch.write("right/k/in.txt", "inside\n");
  three("d/x", "x\n", "-", "x changed\n");
  scratch.write("left/d", "d is a file now\n");
  fs::create_symlink("same.txt", left / "link");
  fs::create_symlink("same.txt", base / "link");
  fs::create_symlink("same.txt", right / "link");
  // The left's link is replaced by one with another target, which makes it the only side that
  // changed the link.
  fs::remove(left / "link");
  fs::create_symlink("l.txt", left / "link");
  // UTIME_OMIT leaves the access time alone. The odd nanoseconds would show a copy that kept whole
  // seconds only.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'500'000'000, 987'654'321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (left / "l.txt").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  ASSERT_EQ(::chmod((left / "l.txt").c_str(), 0751), 0);

  const auto merged = merge_into(base, left, right, out, {}, false);
  ASSERT_TRUE(merged) << merged.error().describe();
  EXPECT_FALSE(merged->dry_run);
  EXPECT_EQ(merged->output, out.string());
  EXPECT_EQ(merged->merged_cleanly, (std::vector<std::string>{"clean.txt"}));
  // The left made the folder d a file, written first; what the right changed inside is left out.
  EXPECT_EQ(merged->conflicts, (std::vector<MergeConflictFile>{{"b.bin", "binary"},
                                                               {"d/x", "insideFile"},
                                                               {"edited.txt", "removedChanged"},
                                                               {"k", "kindDiffers"},
                                                               {"marked.txt", "markers"}}));
  // Only gone.txt counts: edited.txt was removed on the right too, but stays in the output because
  // the left changed it.
  EXPECT_EQ(merged->removed, 1u);
  EXPECT_EQ(merged_listing(out), (std::vector<std::string>{"b.bin", "clean.txt", "d", "edited.txt", "k/", "k/in.txt",
                                                          "l.txt", "link@", "marked.txt", "r.txt", "same.txt"}));
  // The listing has 11 entries; the folder k/ is not counted while the link is, which gives 10.
  EXPECT_EQ(merged->files_written, 10u);
  // The left changed the first line and the right the last, so both edits fit together.
  EXPECT_EQ(file_io::file_content(out / "clean.txt"), "A\nb\nc\nd\nE\n");
  EXPECT_EQ(file_io::file_content(out / "marked.txt"),
            "<<<<<<< left\nleft\n||||||| base\na\n=======\nright\n>>>>>>> right\n");
  // A binary conflict gets no markers; the left's bytes are kept whole.
  EXPECT_EQ(file_io::file_content(out / "b.bin"), std::string("\0\1\2left", 7));
  EXPECT_EQ(file_io::file_content(out / "r.txt"), "right\n");
  EXPECT_EQ(file_io::file_content(out / "d"), "d is a file now\n");
  EXPECT_EQ(fs::read_symlink(out / "link"), "l.txt");
  struct stat facts {};
  ASSERT_EQ(::stat((out / "l.txt").c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mtim.tv_sec, 1'500'000'000);
  EXPECT_EQ(facts.st_mtim.tv_nsec, 987'654'321);
  EXPECT_EQ(facts.st_mode & 07777, 0751u);
}

// The count tells what would be written, 2 files here, although the disk stays as it was. The
// output lies two missing levels down, so the last check also covers the parent folder.
TEST_F(ThreeWayMerge, ADryRunListsTheSameAndWritesNothing) {
  three("l.txt", "1\n", "left\n", "1\n");
  three("marked.txt", "a\n", "left\n", "right\n");
  const auto merged = merge_into(base, left, right, out / "deeper", {}, true);
  ASSERT_TRUE(merged) << merged.error().describe();
  EXPECT_TRUE(merged->dry_run);
  EXPECT_EQ(merged->files_written, 2u);
  EXPECT_EQ(merged->conflicts, (std::vector<MergeConflictFile>{{"marked.txt", "markers"}}));
  EXPECT_FALSE(fs::exists(out));
}

// With a limit of 2 bytes the 4-byte versions of both.txt are too large to compare, so it is
// listed as notCompared and the left's version is taken.
TEST_F(ThreeWayMerge, FilesNotComparedComeFromTheSideThatHasThem) {
  three("both.txt", "abcd", "abXd", "abYd");
  three("only-right.txt", "-", "-", "abcd");
  // An empty folder on the left against a file on the right: the differing kinds are reported, not
  // the size.
  fs::create_directories(left / "only-right.txt");
  folder::FolderCompareOptions options;
  options.maximum_content_size = 2;
  const auto merged = merge_into(base, left, right, out, options, false);
  ASSERT_TRUE(merged) << merged.error().describe();
  EXPECT_EQ(merged->conflicts,
            (std::vector<MergeConflictFile>{{"both.txt", "notCompared"}, {"only-right.txt", "kindDiffers"}}));
  EXPECT_EQ(file_io::file_content(out / "both.txt"), "abXd");
}

TEST_F(ThreeWayMerge, RefusesBeforeTheFirstWrite) {
  three("f.txt", "1\n", "2\n", "1\n");
  // An empty hidden file is enough to make a folder count as not empty.
  scratch.write("full/.hidden", "");
  EXPECT_EQ(refusal(scratch / "full"), "The output folder " + (scratch / "full").string() +
                                           " is not empty; merge into a new or empty folder, so nothing is written over");
  scratch.write("a-file", "x");
  EXPECT_EQ(refusal(scratch / "a-file"), (scratch / "a-file").string() + " is a file, not a folder to merge into");
  // The link's target does not exist, so a check that follows links would find nothing there, yet
  // the name is taken.
  fs::create_symlink(scratch / "nowhere", scratch / "dangling");
  EXPECT_EQ(refusal(scratch / "dangling"), (scratch / "dangling").string() + " is a file, not a folder to merge into");
  const std::string overlap =
      "The output folder is the {} folder or inside it, or holds it; merge into a folder apart from the three compared";
  // Puts the side's name in place of {}. It works on a copy because replace changes the string
  // itself.
  const auto naming = [&](std::string side) {
    std::string text = overlap;
    return text.replace(text.find("{}"), 2, side);
  };
  EXPECT_EQ(refusal(left / "new/deeper"), naming("left"));
  // The path leads through a folder that does not exist and back out of it, so the overlap must be
  // found after the ".." is resolved.
  EXPECT_EQ(refusal(scratch / "new/../left/x"), naming("left"));
  EXPECT_EQ(refusal(base / "sub"), naming("base"));
  // An existing empty folder is accepted, which also shows that the inputs themselves can be
  // merged and the refusals above came from the output path.
  fs::create_directories(scratch / "empty");
  EXPECT_EQ(refusal(scratch / "empty"), "merged");

  // The parent exists beforehand, so the closing checks look only at folders the merge itself
  // would have made.
  fs::create_directories(scratch / "later");
  ASSERT_EQ(::mkfifo((right / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(refusal(scratch / "later/one"),
            "pipe is a named pipe, socket, or device; special files are never copied, so nothing was written");
  // The pipe has to go, or it could stop the next merge as well and hide the refusal over names.
  fs::remove(right / "pipe");
  // The two spellings are put in different input folders, so the test can set them up even on a
  // disk that ignores letter case.
  three("Read.me", "-", "a\n", "-");
  three("read.me", "-", "-", "b\n");
  EXPECT_EQ(refusal(scratch / "later/two"),
            "Read.me and read.me differ only by letter case or Unicode form, which the output folder's disk holds as "
            "one name, so nothing was written");
  EXPECT_FALSE(fs::exists(scratch / "later/one"));
  EXPECT_FALSE(fs::exists(scratch / "later/two"));
}

TEST_F(ThreeWayMerge, ASocketInTheBaseStopsTheMergeBeforeAnyWrite) {
  three("f.txt", "1\n", "2\n", "1\n");
  const std::string socket_path = (base / "s").string();
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  // The path and its closing null must fit into the fixed sun_path array, hence >= and the + 1 in
  // the copy below.
  if (socket_path.size() >= sizeof(address.sun_path)) GTEST_SKIP() << "scratch path too long for a socket";
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  const file_io::File listener(::socket(AF_UNIX, SOCK_STREAM, 0));
  ASSERT_TRUE(listener);
  // Binding alone creates the socket's entry in the base folder; nothing needs to listen or
  // connect.
  ASSERT_EQ(::bind(listener.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  // A file on both sides now: changed alike, and the base's socket is what stops the merge.
  scratch.write("left/s", "file\n");
  scratch.write("right/s", "file\n");
  EXPECT_EQ(refusal(out), "s is a named pipe, socket, or device; special files are never copied, so nothing was written");
  EXPECT_FALSE(fs::exists(out));
}

// The merge does not roll back: a.txt, written before the failure, stays in the output with the
// left's text.
TEST_F(ThreeWayMerge, AFailedWriteStopsTheMergeAndLeavesWhatWasWritten) {
  three("a.txt", "1\n", "2\n", "1\n");
  // A path the compared folders hold but that is too long below a longer output path.
  std::string deep;
  while (deep.size() < 3'800) deep += std::string(200, 'd') + "/";
  three(deep + "f.txt", "1\n", "1\n", "1\n");
  // The loop ends after 19 rounds of 201 characters, at 3,819. A folder name of 250 letters is
  // still legal by itself, but together with the scratch path it pushes the full path past the
  // 4,096-byte limit.
  const fs::path output = scratch / std::string(250, 'o');
  const auto merged = merge_into(base, left, right, output, {}, false);
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().kind(), errors::AppError::Kind::FolderOperationFailed);
  const std::string reason = errors::io_reason(errors::IoError::from_errno(ENAMETOOLONG));
  EXPECT_TRUE(merged.error().describe().ends_with(" could not be written in the output folder: " + reason))
      << merged.error().describe();
  // The failing path may be a folder on the way down to f.txt, so only its beginning is checked.
  EXPECT_TRUE(merged.error().describe().starts_with(output.string() + "/"));
  EXPECT_EQ(file_io::file_content(output / "a.txt"), "2\n");
}

}  // namespace
}  // namespace quorvel::comparison::folder_three_way
