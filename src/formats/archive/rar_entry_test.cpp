/*
 * Checks opening and reading against small RAR files written into a scratch folder by the test
 * support. The first tests cover which archives may be decoded member by member and how reader
 * errors are worded for the user; the later ones go through read_rar_entry for names, solid
 * archives, volume sets, passwords and the size limit. Expected messages are compared in full, so
 * rewording an error means changing them here too.
 */
#include "formats/archive/rar_entry.hpp"

#include <gtest/gtest.h>

#include "formats/archive/limited_copy.hpp"
#include "formats/archive/rar/rar_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::archive {
namespace {

using file_io::ScratchFolder;
using rar::testing::Item;
using rar::testing::Options;
using rar::testing::write_rar_files;

// Folds both outcomes into one string, so that a single comparison covers content and message; a
// failure starts with "error: ".
std::string read(const std::filesystem::path& path, std::string_view name, std::optional<std::string_view> password = std::nullopt) {
  auto bytes = read_rar_entry(path, name, password);
  if (!bytes) return "error: " + bytes.error().message();
  return std::string(bytes->begin(), bytes->end());
}

TEST(RarOpen, MemberByMemberOnlyWhereEachFileStandsAlone) {
  ScratchFolder folder;
  const std::vector<Item> two_passwords = {
      {"file", "a.txt", "first", "one"}, {"file", "b.txt", "second", "two"}, {"file", "c.txt", "plain", {}}};
  // Password "one" fits a.txt but not b.txt, so opening with it is refused. The second attempt
  // without a password succeeds, and the archive is neither solid nor split, which sets the flag.
  auto single = open_rar_members(write_rar_files(folder.path(), "single", two_passwords), "one");
  ASSERT_TRUE(single) << single.error().message();
  EXPECT_TRUE(single->individually) << "the password opens one member, not the other";
  // Without a password the first attempt already succeeds, so the flag stays false although two
  // members are encrypted.
  auto right = open_rar_members(folder.path() / "single.rar", std::nullopt);
  ASSERT_TRUE(right);
  EXPECT_FALSE(right->individually);
  // The same members over two volumes cannot be decoded alone, so the refusal from the first
  // attempt is what comes back.
  auto split = open_rar_members(write_rar_files(folder.path(), "split", two_passwords, {.volumes = 2}), "one");
  ASSERT_FALSE(split);
  EXPECT_EQ(split.error().kind(), errors::AppError::Kind::ArchivePasswordIncorrect);
  // Solid compression rules out decoding alone in the same way, even in a single volume.
  auto solid = open_rar_members(write_rar_files(folder.path(), "solid", two_passwords, {.solid = true}), "one");
  ASSERT_FALSE(solid);
  EXPECT_EQ(solid.error().kind(), errors::AppError::Kind::ArchivePasswordIncorrect);

  // Rows of rar_error and rar_password_error.
  const rar::Error missing{rar::Error::Kind::PasswordRequired, "a password is required", "x"};
  const rar::Error wrong{rar::Error::Kind::WrongPassword, "the password is incorrect", "x"};
  const rar::Error later{rar::Error::Kind::LaterVolume, "the first volume continues an earlier one", {}};
  const rar::Error cut{rar::Error::Kind::EntryCutShort, "unexpected end of archive", "b.txt"};
  EXPECT_EQ(rar_password_error(missing), RarPasswordProblem::Missing);
  EXPECT_EQ(rar_password_error(wrong), RarPasswordProblem::Wrong);
  EXPECT_EQ(rar_password_error(later), RarPasswordProblem::None);
  EXPECT_EQ(rar_error(missing, false).kind(), errors::AppError::Kind::ArchivePasswordRequired);
  // The same reader error as in the row above; only the fact that a password was given changes it
  // from required to incorrect.
  EXPECT_EQ(rar_error(missing, true).kind(), errors::AppError::Kind::ArchivePasswordIncorrect);
  EXPECT_EQ(rar_error(wrong, false).kind(), errors::AppError::Kind::ArchivePasswordIncorrect);
  EXPECT_EQ(rar_error(wrong, false).text(), "'x': the password is incorrect");
  EXPECT_EQ(rar_error(later, false).message(),
            "Archive could not be read safely: this is a later part of a multi-part archive: open its first part");
  EXPECT_EQ(rar_error(cut, false).message(),
            "Archive could not be read safely: entry b.txt is cut short: the archive ends inside it, or a part of a "
            "multi-part archive is missing");
  // The entry "x" and the reader's own text are absent from the expected message: the user sees
  // only the general wording.
  EXPECT_EQ(rar_error({rar::Error::Kind::Unsupported, "unsupported compression method", "x"}, false).message(),
            "Archive could not be read safely: an entry is compressed in a way this app does not read");
  EXPECT_EQ(rar_error({rar::Error::Kind::NotRar, "unsupported archive signature", {}}, false).message(),
            "Archive could not be read safely: its compressed data is damaged");
  EXPECT_EQ(rar_error({rar::Error::Kind::HeaderChecksum, "header checksum mismatch", {}}, false).message(),
            "Archive could not be read safely: a header of the archive is damaged: it does not match its checksum");
}

TEST(RarOpen, IndependentFiles) {
  ScratchFolder folder;
  // A folder, a file and a link: the folder counts as an independent entry and the link does not,
  // hence two of three.
  const std::vector<Item> items = {{"dir", "d", "", {}}, {"file", "d/a.txt", "one", {}}, {"link", "l", "d/a.txt", {}}};
  auto plain = open_rar(write_rar_files(folder.path(), "plain", items), std::nullopt);
  ASSERT_TRUE(plain);
  auto files = rar_independent_files(*plain);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u) << "the link is left out";
  EXPECT_TRUE((*files)[0].directory);

  auto solid = open_rar(write_rar_files(folder.path(), "solid", items, {.solid = true}), std::nullopt);
  ASSERT_TRUE(solid);
  EXPECT_FALSE(rar_independent_files(*solid));
  auto split = open_rar(write_rar_files(folder.path(), "split", {{"file", "a", "abcdef", {}}, {"file", "b", "xyz", {}}}, {.volumes = 2}),
                        std::nullopt);
  ASSERT_TRUE(split) << split.error().message();
  // Makes sure the writer really produced two volumes; otherwise the next check could pass for
  // another reason.
  EXPECT_EQ(split->size(), 2u);
  EXPECT_FALSE(rar_independent_files(*split));
  // Opening works without the password here, so the refusal below comes from the rule on stored
  // encrypted files and not from a failed open.
  auto stored_encrypted = open_rar(write_rar_files(folder.path(), "old", {{"file", "a", "abc", "pw"}}, {.rar4 = true}), std::nullopt);
  ASSERT_TRUE(stored_encrypted);
  EXPECT_FALSE(rar_independent_files(*stored_encrypted)) << "RAR 1.5-4: a stored encrypted file";
}

TEST(ReadRarEntry, NamesFoldersLinksAndRepeats) {
  ScratchFolder folder;
  for (bool rar4 : {false, true}) {
    // "docs/a.txt" and "docs\\a.txt" are spelled differently in the archive but normalise to the
    // same name, which makes them repeats.
    std::vector<Item> items = {{"dir", "docs", "", {}},         {"file", "docs/a.txt", "first", {}}, {"file", "empty", "", {}},
                               {"file", "docs\\a.txt", "later", {}}, {"link", "l", "docs/a.txt", {}}};
    // Drops the link from the RAR 1.5-4 archive. Reading "l" must fail in both rounds: here
    // because it is absent, in the other round although it is present.
    if (rar4) items.pop_back();
    const auto path = write_rar_files(folder.path(), rar4 ? "four" : "five", items, {.rar4 = rar4});
    EXPECT_EQ(read(path, "docs/a.txt"), "later") << "the later of two names";
    // The requested name is normalised as well: the leading "./" and the doubled slash disappear
    // before comparing.
    EXPECT_EQ(read(path, "./docs//a.txt"), "later");
    // An empty member is a success with no bytes. The found flag, not the buffer size, is what
    // tells it from a missing one.
    EXPECT_EQ(read(path, "empty"), "");
    // A folder of that name exists, but directories are never matched.
    EXPECT_EQ(read(path, "docs"), "error: Archive entry docs was not found");
    EXPECT_EQ(read(path, "l"), "error: Archive entry l was not found");
    EXPECT_EQ(read(path, "nothing"), "error: Archive entry nothing was not found");
  }
}

TEST(ReadRarEntry, SolidSetsAndPasswords) {
  ScratchFolder folder;
  const auto solid = write_rar_files(folder.path(), "solid", {{"file", "a", "one", {}}, {"file", "b", "two", "pw"}}, {.solid = true});
  // Member "a" is not encrypted, yet the pass also has to get through "b", which needs a password.
  auto missing = read_rar_entry(solid, "a", std::nullopt);
  ASSERT_FALSE(missing) << "every member of a solid archive is decoded on the way";
  EXPECT_EQ(missing.error().kind(), errors::AppError::Kind::ArchivePasswordRequired);
  EXPECT_EQ(read(solid, "b", "pw"), "two");
  // A wrong password fails even for the unencrypted "a": the archive is solid, so there is no way
  // to read that member alone.
  auto wrong = read_rar_entry(solid, "a", "nope");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), errors::AppError::Kind::ArchivePasswordIncorrect);

  // Another member encrypted with another password: the requested one is decoded on its own.
  const auto mixed = write_rar_files(folder.path(), "mixed", {{"file", "a", "one", "first"}, {"file", "b", "two", "second"}});
  EXPECT_EQ(read(mixed, "b", "second"), "two");
  // The password belongs to "b". Decoding "a" alone is tried and refused, and that refusal is
  // reported instead of a missing entry.
  wrong = read_rar_entry(mixed, "a", "second");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), errors::AppError::Kind::ArchivePasswordIncorrect);

  const auto set = write_rar_files(folder.path(), "set", {{"file", "a", "abcdef", {}}, {"file", "b", "xyz", {}}}, {.volumes = 2});
  EXPECT_EQ(read(folder.path() / "set.part2.rar", "a"), "abcdef") << "any volume opens the set";
  // With the first part gone, the folder search finds only part 2, which then stands first in the
  // set and is recognised as a later volume.
  std::filesystem::remove(folder.path() / "set.part1.rar");
  EXPECT_EQ(read(folder.path() / "set.part2.rar", "a"),
            "error: Archive could not be read safely: this is a later part of a multi-part archive: open its first part");
  (void)set;
}

TEST(ReadRarEntry, TheMemoryLimit) {
  ScratchFolder folder;
  // Exactly the limit must pass and one byte more must fail, which pins the comparison to "greater
  // than".
  const std::string big(member_memory_limit, 'z');
  const auto exact = write_rar_files(folder.path(), "exact", {{"file", "big", big, {}}});
  auto bytes = read_rar_entry(exact, "big", std::nullopt);
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_EQ(bytes->size(), member_memory_limit);
  // Gives back the 128 MiB result before the larger archive is built, to keep the peak memory of
  // the test down.
  bytes->clear();
  bytes->shrink_to_fit();
  const auto over = write_rar_files(folder.path(), "over", {{"file", "big", big + "z", {}}});
  EXPECT_EQ(read(over, "big"), "error: The selected entry is larger than the 128 MiB editor limit; extract it instead");
}

}  // namespace
}  // namespace quorvel::comparison::archive
