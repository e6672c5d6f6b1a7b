/*
 * Writes RAR archives into a scratch folder and checks the table, warnings and errors that
 * scanning them gives. Each item states its kind, name, content or link target, and the password
 * it is encrypted with, if it has one. Most tests go through scan, while the limits are tested on
 * scan_rar directly, because it takes a ScanLimits small enough to be passed by a few hundred
 * bytes. The last test reads a member back through read_member instead of scanning.
 */
#include "engines/archive/scan/rar_scan.hpp"

#include <gtest/gtest.h>

#include "engines/archive/scan/member_read.hpp"
#include "engines/archive/scan/scan.hpp"
#include "formats/archive/rar/rar_test_support.hpp"
#include "base/encodings/sha256.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::archive {
namespace {

using rar::testing::Item;
using rar::testing::write_rar_files;

const CancelCheck never = [] { return false; };

// Success becomes a text of its own, so a scan that should have failed shows up as a mismatch and
// error() is not called on a value.
std::string error_of(const std::expected<ScanResult, errors::AppError>& result) {
  return result ? std::string("no error") : result.error().message();
}

TEST(ScanRar, EntriesLinksAndRepeatedNames) {
  file_io::ScratchFolder folder;
  const auto path = write_rar_files(folder.path(), "a",
                                     {{"dir", "docs", "", {}},
                                      {"file", "docs/a.txt", "hello", {}},
                                      {"file", "docs/a.txt", "again", {}},
                                      {"link", "up", "..\\x", {}},
                                      {"file", "empty", "", {}}});
  auto scanned = scan(path, std::nullopt, never);
  ASSERT_TRUE(scanned) << scanned.error().message();
  const EntryTable& e = scanned->entries;
  // Five items give four entries, because docs/a.txt occurs twice and takes one place in the
  // table.
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e.at("docs").kind, "directory");
  EXPECT_EQ(e.at("docs/a.txt"), file_entry(encodings::sha256_hex("again"), 5)) << "the later of two members stays";
  EXPECT_EQ(e.at("up").kind, "symlink");
  EXPECT_EQ(e.at("up").target, "../x");
  // An empty file is still entered, with the digest of no bytes.
  EXPECT_EQ(e.at("empty"), file_entry(encodings::sha256_hex(""), 0));
  ASSERT_EQ(scanned->warnings.size(), 2u);
  EXPECT_TRUE(scanned->warnings[0].message.starts_with("Archive contains duplicate entry name docs/a.txt")) << scanned->warnings[0].message;
  EXPECT_EQ(scanned->warnings[1].message,
            "Link up points outside the archive, to ../x; it is compared by where it points, which is never read");

  // The same members through RAR 4 and through a volume set.
  const auto old = write_rar_files(folder.path(), "old", {{"dir", "docs", "", {}}, {"file", "docs/a.txt", "hello", {}}}, {.rar4 = true});
  auto old_scan = scan(old, std::nullopt, never);
  ASSERT_TRUE(old_scan) << old_scan.error().message();
  EXPECT_EQ(old_scan->entries.at("docs/a.txt"), file_entry(encodings::sha256_hex("hello"), 5));
  write_rar_files(folder.path(), "set", {{"file", "a", "abcdef", {}}, {"file", "b", "xyz", {}}}, {.volumes = 2});
  // Naming the second part still scans the set as a whole, and "a" is entered with all six of its
  // bytes.
  auto set_scan = scan(folder.path() / "set.part2.rar", std::nullopt, never);
  ASSERT_TRUE(set_scan) << set_scan.error().message();
  EXPECT_EQ(set_scan->entries.at("a"), file_entry(encodings::sha256_hex("abcdef"), 6));
}

TEST(ScanRar, LimitsAndCancellation) {
  file_io::ScratchFolder folder;
  const auto path = write_rar_files(folder.path(), "a", {{"file", "a", std::string(300, 'a'), {}}, {"file", "b", std::string(300, 'b'), {}}});
  ScanLimits small;
  // One below the 300 bytes that each member declares, so the checking walk refuses the first
  // before anything is decoded. The message names the standard limit, whatever limit was passed
  // in.
  small.entry_bytes = 299;
  EXPECT_EQ(error_of(scan_rar(path, std::nullopt, never, small)),
            "Archive could not be read safely: An archive entry exceeds the 500 GiB safety limit");
  small.entry_bytes = 1000;
  // Each member now fits its own limit of 1000, but together they make 600. Declared sizes are not
  // added up beforehand, so it is the running total in RarHashWriter that refuses.
  small.archive_bytes = 500;
  EXPECT_EQ(error_of(scan_rar(path, std::nullopt, never, small)), "The archive expands beyond the 10 TiB safety limit");
  small.archive_bytes = 1000;
  small.entries = 1;
  EXPECT_EQ(error_of(scan_rar(path, std::nullopt, never, small)), "The archive contains too many entries");
  int calls = 0;
  // The checking walk asks once for each of the two members and is told to go on. The third call
  // comes when the extraction wants its first sink, so this cancels through the shared failure and
  // not through the walk.
  auto cancelled = scan_rar(path, std::nullopt, [&] { return ++calls > 2; });
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message(), "Comparison canceled");
}

TEST(ScanRar, MembersThePasswordDoesNotOpen) {
  file_io::ScratchFolder folder;
  // Three members under a foreign password, one under "pw" and one plain: the full pass cannot
  // succeed with "pw", so the members are tried one by one.
  std::vector<Item> items = {{"file", "a.txt", "one", "other"}, {"file", "b.txt", "two", "other"}, {"file", "c.txt", "three", "other"},
                             {"file", "mine.txt", "mine", "pw"},   {"file", "plain.txt", "open", {}}};
  auto path = write_rar_files(folder.path(), "three", items);
  auto scanned = scan(path, "pw", never);
  ASSERT_TRUE(scanned) << scanned.error().message();
  EXPECT_EQ(scanned->entries.at("mine.txt"), file_entry(encodings::sha256_hex("mine"), 4));
  EXPECT_EQ(scanned->entries.at("plain.txt"), file_entry(encodings::sha256_hex("open"), 4));
  // A member that stays closed is entered as encrypted, with its declared size but no digest, and
  // the three of them share one warning.
  EXPECT_TRUE(scanned->entries.at("a.txt").encrypted);
  EXPECT_FALSE(scanned->entries.at("a.txt").sha256);
  EXPECT_EQ(scanned->entries.at("c.txt").size, 5u);
  ASSERT_EQ(scanned->warnings.size(), 1u);
  EXPECT_EQ(scanned->warnings[0].message,
            "3 archive entries could not be decrypted with the password given, so they were not compared: a.txt, b.txt, c.txt");
  EXPECT_EQ(scanned->warnings[0].kind, warnings::SourceWarning::Kind::Material);

  // This password opens no encrypted member. plain.txt could be read without one, but that is not
  // enough to accept the password, so the whole scan is refused.
  auto none = scan(path, "nothing", never);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), errors::AppError::Kind::ArchivePasswordIncorrect);
  EXPECT_EQ(none.error().text(), "The password opens none of the archive's encrypted entries");

  std::vector<Item> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back({"file", "f" + std::to_string(i), "x", "other"});
  // One member must open with "pw", or the scan would be refused and there would be no warning to
  // check. The twelve others are two more than the warning names.
  twelve.push_back({"file", "g", "y", "pw"});
  scanned = scan(write_rar_files(folder.path(), "twelve", twelve), "pw", never);
  ASSERT_TRUE(scanned) << scanned.error().message();
  ASSERT_EQ(scanned->warnings.size(), 1u);
  EXPECT_EQ(scanned->warnings[0].message,
            "12 archive entries could not be decrypted with the password given, so they were not compared: f1, f2, f3, f4, "
            "f5, f6, f7, f8, f9, f10 and 2 more");

  // With a single closed member the warning changes to "entry" and "it was".
  scanned = scan(write_rar_files(folder.path(), "one", {{"file", "a", "x", "other"}, {"file", "b", "y", "pw"}}), "pw", never);
  ASSERT_TRUE(scanned);
  EXPECT_EQ(scanned->warnings[0].message,
            "1 archive entry could not be decrypted with the password given, so it was not compared: a");

  // In a solid archive a member is decoded with the help of the data before it, so trying members
  // alone is no way out. The same items that gave a partial result above are now refused.
  const auto solid = write_rar_files(folder.path(), "solid", items, {.solid = true});
  auto refused = scan(solid, "pw", never);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), errors::AppError::Kind::ArchivePasswordIncorrect);
  // Without a password the same archive asks for one; it does not call a password wrong that was
  // never given.
  refused = scan(solid, std::nullopt, never);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), errors::AppError::Kind::ArchivePasswordRequired);
}

TEST(ScanRar, EncryptedHeaders) {
  file_io::ScratchFolder folder;
  // With encrypted headers the member list itself is closed, so a wrong password leaves no names
  // to enter as encrypted and the scan fails outright. Both RAR generations must report the same
  // two error kinds.
  for (bool rar4 : {false, true}) {
    const auto path = write_rar_files(folder.path(), rar4 ? "four" : "five", {{"file", "a.txt", "hello", {}}},
                                      {.rar4 = rar4, .header_password = "key"});
    auto scanned = scan(path, "key", never);
    ASSERT_TRUE(scanned) << scanned.error().message();
    EXPECT_EQ(scanned->entries.at("a.txt"), file_entry(encodings::sha256_hex("hello"), 5));
    auto refused = scan(path, "nope", never);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), errors::AppError::Kind::ArchivePasswordIncorrect);
    refused = scan(path, std::nullopt, never);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), errors::AppError::Kind::ArchivePasswordRequired);
  }
}

// The content comes back byte for byte, its final newline included.
TEST(ReadMember, RarMembersThroughTheCommonReader) {
  file_io::ScratchFolder folder;
  const auto path = write_rar_files(folder.path(), "a", {{"file", "docs/.gitignore", "*.o\n", {}}});
  auto bytes = read_member(path, "docs/.gitignore", std::nullopt);
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "*.o\n");
}

}  // namespace
}  // namespace quorvel::comparison::archive
