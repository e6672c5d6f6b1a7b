/*
 * Pins the exact wording of side names, read failures and details. The dangling link test alone
 * builds something on disk, a temporary folder that it removes at its end.
 */
#include "face/cli/side_messages.hpp"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

namespace quorvel::cli {
namespace {

TEST(DisplayName, UsesGitNamesExceptForDevNull) {
  EXPECT_EQ(display_name("/tmp/x.c", std::nullopt, "a"), "/tmp/x.c");
  EXPECT_EQ(display_name("/tmp/x.c", std::string("src/x.c"), "b"), "b/src/x.c");
  EXPECT_EQ(display_name("/dev/null", std::string("src/x.c"), "a"), "/dev/null");
  EXPECT_EQ(display_name("//dev//null", std::string("src/x.c"), "a"), "/dev/null");
  // The byte 0xFF never occurs in UTF-8, so it is shown as the replacement character U+FFFD.
  EXPECT_EQ(display_name(std::string("bad\xff"), std::nullopt, "a"), "bad\uFFFD");
}

TEST(UnreadableReason, WordsTheErrorKind) {
  // Nothing exists here, so the link check finds no link and the error alone picks the words, even
  // "it is a folder".
  const std::filesystem::path missing = "/nonexistent/quorvel/file";
  EXPECT_EQ(unreadable_reason(missing, errors::IoError::from_errno(ENOENT)), "the file was not found");
  EXPECT_EQ(unreadable_reason(missing, errors::IoError::from_errno(EACCES)),
            "the file could not be read because permission was denied");
  EXPECT_EQ(unreadable_reason(missing, errors::IoError::from_errno(EISDIR)), "it is a folder, not a file");
  EXPECT_TRUE(unreadable_reason(missing, errors::IoError::from_errno(EIO)).starts_with("the file could not be read: "));
}

TEST(UnreadableReason, DanglingLinkWinsOverTheError) {
  // The process id keeps test runs at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("quorvel-link-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto link = folder / "dangling";
  std::filesystem::create_symlink(folder / "nowhere", link);
  // ENOENT alone would give "the file was not found"; the link check comes first.
  EXPECT_EQ(unreadable_reason(link, errors::IoError::from_errno(ENOENT)), "it is a link that leads nowhere or back to itself");
  std::filesystem::remove_all(folder);
}

TEST(PlainDetail, LowersOnlyTheFirstCharacter) {
  EXPECT_EQ(plain_detail("The File Was Moved"), "the File Was Moved");
  EXPECT_EQ(plain_detail("\u00c9tat"), "\u00e9tat");
  EXPECT_EQ(plain_detail(""), "");
  EXPECT_EQ(plain_detail("already lower"), "already lower");
  // U+0130 lowers to two code points, so the text grows from three bytes to four.
  EXPECT_EQ(plain_detail("\u0130x"), "i\u0307x");
}

}  // namespace
}  // namespace quorvel::cli
