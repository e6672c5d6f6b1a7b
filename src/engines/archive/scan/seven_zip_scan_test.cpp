/*
 * Scans 7z archives built by the `7z` command or by `SevenZipTestWriter` and checks the resulting
 * entries, warnings and errors. The limits test calls `scan_seven_zip` itself, since it passes its
 * own `ScanLimits`; the others go through `scan`. The cases run from folders, links and anti-items
 * to checksums, cancellation and passwords.
 */
#include "engines/archive/scan/seven_zip_scan.hpp"

#include <cstdlib>

#include "engines/archive/scan/scan.hpp"
#include "formats/archive/seven_zip/seven_zip_test_support.hpp"
#include "base/encodings/sha256.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::archive {
namespace {

const CancelCheck scan7_never = [] { return false; };

// The length 1 is spelled out because a view made from the bare literal would stop at the zero
// byte and be empty. The content is given twice, as Copy stores it unchanged.
std::string scan7_copy_archive(std::string_view name, std::string_view content) {
  return SevenZipTestWriter::one_coder(name, content, std::string_view("\0", 1), {}, content);
}

TEST(ScanSevenZip, FilesFoldersEmptyFilesAndAntiItems) {
  file_io::ScratchFolder folder;
  folder.write("in/docs/a.txt", "alpha\n");
  folder.write("in/old.txt", "old\n");
  folder.write("in/empty.txt", "");
  std::filesystem::create_directories(folder / "in/dir");
  seven_zip_command(folder / "in", "a -t7z ../base.7z '*'");
  std::filesystem::remove(folder / "in/old.txt");
  folder.write("in/docs/a.txt", "changed\n");
  // Leaves `base.7z` as it is and writes the changes to `diff.7z`, where the deleted `old.txt`
  // becomes an anti-item.
  seven_zip_command(folder / "in", "u ../base.7z -u- '-up0q3r2x2y2z0w2!../diff.7z' '*'");

  auto base = scan(folder / "base.7z", std::nullopt, scan7_never);
  ASSERT_TRUE(base) << base.error().message();
  EXPECT_EQ(base->entries.at("docs/a.txt"), file_entry(encodings::sha256_hex("alpha\n"), 6));
  EXPECT_EQ(base->entries.at("empty.txt"), file_entry(encodings::sha256_hex(""), 0));
  EXPECT_EQ(base->entries.at("dir"), directory_entry());
  EXPECT_EQ(base->entries.at("docs"), directory_entry());
  EXPECT_TRUE(base->warnings.empty());

  auto diff = scan(folder / "diff.7z", std::nullopt, scan7_never);
  ASSERT_TRUE(diff) << diff.error().message();
  // The anti-item leaves no entry, only the one warning checked below.
  EXPECT_FALSE(diff->entries.contains("old.txt"));
  EXPECT_EQ(diff->entries.at("docs/a.txt"), file_entry(encodings::sha256_hex("changed\n"), 8));
  ASSERT_EQ(diff->warnings.size(), 1u);
  EXPECT_EQ(diff->warnings[0].message, "7z anti-item old.txt was ignored");
  EXPECT_EQ(diff->warnings[0].key, "anti-item old.txt");
}

TEST(ScanSevenZip, UnixSymbolicLinksAreLinks) {
  file_io::ScratchFolder folder;
  folder.write("in/a.txt", "alpha\n");
  std::filesystem::create_directories(folder / "in/dir");
  std::filesystem::create_symlink("a.txt", folder / "in/link");
  std::filesystem::create_symlink("../a.txt", folder / "in/dir/up");
  seven_zip_command(folder / "in", "a -t7z ../links.7z '*'");
  auto scanned = scan(folder / "links.7z", std::nullopt, scan7_never);
  ASSERT_TRUE(scanned) << scanned.error().message();
  EXPECT_EQ(scanned->entries.at("a.txt"), file_entry(encodings::sha256_hex("alpha\n"), 6));
  EXPECT_EQ(scanned->entries.at("link"), link_entry("a.txt"));
  // The target is kept as stored, not resolved against `dir`.
  EXPECT_EQ(scanned->entries.at("dir/up"), link_entry("../a.txt"));
  EXPECT_TRUE(scanned->warnings.empty());
}

TEST(ScanSevenZip, BackslashesSeparateAndChecksumsAreChecked) {
  file_io::ScratchFolder folder;
  auto scanned = scan(folder.write("b.7z", scan7_copy_archive("dir\\x.txt", "text")), std::nullopt, scan7_never);
  ASSERT_TRUE(scanned) << scanned.error().message();
  EXPECT_TRUE(scanned->entries.contains("dir/x.txt"));

  std::string bytes = scan7_copy_archive("x.txt", "text");
  // Offset 33 is the second byte of `text`: `e` (0x65) becomes `d` (0x64). The headers are
  // untouched, so the archive opens and the scan fails at the checksum.
  bytes[33] ^= 1;  // the stored content, after the 32-byte signature header
  auto damaged = scan(folder.write("damaged.7z", bytes), std::nullopt, scan7_never);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().message(), "Archive could not be read safely: the checksum of x.txt does not match");
}

TEST(ScanSevenZip, LimitsAndCancellation) {
  file_io::ScratchFolder folder;
  folder.write("in/a.txt", std::string(300'000, 'a'));
  folder.write("in/b.txt", "b");
  folder.write("in/c.txt", "c");
  seven_zip_command(folder / "in", "a -t7z ../three.7z '*'");
  const auto path = folder / "three.7z";

  ScanLimits few;
  // Three files against a limit of two: refused by count before a block is decoded.
  few.entries = 2;
  auto many = scan_seven_zip(path, std::nullopt, scan7_never, few);
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().message(), "The archive contains too many entries");

  ScanLimits small;
  // `a.txt` declares 300,000 bytes, so `begin` refuses it. The message names 500 GiB whatever
  // limit was passed.
  small.entry_bytes = 1000;
  auto big = scan_seven_zip(path, std::nullopt, scan7_never, small);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "Archive could not be read safely: An archive entry exceeds the 500 GiB safety limit");

  ScanLimits total;
  // Below the 300,000 bytes of `a.txt`, while the limit for one entry stays at its default, so the
  // running total is what trips.
  total.archive_bytes = 200'000;
  auto expanded = scan_seven_zip(path, std::nullopt, scan7_never, total);
  ASSERT_FALSE(expanded);
  EXPECT_EQ(expanded.error().message(), "Archive could not be read safely: The archive expands beyond the 10 TiB safety limit");

  int calls = 0;
  // False for three polls, true from the fourth. A member with bytes polls twice in `begin` and
  // once for each piece of content, so three members would poll at least nine times and the scan
  // is stopped midway.
  const CancelCheck soon = [&] { return ++calls > 3; };
  auto cancelled = scan_seven_zip(path, std::nullopt, soon);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message(), "Comparison canceled");
}

TEST(ScanSevenZip, PasswordsAreToldApart) {
  file_io::ScratchFolder folder;
  folder.write("in/a.txt", "secret");
  seven_zip_command(folder / "in", "a -t7z -psecret ../p.7z '*'");
  auto missing = scan(folder / "p.7z", std::nullopt, scan7_never);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), errors::AppError::Kind::ArchivePasswordRequired);
  // The same archive gives a different kind of error once a password is supplied but does not fit.
  auto wrong = scan(folder / "p.7z", "wrong", scan7_never);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), errors::AppError::Kind::ArchivePasswordIncorrect);
  auto right = scan(folder / "p.7z", "secret", scan7_never);
  ASSERT_TRUE(right) << right.error().message();
  EXPECT_EQ(right->entries.at("a.txt"), file_entry(encodings::sha256_hex("secret"), 6));
}

}  // namespace
}  // namespace quorvel::comparison::archive
