/*
 * Compares two RAR archives whose members are locked with different passwords, to tell a member
 * that stays closed from an archive that the given password does not open.
 */
#include <gtest/gtest.h>

#include "engines/archive/comparison.hpp"
#include "formats/archive/rar/rar_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::archive {
namespace {

using rar::testing::Item;
using rar::testing::write_rar_files;

TEST(CompareWindow, RarMembersThePasswordDoesNotOpen) {
  file_io::ScratchFolder folder;
  // With the password pw, mine.txt opens and theirs.txt does not, while plain.txt needs none.
  const auto left = write_rar_files(folder.path(), "left", {{"file", "mine.txt", "mine", "pw"}, {"file", "theirs.txt", "x", "other"},
                                                            {"file", "plain.txt", "open", {}}});
  const auto right = write_rar_files(folder.path(), "right", {{"file", "mine.txt", "mine!", "pw"}, {"file", "plain.txt", "open", {}}});
  auto result = compare_window(left, right, {"pw", "pw"}, nullptr, [] { return false; });
  ASSERT_TRUE(result) << result.error().message();
  bool warned = false;
  for (const auto& w : result->warnings)
    warned |= w == "1 archive entry could not be decrypted with the password given, so it was not compared: theirs.txt";
  EXPECT_TRUE(warned);
  bool changed = false;
  // A member that stays closed must not keep the others from being compared.
  for (const auto& d : result->differences) changed |= d.relative_path == "mine.txt";
  EXPECT_TRUE(changed);
  // The left password now fits neither locked member, and the comparison fails as a whole instead
  // of giving a warning.
  auto refused = compare_window(left, right, {"nothing", "pw"}, nullptr, [] { return false; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), errors::AppError::Kind::ArchivePasswordIncorrect);
}

}  // namespace
}  // namespace quorvel::comparison::archive
