/*
 * Reads single members by name with `read_member` out of 7z archives that the `7z` command builds
 * in a scratch folder. The first test looks for names across blocks, empty files and split
 * volumes; the second covers a damaged member and a missing password.
 */
#include "engines/archive/scan/member_read.hpp"

#include <cstdlib>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::archive {
namespace {

// The single quotes keep spaces in the folder's path from splitting the command. `ASSERT_EQ` in a
// helper leaves only the helper, so the test goes on after a failed command.
void seven_zip_tool_in(const std::filesystem::path& folder, const std::string& arguments) {
  const std::string command = "cd '" + folder.string() + "' && 7z " + arguments + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A failure becomes its message after `error: `, so one comparison covers both outcomes.
std::string seven_zip_member_text(const std::filesystem::path& archive, std::string_view name) {
  auto bytes = read_member(archive, name, std::nullopt);
  if (!bytes) return "error: " + bytes.error().message();
  return std::string(bytes->begin(), bytes->end());
}

TEST(ReadMember, SevenZipMembersAcrossBlocksAndEmptyFiles) {
  file_io::ScratchFolder folder;
  folder.write("one/docs/.gitignore", "first\n");
  folder.write("one/other.txt", "other\n");
  folder.write("two/docs/.gitignore", "second\n");
  folder.write("two/empty/.gitignore", "");
  seven_zip_tool_in(folder / "one", "a -t7z ../a.7z '*'");
  // A second block, added by an update, holds a later member of the same name.
  seven_zip_tool_in(folder / "two", "a -t7z -mqs=off ../a.7z '*'");
  EXPECT_EQ(seven_zip_member_text(folder / "a.7z", "other.txt"), "other\n");
  EXPECT_EQ(seven_zip_member_text(folder / "a.7z", "docs/.gitignore"), "second\n");
  // An empty text here means the member was found, as a miss gives `error: ...`.
  EXPECT_EQ(seven_zip_member_text(folder / "a.7z", "empty/.gitignore"), "");
  EXPECT_EQ(seven_zip_member_text(folder / "a.7z", "docs"), "error: Archive entry docs was not found");
  EXPECT_EQ(seven_zip_member_text(folder / "a.7z", "missing"), "error: Archive entry missing was not found");

  seven_zip_tool_in(folder / "one", "a -t7z -m0=Copy -v1k ../split.7z '*'");
  EXPECT_EQ(seven_zip_member_text(folder / "split.7z.001", "other.txt"), "other\n");
}

TEST(ReadMember, SevenZipMemberChecksAndPasswords) {
  file_io::ScratchFolder folder;
  folder.write("in/a.txt", std::string(4000, 'a'));
  seven_zip_tool_in(folder / "in", "a -t7z -m0=Copy ../copy.7z a.txt");
  std::string bytes;
  {
    std::ifstream in(folder / "copy.7z", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Copy stores the 4000 bytes as they are after the 32-byte signature header, so offset 100 lies
  // in the content. The headers stay intact and only the checksum can tell.
  bytes[100] = 'b';
  const auto damaged = folder.write("damaged.7z", bytes);
  EXPECT_EQ(seven_zip_member_text(damaged, "a.txt"), "error: Archive could not be read safely: the checksum of a.txt does not match");
  seven_zip_tool_in(folder / "in", "a -t7z -psecret ../secret.7z a.txt");
  auto refused = read_member(folder / "secret.7z", "a.txt", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), errors::AppError::Kind::ArchivePasswordRequired);
}

}  // namespace
}  // namespace quorvel::comparison::archive
